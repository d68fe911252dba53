/*
 * Draws a settings page's coloured icon tile and builds the header section in which it sits beside
 * the page's title and summary. One static paint routine serves both the live widget and the
 * off-screen picture, so the two match at any size. The header is handed over as a row description
 * with two callbacks: one creates the view, the other sets its page and then its colours.
 */
#include "app/ui/settings/page_chrome.h"
#include "app/ui/kit/widget_colour.h"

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
    // The constructor calls this last, once the icon and both labels exist. The labels are written
    // only when the text differs, so a repeated update leaves them alone.
    void setPage(SettingsPage page) {
        icon_->setPage(page);
        if (title_->text() != pageTitle(page)) title_->setText(pageTitle(page));
        if (summary_->text() != pageSummary(page)) summary_->setText(pageSummary(page));
        setAccessibleName(pageTitle(page));
    }
    // The colour is read from the palette afresh at each update, so a changed theme is picked up
    // then.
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
    // The largest square centred in the box: a box 60 wide and 44 high gives a side of 44,
    // starting 8 in from the left.
    const QRectF tile(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = pageColour(page);
    QLinearGradient shade(tile.topLeft(), tile.bottomLeft());
    shade.setColorAt(0, colour.lighter(118));
    shade.setColorAt(1, colour.darker(112));
    QPainterPath path;
    // A side of 44 gives corners of 11 and a symbol 24.2 wide.
    path.addRoundedRect(tile, cornerRadius(side), cornerRadius(side));
    painter.fillPath(path, shade);
    const double symbol = symbolSize(side);
    const QRectF mark(tile.center().x() - symbol / 2, tile.center().y() - symbol / 2, symbol, symbol);
    Symbols::paint(painter, mark, pageIcon(page), Qt::white, Symbols::Weight::semibold);
    painter.restore();
}

QImage SettingsIcon::image(SettingsPage page, int size, double scale) {
    // A size of 44 at a scale of 1.5 gives 66 pixels. The floor of one pixel keeps the image from
    // being null.
    const int pixels = std::max(1, static_cast<int>(std::lround(size * scale)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, pixels, pixels), page);
    painter.end();
    // Set only after painting: the tile is drawn in raw pixels, and a ratio set earlier would
    // scale those coordinates again.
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
        // The cast holds only for a widget that makeView above created.
        auto* header = static_cast<HeaderView*>(w);
        header->setPage(page);
        header->tone();
    };
    panel::FormSection section;
    section.id = "header";
    section.rows.push_back(std::move(row));
    return section;
}


}  // namespace orvane::settings
