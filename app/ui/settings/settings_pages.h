#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/hud_data.h"
#include "app/sound/mic_devices.h"
#include "app/ui/panel/panel_rows.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/settings_page.h"

class QObject;

namespace orvane {
class AppModel;
class OptimizationSettings;
class ThermalWatch;
class UserDefaults;
struct Machine;
}  // namespace orvane

namespace orvane::settings {

class SettingsState;

// What a page keeps while it is shown; taken afresh each time it is shown.
struct PageLocal {
    // The general page: the language the picker shows (none: as the system) and the switch of
    // the effects following the bar.
    std::optional<std::string> language;
    bool follows = true;
    // The sound page: the microphone's authorisation, read when the page is first evaluated and
    // again when the application becomes active (none: to be read).
    std::optional<MicrophoneAccess> microphoneAccess;
    // The camera page: the recent videos as read when shown.
    std::vector<std::string> videos;
    // The performance page: the heat read when it was shown, and its subscriptions to what it
    // shows beyond the view's own signals, dropped with the page.
    HUDData::ThermalState thermal = HUDData::ThermalState::nominal;
    std::shared_ptr<QObject> watch;
    // The recording page: the microphones it offers, read from the system when it is first
    // drawn after being shown.
    std::optional<std::vector<MicDevices::Device>> microphones;
};

// Everything a page's rows read and call.
struct PageContext {
    AppModel& model;
    const SettingsActions& actions;
    SettingsState& state;
    const SettingsLanguage& language;
    UserDefaults& defaults;
    PageLocal& local;
    // The page's own state changed outside a model write: the rows are evaluated again.
    std::function<void()> invalidate;
    // The optimisation switches, this computer's facts and its heat: the process's own when null.
    OptimizationSettings* optimization = nullptr;
    const Machine* machine = nullptr;
    ThermalWatch* thermal = nullptr;
    // Whether the system refuses this user its cameras: the devices' answer when null.
    std::function<bool()> cameraDenied = nullptr;
};

// The languages offered, each named in itself.
struct OfferedLanguage {
    const char* code;
    const char* title;
};
inline constexpr OfferedLanguage kLanguages[] = {{"en", "English"}, {"ru", "Русский"}};

// Whether the stored "stageFollowsBar" is on: true when nothing, or no Boolean, is stored.
bool stageFollows(const UserDefaults& defaults);

// What a page keeps while shown, as it starts when the page is shown.
PageLocal freshLocal(SettingsPage page, const SettingsLanguage& language, const UserDefaults& defaults);

// The page's sections, its header first. Pages still to come show their header alone.
std::vector<panel::FormSection> pageSections(SettingsPage page, PageContext& context);
std::vector<panel::FormSection> generalPage(PageContext& context);
// The keys, advanced and about pages.
std::vector<panel::FormSection> comingPage(SettingsPage page, PageContext& context);
// The other pages, one file each; each starts with its header.
std::vector<panel::FormSection> cameraPage(PageContext& context);
std::vector<panel::FormSection> recordingPage(PageContext& context);
std::vector<panel::FormSection> performancePage(PageContext& context);
std::vector<panel::FormSection> modelsPage(PageContext& context);
std::vector<panel::FormSection> soundPage(PageContext& context);
// Whether the page has its rows yet, beyond its header.
bool pageBuilt(SettingsPage page);

// The hot keys the keys page lists: title, keys.
struct HotKeyLine {
    const char* title;
    const char* keys;
};
inline constexpr HotKeyLine kHotKeys[] = {{"Пауза", "Ctrl+Alt+P"},
                                          {"Показатели на экране", "Ctrl+Alt+F"},
                                          {"Запись", "Ctrl+Alt+R"},
                                          {"Аварийный выход", "Ctrl+Alt+Q"}};

}  // namespace orvane::settings
