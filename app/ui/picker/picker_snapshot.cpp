/*
 * Renders one named state of the picker to an image, without a window on a desk. The name alone
 * picks the state: exact names choose the light, frame and area put into the model, while its
 * prefix and suffix choose the setup or stage look and the active or inactive display. The model
 * passed in is changed during the render, so its take and light settings are copied first and put
 * back after.
 */
#include "app/ui/picker/picker_snapshot.h"

#include "app/model/app_model.h"
#include "app/model/light_settings.h"
#include "app/model/record_settings.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/picker/picker_screen.h"
#include "app/ui/picker/picker_state.h"
#include "app/ui/picker/screen_picker.h"

namespace orvane {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    // The size test comes first because the subtraction is unsigned: "up" against "dim" would wrap
    // 2 - 3 to a huge position, and `compare` would throw.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void applyPickerSnapshotState(const std::string& name, AppModel& model) {
    using F = RecordSettings::Frame;
    LightSettings light;
    // Starting from a fresh `LightSettings` means a name outside these three switches off a light
    // the model had on.
    light.on = name == "setup-lit" || name == "setup-neon" || name == "setup-alpha";
    light.colour = name == "setup-neon";
    light.look = "dusk";
    model.setLight(light);

    // Each line is one assignment, so the model reacts to it as to the user's.
    const auto area = [&model](F frame, const std::optional<Rect>& unit) {
        RecordSettings s = model.recordSettings();
        s.setFrame(frame);
        if (unit) s.area = unit;
        model.setRecordSettings(s);
    };
    if (name == "setup-vertical" || name == "setup-lit" || name == "setup-neon") {
        area(F::vertical, Rect(0.55, 0.1, 0.3, 0.8));
    } else if (name == "setup-free") {
        area(F::free, Rect(0.2, 0.25, 0.45, 0.4));
    } else if (name == "setup-full") {
        area(F::full, std::nullopt);
    } else if (name == "setup-alpha") {
        area(F::full, std::nullopt);
        // Read again after `area` has stored the full frame, so this second assignment keeps it
        // and changes only the stage.
        RecordSettings s = model.recordSettings();
        s.stage = RecordSettings::Stage::alpha;
        model.setRecordSettings(s);
    } else if (name == "setup-narrow") {
        area(F::vertical, Rect(0.4, 0.2, 0.2, 0.5));
    } else if (name == "setup-top") {
        area(F::square, Rect(0.02, 0.0, 0.3, 0.45));
    }
}

std::optional<QImage> ScreenPicker::snapshot(const std::string& name, QSizeF size, AppModel& model) {
    // A snapshot never stores what it sets, for the rest of the process.
    RecordSettings::persists = false;
    LightSettings::persists = false;
    const RecordSettings keptSettings = model.recordSettings();
    const LightSettings keptLight = model.light();

    applyPickerSnapshotState(name, model);
    const bool dim = endsWith(name, "dim");
    const bool setup = startsWith(name, "setup");
    PickerState state;
    state.setSetup(setup);
    // The screen below has the id "A", so making "B" active shows it as the inactive display.
    // "setup-dim" passes both tests and gives the inactive look of the setup.
    state.setActive(std::string(dim ? "B" : "A"));

    QImage image;
    {
        // The inner scope destroys the screen, which follows the model, before the kept settings
        // go back.
        PickerScreen::Inputs in;
        in.id = "A";
        in.name = QStringLiteral("LG UltraFine");
        in.isCurrent = !dim;
        in.hint = uiText("Щёлкни — эффекты и запись будут здесь");
        in.size = Size(size.width(), size.height());
        in.sketch = !setup;
        in.record = setup ? &model : nullptr;
        in.scale = 2;
        in.choose = [] {};
        in.reduceMotion = ReducedMotion::isOn();
        PickerScreen view(state, std::move(in));
        image = renderOffscreen(view);
    }

    // Restoring comes before the null test, so a failed render leaves the model as it was too.
    model.setRecordSettings(keptSettings);
    model.setLight(keptLight);
    if (image.isNull()) return std::nullopt;
    return image;
}

const std::vector<std::string>& ScreenPicker::snapshotNames() {
    // `snapshot` does not check names against this list: an unknown one without the "setup" prefix
    // or "dim" ending renders like "alive".
    static const std::vector<std::string> names = {
        "alive",     "dim",        "setup-vertical", "setup-free",   "setup-full", "setup-dim",
        "setup-lit", "setup-neon", "setup-alpha",    "setup-narrow", "setup-top"};
    return names;
}

}  // namespace orvane
