#include "app/ui/kit/window_close.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "app/stage/window_level.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/key_position.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

constexpr int kButtonSide = 22;
constexpr int kButtonMargin = 6;

// The close button of a window without a frame: a round grey cross that follows the corner.
class OwnCloseButton final : public QToolButton {
public:
    explicit OwnCloseButton(QWidget* window) : QToolButton(window) {
        setObjectName(QStringLiteral("ownCloseButton"));
        setFixedSize(kButtonSide, kButtonSide);
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
        setAccessibleName(uiText("Закрыть"));
        setToolTip(uiText("Закрыть"));
        connect(this, &QToolButton::clicked, window, [w = QPointer<QWidget>(window)] {
            if (w) w->close();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor text = palette().color(QPalette::WindowText);
        QColor fill = text;
        fill.setAlphaF(underMouse() ? 0.28 : 0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        Symbols::paint(p, QRectF(rect()).adjusted(5, 5, -5, -5), QStringLiteral("xmark"), text);
    }
};

// Closes the window on the keys no control inside took, and keeps the button in the
// corner over whatever the window shows.
class CloseWatch final : public QObject {
public:
    CloseWatch(QWidget* window, QToolButton* button, EscapeKey escapeKey)
        : QObject(window), window_(window), button_(button), escapeKey_(escapeKey) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                const auto mods = key->modifiers() & ~Qt::KeypadModifier;
                const bool escape = escapeKey_ == EscapeKey::closes && key->key() == Qt::Key_Escape &&
                                    mods == Qt::NoModifier;
                const bool controlW = mods == Qt::ControlModifier && keyMatches(*key, 'W');
                // A control that answers the key itself (an open list, an edit field) keeps
                // it: only keys that come up to the window close it.
                if ((!escape && !controlW) || watched != window_) break;
                window_->close();
                return true;
            }
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::LayoutRequest:
                if (watched == window_ && button_) {
                    button_->move(window_->width() - kButtonSide - kButtonMargin, kButtonMargin);
                    button_->raise();
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    QPointer<QToolButton> button_;
    EscapeKey escapeKey_;
};

}  // namespace

void makeClosable(QWidget* window, EscapeKey escapeKey) {
    if (window == nullptr) return;
    QToolButton* button = WindowStacking::windowManagerRuns() ? nullptr : new OwnCloseButton(window);
    window->installEventFilter(new CloseWatch(window, button, escapeKey));
    if (button) button->show();
}

}  // namespace orvane
