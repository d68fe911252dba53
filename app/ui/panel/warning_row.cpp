#include "app/ui/panel/warning_row.h"
#include "app/ui/kit/widget_colour.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane::panel {

namespace {

const QColor kOrange(255, 149, 0);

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
        // A message may carry a server's words: never markup.
        text_->setTextFormat(Qt::PlainText);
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

Row warningRow(std::string id, std::string text, std::optional<std::string> button,
               std::function<void()> press) {
    Row row;
    row.kind = RowKind::custom;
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

}  // namespace orvane::panel
