#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/status_menu_actions.h"

class QAction;
class QMenu;
class QPainter;
class QSystemTrayIcon;

namespace orvane {

// A picture kept as its drawing, in points: the tray gets pixels for its own scale and the
// exports theirs. A template picture is a shape only; whoever shows it picks the tint.
struct StatusImage {
    QSizeF size;
    std::function<void(QPainter&, const QRectF&)> draw;
    QString description;
    bool isTemplate = false;

    // Transparent pixels at `scale` (device pixel ratio set); templates painted in `tint`.
    QImage render(double scale, const QColor& tint = Qt::black) const;
};

// Whether a system tray host runs to hold the status item, the only way back to a hidden bar:
// without one the bar is not hidden at the user's request.
bool trayHostRuns();

// The application's item in the system tray: its mark and short menu normally, the countdown or
// recording pill during a take, when a click cancels or stops the take. Without a tray the
// object works all the same, unseen. Main thread only.
class StatusMenu : public QObject {
    Q_OBJECT

public:
    using Actions = StatusMenuActions;

    struct Take {
        enum class Kind { countdown, recording };
        Kind kind = Kind::countdown;
        // Seconds left before the take, or recorded so far.
        int seconds = 0;

        static Take countdown(int seconds) { return {Kind::countdown, seconds}; }
        static Take recording(int seconds) { return {Kind::recording, seconds}; }
        bool operator==(const Take&) const = default;
    };

    // One row of the menu as it shows for a state; `checked` none is a row without a check mark.
    struct Row {
        enum class Kind { status, separator, running, bar, resetBar, timeMachine, settings, quit };
        Kind kind = Kind::separator;
        QString title;
        QString shortcut;
        bool enabled = true;
        std::optional<bool> checked;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(bool paused, bool barVisible);

    // What the item shows and what a click on it does.
    enum class Click { openMenu, stopRecording, cancelCountdown };
    struct Face {
        enum class Icon { running, paused, countdown, recording };
        Icon icon = Icon::running;
        int seconds = 0;
        QString tooltip;
        Click click = Click::openMenu;
        bool operator==(const Face&) const = default;
    };
    static Face face(const std::optional<Take>& take, bool paused);

    explicit StatusMenu(Actions actions);
    ~StatusMenu() override;
    StatusMenu(const StatusMenu&) = delete;
    StatusMenu& operator=(const StatusMenu&) = delete;

    // The icon, tooltip, status line and check marks, from the paused state and the bar; does
    // nothing while a take is shown.
    void refresh();
    // Shows the take in the item, or, with none, gives the item its mark and menu back.
    void show(const std::optional<Take>& take);
    // A click on the item: pops the menu, or cancels or stops the take shown.
    void click();

    const std::optional<Take>& take() const { return take_; }
    const Face& shownFace() const { return face_; }
    const StatusImage& shownImage() const { return image_; }
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* item() const { return item_.get(); }
    // The menu is attached to the item (so the item's right click opens it).
    bool menuAttached() const;

    // The mark of the application (drawn black on clear), none when it cannot be read.
    static const std::optional<StatusImage>& mark();
    // 15 points high, as wide as the mark at that height.
    static QSizeF iconSize(const std::optional<QSizeF>& markSize);
    static StatusImage runningIcon(const std::optional<StatusImage>& mark);
    static StatusImage pausedIcon(const std::optional<StatusImage>& mark);
    static const StatusImage& runningIcon();
    static const StatusImage& pausedIcon();
    // A capsule in `color` with the symbol (a stop sign for none or an unknown name) and the
    // text in `ink`; 22 points high, at least 44 wide.
    static StatusImage pill(const std::optional<QString>& symbol, const QString& text, const QColor& color,
                            const QColor& ink);
    static StatusImage recordingIcon(int seconds);
    static StatusImage countdownIcon(int seconds);
    // Minutes and seconds, "%d:%02d", minutes uncapped.
    static QString recordingText(int seconds);
    // The picture at `scale` on a dark bar; none when the size is not finite or too large.
    static std::optional<QImage> snapshot(const StatusImage& image, double scale);

    static const QColor& systemRed();
    static const QColor& systemYellow();

signals:
    // Asked for while the shell has no closure for it: the era browser, and showing, hiding or
    // placing the control bar belong to windows that connect here.
    void timeMachineRequested();
    void barVisibleRequested(bool visible);
    void barPlaceResetRequested();

private:
    void toggleRunning();
    void toggleBar();
    void resetBarPlace();
    void openTimeMachine();
    void openSettings();
    void stopRecording();
    void cancelCountdown();
    void apply(const Face& face);
    bool paused() const;
    bool barVisible() const;

    std::unique_ptr<QSystemTrayIcon> item_;
    Actions actions_;
    QAction* status_ = nullptr;
    QAction* running_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* bar_ = nullptr;
    QAction* timeMachine_ = nullptr;
    QAction* resetBar_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    std::optional<int> recording_;
    std::optional<Take> take_;
    Face face_;
    StatusImage image_;
};

}  // namespace orvane
