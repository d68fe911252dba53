#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// The least the shell needs of the settings window. The window itself is made elsewhere; pages
// are named by their stored names ("general", "camera", …).
class SettingsWindowShow {
public:
    virtual ~SettingsWindowShow() = default;
    // Makes the window on first use, opens `page` (none keeps the page it showed last), brings
    // it onto the screen of the controls and makes it key.
    virtual void show(std::optional<std::string> page) = 0;
};

// The controller's settings window: made on first open by `make` and kept for the life of the
// process, so closing it keeps its page and history. Main thread only.
class SettingsHook {
public:
    using Make = std::function<std::unique_ptr<SettingsWindowShow>()>;

    // Without a maker there is no settings window in this build; opening says so in the log.
    explicit SettingsHook(Make make = nullptr) : make_(std::move(make)) {}

    // Opens the window on `page`, or on the page it showed last.
    void open(std::optional<std::string> page = std::nullopt);

    // The window once made; none before the first open.
    SettingsWindowShow* window() const { return window_.get(); }

private:
    Make make_;
    std::unique_ptr<SettingsWindowShow> window_;
};

}  // namespace orvane
