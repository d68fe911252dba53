#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/geometry.h"

class QWidget;

namespace orvane {

class AppModel;
class UserDefaults;

// Hosts the who-plays panel in a small decorated tool window ("Кто играет") at level 7 that
// takes no focus on showing. The window is made on the first show and kept after a close;
// its frame is remembered under "windowFrame.whoPlays". Main thread only.
class WhoPlaysWindow : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view kVisibleKey = "whoPlaysVisible";
    static constexpr std::string_view kFrameKey = "windowFrame.whoPlays";
    static constexpr int kLevel = 7;

    WhoPlaysWindow(AppModel& model, std::shared_ptr<UserDefaults> defaults);
    ~WhoPlaysWindow() override;

    // Shows the panel, or hides it when it is shown.
    void toggle();
    // Shows the panel, making it on first use.
    void show();
    bool isVisible() const;
    // The panel window; null before the first show.
    QWidget* panel() const { return panel_; }

    // A freshly built panel view with every group closed, drawn off-screen; none when it
    // could not be drawn. The shown panel is not involved.
    std::optional<QImage> snapshot() const;

    // The stored frame, when it is whole and meets one of `screens`.
    static std::optional<Rect> savedFrame(const UserDefaults& defaults, const std::vector<Rect>& screens);
    // The first place: the top-left corner 16 points right of and below the visible frame's.
    static Rect firstFrame(Size size, const Rect& visibleFrame);

private:
    void make();
    void closed();
    void storeFrame();

    AppModel& model_;
    std::shared_ptr<UserDefaults> defaults_;
    QPointer<QWidget> panel_;
};

}  // namespace orvane
