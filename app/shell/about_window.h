#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/geometry.h"
#include "platform/screens/screens.h"

namespace orvane {

// What the About window shows, as plain rows, so that tests read it without a display.
struct AboutView {
    // One outside part the application uses.
    struct Part {
        std::string name;
        std::string what;  // what the part is used for
        std::string licence;
        std::string link;  // the part's public page
        bool operator==(const Part&) const = default;
    };

    struct Link {
        std::string label;
        std::string address;
        bool operator==(const Link&) const = default;
    };

    static constexpr double kWidth = 440;
    static constexpr double kIconSize = 96;

    std::string title;
    std::string version;
    std::string description;
    std::vector<Link> links;
    std::string partsHeading;
    std::vector<Part> parts;
    std::string closing;

    bool operator==(const AboutView&) const = default;

    // The rows of this build.
    [[nodiscard]] static AboutView make();

    // "Версия 1.2 (34)", each missing or empty value shown as "—".
    static std::string versionLine(std::optional<std::string_view> shortVersion,
                                   std::optional<std::string_view> build);
    // The version line of this build. Linux programs carry no separate build number, so its
    // place shows "—".
    static std::string currentVersion();

    // The outside parts in the order shown.
    static std::vector<Part> partList();
};

// The About window: made on first show, kept for the life of the process, hidden when closed.
// Main thread only.
class AboutWindow {
public:
    AboutWindow() = default;
    ~AboutWindow();
    AboutWindow(const AboutWindow&) = delete;
    AboutWindow& operator=(const AboutWindow&) = delete;

    // Makes the window on first use, then brings it forward centred in the room the control
    // bar (its panel frame in model points, none when hidden) leaves on the screen of the
    // controls (the window manager places it when that screen is unknown).
    void show(std::optional<Rect> bar = std::nullopt);

    // The view at its natural size, drawn without a window; none without a Qt application.
    static std::optional<QImage> snapshot();

    // The part of the screen's visible frame that an always-on-top bar leaves free: the taller
    // band above or below it, or the whole visible frame when the bar is elsewhere.
    static Rect room(const ScreenInfo& screen, std::optional<Rect> bar);
    // Where a window of `size` goes, in model points: centred in the room, and no taller than
    // it (the window then scrolls); none without a screen.
    static std::optional<Rect> placement(const Size& size, const std::optional<ScreenInfo>& screen,
                                         std::optional<Rect> bar = std::nullopt);

    // The window once shown; none before.
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

// The widget that draws an `AboutView`.
[[nodiscard]] QWidget* makeAboutView(const AboutView& view, QWidget* parent = nullptr);

}  // namespace orvane
