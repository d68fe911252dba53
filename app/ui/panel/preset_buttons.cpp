#include "app/ui/panel/preset_buttons.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane::panel {

// Regular control size: the small one goes with the platform's own glass, which is off here.
PresetButtons::PresetButtons(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(this);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttons_[i] = b;
        layout->addWidget(b);
    }
    layout->addStretch(1);
    for (int i = 3; i < count; ++i) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        buttons_[i] = b;
        layout->addWidget(b);
    }
    for (int i = 0; i < count; ++i)
        connect(buttons_[i], &QAbstractButton::clicked, this, [this, i] {
            // The press may rebuild the form; the copy outlives this widget's state.
            auto choose = choose_;
            if (choose) choose(i);
        });
    tint();
}

// The kit's own symbols in the buttons' text colour, redrawn when the colours or the enabled
// states change.
void PresetButtons::tint() {
    static const QString symbols[] = {QStringLiteral("folder"), QStringLiteral("arrow.clockwise")};
    for (int i = 3; i < count; ++i) {
        QAbstractButton* b = buttons_[i];
        const QColor ink =
            palette().color(b->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        b->setIcon(QIcon(QPixmap::fromImage(Symbols::image(symbols[i - 3], 32, ink))));
    }
}

void PresetButtons::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) tint();
}

void PresetButtons::apply(const std::vector<std::string>& titles, const std::vector<std::string>& tips,
                          const std::vector<bool>& enabled, std::function<void(int)> choose) {
    for (int i = 0; i < count; ++i) {
        QAbstractButton* b = buttons_[i];
        const QString title = i < static_cast<int>(titles.size()) ? modelText(titles[i]) : QString();
        if (i < 3) {
            if (b->text() != title) b->setText(title);
        }
        b->setAccessibleName(title);
        const QString tip = i < static_cast<int>(tips.size()) ? modelText(tips[i]) : QString();
        if (b->toolTip() != tip) b->setToolTip(tip);
        b->setEnabled(i >= static_cast<int>(enabled.size()) || enabled[i]);
    }
    tint();
    choose_ = std::move(choose);
}

}  // namespace orvane::panel
