#include "app/ui/bar/bar_popover.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <vector>

#include "app/ui/cards/light_card.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/glass.h"
#include "platform/clock/clock.h"

namespace orvane {

namespace {

constexpr double kPlateRadius = 14;
constexpr int kPopoverGap = 6;
// A click on the card's own control closes the popover on its press; its toggle right after
// must not open it again.
constexpr double kReopenAfter = 0.25;

std::vector<QPointer<BarPopover>>& registry() {
    static std::vector<QPointer<BarPopover>> popovers;
    return popovers;
}

}  // namespace

CardHostingView::CardHostingView(QWidget* card, QWidget* parent) : QWidget(parent), card_(card) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CardHostingView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The card asked for a new size: report it once the layout has settled, never from within.
    if (event->type() == QEvent::LayoutRequest && !queued_) {
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            if (onResize) onResize(sizeHint());
        });
    }
    return handled;
}

QWidget* cardPlate(QWidget* card) { return card; }

std::unique_ptr<QWidget> lightCardHost(AppModel& model) {
    return LightCard::forModel(model, LightCard::NoteWhen::duringSetup);
}

QRect popoverFrame(const QRect& anchor, const QSize& size, const QRect& available) {
    QRect frame(QPoint(anchor.left() + anchor.width() / 2 - size.width() / 2, anchor.bottom() + 1 + kPopoverGap),
                size);
    if (available.isEmpty()) return frame;
    if (frame.bottom() > available.bottom() && anchor.top() - kPopoverGap - size.height() >= available.top())
        frame.moveBottom(anchor.top() - 1 - kPopoverGap);
    // The right edge wins when the screen is narrower than the card.
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveRight(std::min(frame.right(), available.right()));
    return frame;
}

class BarPopover::Window : public QWidget {
public:
    explicit Window(BarPopover& owner)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), owner_(owner) {
        setAttribute(Qt::WA_TranslucentBackground);
        // The press that closes the card is handed on below, whole; no second copy of it.
        setAttribute(Qt::WA_NoMouseReplay);
    }

protected:
    // A press outside the card closes it and is a click on the control it lands on ("Начать"
    // in the take setup, another chip), as it would be with no card open. Handed on as a whole
    // click at once: while the card holds the pointer, the release would never reach that
    // control.
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint global = event->globalPosition().toPoint();
        if (rect().contains(event->position().toPoint())) return QWidget::mousePressEvent(event);
        event->accept();
        const Qt::MouseButton button = event->button();
        close();
        QPointer<QWidget> to = QApplication::widgetAt(global);
        if (!to || button != Qt::LeftButton || to->window()->windowType() == Qt::Popup) return;
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            if (!to) return;
            const QPointF local = to->mapFromGlobal(QPointF(global));
            QMouseEvent click(type, local, QPointF(global), button,
                              type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(to, &click);
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintPlate(p, QRectF(rect()), kPlateRadius, PlateKind::card, PlateWindow::opaque(this));
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (isVisible()) PlateWindow::fit(*this, rect(), kPlateRadius);
    }
    void showEvent(QShowEvent* event) override {
        PlateWindow::fit(*this, rect(), kPlateRadius);
        QWidget::showEvent(event);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        owner_.didClose();
    }

private:
    BarPopover& owner_;
};

BarPopover::BarPopover(const CardBuilder& card, std::function<double()> clock)
    : clock_(clock ? std::move(clock) : [] { return mediaTime(); }),
      closedAt_(-std::numeric_limits<double>::infinity()),
      window_(std::make_unique<Window>(*this)) {
    registry().emplace_back(this);
    // The dark scheme until the bar's glass says otherwise.
    chromeScheme(*window_);
    QPointer<BarPopover> self(this);
    QWidget* built = card([self] {
        if (self) self->close();
    });
    hosting_ = new CardHostingView(cardPlate(built), window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(hosting_);
    hosting_->onResize = [self](QSize size) {
        if (self) self->fitToCard(size);
    };
    window_->adjustSize();
}

BarPopover::~BarPopover() {
    auto& all = registry();
    all.erase(
        std::remove_if(all.begin(), all.end(),
                       [this](const QPointer<BarPopover>& p) { return p.isNull() || p.data() == this; }),
        all.end());
    // Closing from here must not reach an owner that is going away.
    onClose = nullptr;
    window_->hide();
}

bool BarPopover::toggle(const QRectF& rect, QWidget* view, bool dark) {
    if (isShown()) {
        close();
        return false;
    }
    if (clock_() - closedAt_ <= kReopenAfter) return false;
    if (view == nullptr) return false;
    forceScheme(*window_, cardScheme(dark));
    window_->adjustSize();
    const QRect local = rect.isNull() ? view->rect() : rect.toAlignedRect();
    const QRect anchor(view->mapToGlobal(local.topLeft()), local.size());
    QScreen* screen = view->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    anchor_ = anchor;
    available_ = available;
    window_->setGeometry(popoverFrame(anchor, window_->size(), available));
    window_->show();
    return true;
}

void BarPopover::close() {
    if (isShown()) window_->hide();
}

bool BarPopover::isShown() const { return window_->isVisible(); }

QWidget* BarPopover::window() const { return window_.get(); }

QWidget* BarPopover::card() const { return hosting_->card(); }

void BarPopover::barGlass(bool dark) {
    for (const QPointer<BarPopover>& p : registry())
        if (p && p->isShown()) forceScheme(*p->window_, cardScheme(dark));
}

void BarPopover::didClose() {
    closedAt_ = clock_();
    if (onClose) onClose();
}

void BarPopover::fitToCard(QSize size) {
    if (size.width() <= 0 || size.height() <= 0) return;
    // The window's own layout may have resized it already; it is placed again either way.
    if (size != window_->size()) window_->resize(size);
    // A card that changes size stays centred on its control, and one that opened above its
    // control keeps its bottom edge there: it never comes down over the control.
    if (isShown() && !anchor_.isNull()) window_->move(popoverFrame(anchor_, size, available_).topLeft());
}

}  // namespace orvane
