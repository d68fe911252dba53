#include <string>

#include "app/desktop/skin_artist.h"
#include "app/model/desk_style.h"
#include "app/shell/app_controller.h"
#include "app/stage/emulated_desk.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

template <ChoiceEnum E>
std::string namesOf() {
    std::string out;
    for (std::string_view name : allNames<E>()) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace

void AppController::applyLaunchSkin() {
    installSkinArt();
    if (!options_.skin) return;
    if (const auto skin = WindowSkin::named(*options_.skin)) {
        EmulatedDesk::shared()->setSkin(*skin);
    } else if (*options_.skin != "mac" && Log::enabled()) {
        Log::print("unknown skin " + *options_.skin + "; one of: " + namesOf<WindowSkin::Name>());
    }
}

void AppController::applyLaunchStyle() {
    // A skin or scene of the command line stands for itself; today's desk needs nothing.
    if (options_.scene || options_.skin) return;
    if (model_->style() == DeskStyle::ID::today && !options_.style) return;
    const DeskStyle::ID noted = model_->style();
    if (options_.style) {
        // The command line's style is for this run; the stored choice stays.
        DeskStyle::persists = false;
        if (const auto id = parseChoice<DeskStyle::ID>(*options_.style))
            model_->setStyle(*id);
        else if (Log::enabled())
            Log::print("unknown style " + *options_.style + "; one of: " + namesOf<DeskStyle::ID>());
    }
    // A changed style was applied by its change already.
    if (model_->style() == noted) applyStyle();
}

void AppController::applyStyle() {
    // Layer windows wear the era's skin; today's desk keeps the system look.
    EmulatedDesk::shared()->setSkin(DeskStyle::named(model_->style()).windowSkin());
}

}  // namespace orvane
