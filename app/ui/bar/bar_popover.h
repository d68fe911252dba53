#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

namespace orvane {

class AppModel;

// Hosts a card and tells its owner the card's fitting size on the next turn of the event loop,
// once for each time the card's layout asks for a new size.
class CardHostingView : public QWidget {
    Q_OBJECT

public:
    explicit CardHostingView(QWidget* card, QWidget* parent = nullptr);
    QWidget* card() const { return card_; }

    std::function<void(QSize)> onResize;

protected:
    bool event(QEvent* event) override;

private:
    QWidget* card_;
    bool queued_ = false;
};

// The backing every bar card is wrapped in. Without the platform's glass the card shows on the
// popover's own plate, so the card comes back unchanged.
QWidget* cardPlate(QWidget* card);

// The card of the light, bound to the model: its take note shows only while a take is set up.
std::unique_ptr<QWidget> lightCardHost(AppModel& model);

// Where a popover of `size` stands under `anchor` (screen coordinates): centred under it, 6
// points clear, kept inside `available`; above the anchor when there is no room under it.
QRect popoverFrame(const QRect& anchor, const QSize& size, const QRect& available);

// The popup of one bar card: frameless, on the card plate, under a control of the bar, closed
// by a click outside it. A click that lands right after such a close (the click on the card's
// own control) does not open it again. Main thread only.
class BarPopover : public QObject {
    Q_OBJECT

public:
    // Closes the popover; handed to the card.
    using Close = std::function<void()>;
    // Builds the card once, now; the popover owns what it returns.
    using CardBuilder = std::function<QWidget*(Close close)>;

    explicit BarPopover(const CardBuilder& card, std::function<double()> clock = {});
    ~BarPopover() override;

    // Called each time the popover has closed.
    std::function<void()> onClose;

    // Closes the popover when it is shown; else opens it under `rect` of `view` in the card
    // scheme for `dark` glass. True only when it opened the popover. A zero `rect` means the
    // control has no frame: the popover opens centred under `view`.
    bool toggle(const QRectF& rect, QWidget* view, bool dark);
    void close();
    bool isShown() const;
    // Media time of the last close; minus infinity before the first.
    double closedAt() const { return closedAt_; }

    QWidget* window() const;
    CardHostingView* hosting() const { return hosting_; }
    QWidget* card() const;

    // Gives every shown popover the card scheme for the bar's glass.
    static void barGlass(bool dark);

private:
    class Window;
    void didClose();
    void fitToCard(QSize size);

    std::function<double()> clock_;
    double closedAt_;
    // Where the shown popover was placed from; a card that changes size is placed again by them.
    QRect anchor_;
    QRect available_;
    std::unique_ptr<Window> window_;
    CardHostingView* hosting_ = nullptr;
};

}  // namespace orvane
