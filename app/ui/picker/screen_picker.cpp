#include "app/ui/picker/screen_picker.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <cmath>
#include <limits>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/record_settings.h"
#include "app/stage/window_level.h"
#include "app/ui/kit/key_position.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/picker/picker_panel.h"
#include "app/ui/picker/picker_screen.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

namespace {

constexpr int kFollowMs = 33;

double middleOf(const std::optional<ScreenInfo>& screen) {
    return screen ? screen->frame.midX() : -std::numeric_limits<double>::infinity();
}

// The picker's own name of a display: its id, or its name when it has none.
std::string viewId(const ScreenInfo& screen) { return AppScreen::id(screen).value_or(screen.name); }

bool editsText(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// Every key press of the program's windows comes to the picker first, before any control of
// the window it reaches (a button that has the focus, a card open over the setup): the picker's
// keys are its own wherever the focus is. A dialog, a text field, and Escape in an open card
// (which closes the card) keep their keys.
class KeyMonitor final : public QObject {
public:
    explicit KeyMonitor(std::function<bool(const QKeyEvent&)> key) : key_(std::move(key)) {
        qApp->installEventFilter(this);
    }
    ~KeyMonitor() override {
        if (qApp) qApp->removeEventFilter(this);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        // A window is a key's first stop, before it goes on to the control with the focus.
        if (event->type() != QEvent::KeyPress || !receiver->isWindowType()) return false;
        // A dialog that holds the whole program (one the setup opened) takes its own keys; a
        // window-modal one (an alert left open from before) holds only its own window's family,
        // never the setup's panels.
        if (const QWidget* modal = QApplication::activeModalWidget();
            modal && modal->windowModality() == Qt::ApplicationModal)
            return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        QWidget* popup = QApplication::activePopupWidget();
        if (popup && key.key() == Qt::Key_Escape) return false;
        const QWidget* to = popup ? (popup->focusWidget() ? popup->focusWidget() : popup) : QApplication::focusWidget();
        if (to && editsText(to)) return false;
        return key_(key);
    }

private:
    std::function<bool(const QKeyEvent&)> key_;
};

}  // namespace

struct ScreenPicker::Open {
    // Owned here: closing deletes them.
    std::vector<PickerPanel*> panels;
    std::unique_ptr<QTimer> timer;
    Hover hover;
    Done done;
    AppModel* record = nullptr;
    std::optional<ScreenInfo> current;
    bool keys = false;
    std::unique_ptr<KeyMonitor> monitor;
    // Closing may come from a panel handing over the key that closes it: the panels then go
    // once the event is done. When the picker itself goes, its panels go with it.
    bool deleteLater = true;

    ~Open() {
        if (timer) timer->stop();
        for (PickerPanel* panel : panels) {
            panel->releaseKeys();
            panel->releaseClicks();
            WindowStacking::hideWindow(panel);
            if (deleteLater)
                panel->deleteLater();
            else
                delete panel;
        }
    }
};

ScreenPicker::ScreenPicker() = default;

ScreenPicker::~ScreenPicker() {
    // Released without a word: no `done`. The views read the state that goes with the picker.
    if (open_) open_->deleteLater = false;
    open_.reset();
}

void ScreenPicker::pick(std::optional<ScreenInfo> current, const QString& hint, bool sketch, AppModel* record,
                        Hover hover, Done done) {
    Q_ASSERT(MainQueue::isMainThread());
    close();
    open_ = std::make_unique<Open>();
    open_->hover = std::move(hover);
    open_->done = std::move(done);
    open_->record = record;
    open_->current = current;

    state_.setSetup(record != nullptr);
    std::optional<ScreenInfo> active = AppScreen::underPointer();
    if (record && current) active = current;
    state_.setActive(active ? AppScreen::id(*active) : std::nullopt);
    state_.setFromLeft(true);

    const bool reduceMotion = ReducedMotion::isOn();
    QPointer<ScreenPicker> self(this);
    for (const ScreenInfo& screen : Screens::shared().list()) {
        PickerScreen::Inputs in;
        in.id = viewId(screen);
        in.name = modelText(screen.name);
        in.isCurrent = current && *current == screen;
        in.hint = hint;
        in.size = screen.frame.size;
        in.sketch = sketch;
        in.record = record;
        in.scale = screen.scale;
        in.reduceMotion = reduceMotion;
        if (record && keepClear) in.keepClear = keepClear(screen);
        in.choose = [self, screen] {
            if (!self || !self->open_) return;
            if (self->state_.setup())
                self->select(screen);
            else
                self->finish(screen);
        };
        auto* view = new PickerScreen(state_, std::move(in));
        auto* panel = new PickerPanel(screen, view, [self](const QKeyEvent& event) {
            // Once the picker is gone the keys that would have ended it are swallowed.
            if (!self) {
                const int k = event.key();
                return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape;
            }
            return self->key(event);
        });
        open_->panels.push_back(panel);
        panel->present(true);
    }

    // The keys go to the panel of the display the picker starts on.
    PickerPanel* keyPanel = nullptr;
    for (PickerPanel* panel : open_->panels)
        if (active && panel->screen() == *active) keyPanel = panel;
    if (!keyPanel && !open_->panels.empty()) keyPanel = open_->panels.front();
    if (keyPanel) {
        keyPanel->activateWindow();
        keyPanel->grabKeys();
        open_->keys = true;
        open_->monitor = std::make_unique<KeyMonitor>([self](const QKeyEvent& event) {
            return self && self->key(event);
        });
    }

    if (record) return;
    // Where nothing shows translucency the active display's veil is left open, and a click
    // there would reach the window below: the stage choice takes every click itself.
    if (keyPanel && !keyPanel->translucent()) {
        keyPanel->grabClicks([self](QPoint global) {
            if (!self || !self->open_ || self->state_.setup()) return;
            const Point at = AppScreen::fromQt(Point{double(global.x()), double(global.y())});
            for (const ScreenInfo& screen : Screens::shared().list()) {
                if (at.x >= screen.frame.minX() && at.x < screen.frame.maxX() && at.y > screen.frame.minY() &&
                    at.y <= screen.frame.maxY()) {
                    self->finish(screen);
                    return;
                }
            }
        });
    }
    open_->timer = std::make_unique<QTimer>();
    open_->timer->setInterval(kFollowMs);
    QObject::connect(open_->timer.get(), &QTimer::timeout, this, [self] {
        if (self) self->follow();
    });
    open_->timer->start();
    const std::optional<ScreenInfo> first = AppScreen::commandLine() ? AppScreen::commandLine() : active;
    if (first && open_->hover) open_->hover(*first);
}

void ScreenPicker::close() {
    // The panels go before anything is called back.
    std::unique_ptr<Open> open = std::move(open_);
}

bool ScreenPicker::isOpen() const { return open_ != nullptr; }

void ScreenPicker::finish(std::optional<ScreenInfo> screen) {
    if (!open_) return;
    Done done = std::move(open_->done);
    close();
    // A card left open over the setup goes with it.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (done) done(std::move(screen));
}

std::optional<ScreenInfo> ScreenPicker::activeScreen() const {
    for (const ScreenInfo& s : Screens::shared().list()) {
        const auto id = AppScreen::id(s);
        if (id == state_.active()) return s;
    }
    return std::nullopt;
}

void ScreenPicker::preview(const ScreenInfo& on, bool sketch) {
    close();
    state_.setActive(AppScreen::id(on));
    open_ = std::make_unique<Open>();
    PickerScreen::Inputs in;
    in.id = state_.active().value_or(std::string());
    in.name = modelText(on.name);
    in.isCurrent = true;
    in.hint = uiText("Щёлкни — эффекты и запись будут здесь");
    in.size = on.frame.size;
    in.sketch = sketch;
    in.scale = 2;
    in.reduceMotion = ReducedMotion::isOn();
    auto* panel = new PickerPanel(on, new PickerScreen(state_, std::move(in)), {});
    panel->view().setAttribute(Qt::WA_TransparentForMouseEvents);
    open_->panels.push_back(panel);
    panel->present(false);
}

std::vector<QWidget*> ScreenPicker::panels() const {
    std::vector<QWidget*> out;
    if (open_)
        for (PickerPanel* panel : open_->panels) out.push_back(panel);
    return out;
}

bool ScreenPicker::key(const QKeyEvent& event) {
    if (!open_ || !open_->keys) return false;
    if (state_.setup() && open_->record && setupKey(event, *open_->record)) return true;
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            std::optional<ScreenInfo> chosen;
            if (state_.setup()) {
                chosen = activeScreen();
            } else {
                chosen = AppScreen::underPointer();
                if (!chosen) chosen = open_->current;
            }
            finish(chosen);
            return true;
        }
        case Qt::Key_Escape:
            finish(std::nullopt);
            return true;
        default:
            return otherKey && otherKey(event);
    }
}

bool ScreenPicker::setupKey(const QKeyEvent& event, AppModel& model) {
    using F = RecordSettings::Frame;
    using S = RecordSettings::Sound;
    RecordSettings settings = model.recordSettings();
    const auto store = [&] {
        model.setRecordSettings(settings);
        return true;
    };
    static constexpr std::pair<char, F> presets[] = {
        {'1', F::vertical}, {'2', F::square}, {'3', F::portrait}, {'4', F::wide}, {'5', F::free}};
    for (const auto& [digit, frame] : presets) {
        if (keyMatches(event, digit)) {
            settings.setFrame(frame);
            return store();
        }
    }
    if (keyMatches(event, 'M')) {
        switch (settings.sound) {
            case S::none:
                settings.sound = S::microphone;
                break;
            case S::microphone:
                settings.sound = S::none;
                break;
            case S::system:
                settings.sound = S::both;
                break;
            case S::both:
                settings.sound = S::system;
                break;
        }
        return store();
    }
    if (keyMatches(event, 'S')) {
        switch (settings.sound) {
            case S::none:
                settings.sound = S::system;
                break;
            case S::system:
                settings.sound = S::none;
                break;
            case S::microphone:
                settings.sound = S::both;
                break;
            case S::both:
                settings.sound = S::microphone;
                break;
        }
        return store();
    }
    if (keyMatches(event, 'F')) {
        // Full screen keeps the last area preset to come back to.
        settings.setFrame(settings.frame == F::full ? settings.areaFrame : F::full);
        return store();
    }
    Point step;
    switch (event.key()) {
        case Qt::Key_Left:
            step = {-1, 0};
            break;
        case Qt::Key_Right:
            step = {1, 0};
            break;
        case Qt::Key_Down:
            step = {0, 1};
            break;
        case Qt::Key_Up:
            step = {0, -1};
            break;
        default:
            return false;
    }
    const std::optional<ScreenInfo> screen = activeScreen();
    if (settings.frame == F::full || !screen) return false;
    const double by = event.modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    const double w = screen->frame.width(), h = screen->frame.height();
    const Rect r = settings.region({w, h}, screen->scale).rect.offsetBy(step.x * by, step.y * by);
    const double x = std::min(w - r.width(), std::max(0.0, r.minX()));
    const double y = std::min(h - r.height(), std::max(0.0, r.minY()));
    settings.area = Rect(x / w, y / h, r.width() / w, r.height() / h);
    return store();
}

void ScreenPicker::follow() {
    if (!open_ || AppScreen::commandLine()) return;
    const std::optional<ScreenInfo> d = AppScreen::underPointer();
    if (!d) return;
    const auto id = AppScreen::id(*d);
    if (!id || id == state_.active()) return;
    state_.setFromLeft(middleOf(activeScreen()) < d->frame.midX());
    state_.setActive(id);
    if (open_->hover) open_->hover(*d);
}

void ScreenPicker::select(const ScreenInfo& screen) {
    if (!open_) return;
    const auto id = AppScreen::id(screen);
    if (!id || id == state_.active()) return;
    state_.setFromLeft(middleOf(activeScreen()) < screen.frame.midX());
    state_.setActive(id);
    for (PickerPanel* panel : open_->panels) {
        if (panel->screen() != screen) continue;
        // The keys move along with the setup.
        for (PickerPanel* other : open_->panels) other->releaseKeys();
        panel->activateWindow();
        panel->grabKeys();
    }
    if (open_->hover) open_->hover(screen);
}

}  // namespace orvane
