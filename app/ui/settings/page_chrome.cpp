#include "app/ui/settings/page_chrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane::settings {

namespace {

const QColor kOrange(255, 149, 0);

void setColour(QWidget* w, QPalette::ColorRole role, const QColor& c) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(group, role, c);
    w->setPalette(p);
}

// The page header's row: tile, then title over summary.
class HeaderView : public QWidget {
public:
    explicit HeaderView(SettingsPage page) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(14);
        icon_ = new SettingsIcon(page, 44, this);
        line->addWidget(icon_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = new QLabel(this);
        title_->setFont(kitFont(17, KitWeight::semibold));
        summary_ = new QLabel(this);
        summary_->setWordWrap(true);
        summary_->setFont(kitFont(13));
        texts->addWidget(title_);
        texts->addWidget(summary_);
        line->addLayout(texts, 1);
        setPage(page);
    }
    void setPage(SettingsPage page) {
        icon_->setPage(page);
        if (title_->text() != pageTitle(page)) title_->setText(pageTitle(page));
        if (summary_->text() != pageSummary(page)) summary_->setText(pageSummary(page));
        setAccessibleName(pageTitle(page));
    }
    void tone() {
        const QColor secondary = palette().color(QPalette::Active, QPalette::PlaceholderText);
        if (summary_->palette().color(QPalette::WindowText) != secondary)
            setColour(summary_, QPalette::WindowText, secondary);
    }

private:
    SettingsIcon* icon_;
    QLabel* title_;
    QLabel* summary_;
};

class WarningView : public QWidget {
public:
    WarningView() {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        mark_ = new QLabel(this);
        mark_->setPixmap(QPixmap::fromImage(Symbols::image("exclamationmark.triangle.fill", 16, kOrange)));
        mark_->setAlignment(Qt::AlignTop);
        text_ = new QLabel(this);
        text_->setWordWrap(true);
        // Wraps onto as many lines as it needs and may be narrowed.
        text_->setMinimumWidth(1);
        setColour(text_, QPalette::WindowText, kOrange);
        button_ = new QPushButton(this);
        button_->setAutoDefault(false);
        line->addWidget(mark_, 0, Qt::AlignTop);
        line->addWidget(text_, 1);
        line->addWidget(button_, 0, Qt::AlignVCenter);
        connect(button_, &QPushButton::clicked, this, [this] {
            // The press of the latest evaluation; copied, since it may lead to the next one.
            auto press = press_;
            if (press) press();
        });
    }
    void set(const std::string& text, const std::optional<std::string>& button, std::function<void()> press) {
        const QString t = modelText(text);
        if (text_->text() != t) text_->setText(t);
        setAccessibleName(t);
        button_->setVisible(button.has_value());
        if (button) {
            const QString b = modelText(*button);
            if (button_->text() != b) button_->setText(b);
            button_->setAccessibleName(b);
        }
        press_ = std::move(press);
    }

private:
    QLabel* mark_;
    QLabel* text_;
    QPushButton* button_;
    std::function<void()> press_;
};

}  // namespace

SettingsIcon::SettingsIcon(SettingsPage page, int size, QWidget* parent) : QWidget(parent), page_(page) {
    setFixedSize(size, size);
}

void SettingsIcon::setPage(SettingsPage page) {
    if (page == page_) return;
    page_ = page;
    update();
}

void SettingsIcon::paint(QPainter& painter, const QRectF& box, SettingsPage page) {
    const double side = std::min(box.width(), box.height());
    const QRectF tile(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = pageColour(page);
    QLinearGradient shade(tile.topLeft(), tile.bottomLeft());
    shade.setColorAt(0, colour.lighter(118));
    shade.setColorAt(1, colour.darker(112));
    QPainterPath path;
    path.addRoundedRect(tile, cornerRadius(side), cornerRadius(side));
    painter.fillPath(path, shade);
    const double symbol = symbolSize(side);
    const QRectF mark(tile.center().x() - symbol / 2, tile.center().y() - symbol / 2, symbol, symbol);
    Symbols::paint(painter, mark, pageIcon(page), Qt::white, Symbols::Weight::semibold);
    painter.restore();
}

QImage SettingsIcon::image(SettingsPage page, int size, double scale) {
    const int pixels = std::max(1, static_cast<int>(std::lround(size * scale)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, pixels, pixels), page);
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

void SettingsIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), page_);
}

panel::FormSection pageHeader(SettingsPage page) {
    panel::Row row;
    row.kind = panel::RowKind::custom;
    row.id = "header";
    row.customKind = "settings.header";
    row.makeView = [page] { return new HeaderView(page); };
    row.updateView = [page](QWidget* w) {
        auto* header = static_cast<HeaderView*>(w);
        header->setPage(page);
        header->tone();
    };
    panel::FormSection section;
    section.id = "header";
    section.rows.push_back(std::move(row));
    return section;
}

panel::Row warningRow(std::string id, std::string text, std::optional<std::string> button,
                      std::function<void()> press) {
    panel::Row row;
    row.kind = panel::RowKind::custom;
    row.id = std::move(id);
    row.customKind = "settings.warning";
    // The text also stands in the row for tests and for finding it.
    row.text = text;
    row.options = button ? std::vector<std::string>{*button} : std::vector<std::string>{};
    row.makeView = [] { return new WarningView; };
    row.updateView = [text = std::move(text), button = std::move(button), press = std::move(press)](
                         QWidget* w) { static_cast<WarningView*>(w)->set(text, button, press); };
    return row;
}

}  // namespace orvane::settings
