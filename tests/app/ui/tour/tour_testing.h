#pragma once

#include <QApplication>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/kit/motion.h"
#include "app/ui/tour/mosaic_view.h"
#include "app/ui/tour/onboarding_state.h"
#include "app/ui/tour/onboarding_view.h"
#include "app/ui/tour/tour_widgets.h"
#include "platform/screens/offscreen_application.h"
#include "tests/support/frame_picture.h"

namespace orvane::testing {

// Actions that only record what the views asked for; `useVideo` takes names ending in ".mp4"
// and, like the controller, counts every refusal in `rejected`.
struct RecordedActions {
    std::vector<std::string> calls;
    std::vector<std::string> videos;
    OnboardingState* state = nullptr;

    OnboardingActions actions() {
        OnboardingActions a;
        const auto note = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
        a.openPrivacySettings = note("openPrivacySettings");
        a.askCamera = note("askCamera");
        a.choose = [this](const OnboardingState::Look& l) { calls.push_back("choose " + l.id); };
        a.next = note("next");
        a.back = note("back");
        a.escape = note("escape");
        a.restart = note("restart");
        a.setCamera = [this](bool on) { calls.push_back(on ? "setCamera on" : "setCamera off"); };
        a.useVideo = [this](const std::string& path) {
            videos.push_back(path);
            const bool taken = path.ends_with(".mp4");
            if (!taken && state) state->setRejected(state->rejected() + 1);
            return taken;
        };
        a.pickVideo = note("pickVideo");
        a.dragging = [this](bool over) { calls.push_back(over ? "dragging on" : "dragging off"); };
        a.finish = note("finish");
        return a;
    }
};

// A 1280×720 picture with a gradient and a grid, so each tile's part can be told apart.
inline Frame testFrame(int width = 1280, int height = 720) {
    return Frame(picture(width, height, [=](int x, int y) {
        const bool line = x % 80 == 0 || y % 80 == 0;
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(line ? 255 : 40 + 180 * x / width),
                                           static_cast<std::uint8_t>(line ? 255 : 60 + 120 * y / height),
                                           static_cast<std::uint8_t>(line ? 255 : 150)};
    }));
}

// Widgets of type T under `root` that are shown with it, leaving out a page that fades away.
template <class T>
std::vector<T*> shown(QWidget& root) {
    std::vector<T*> out;
    for (T* w : root.findChildren<T*>()) {
        bool leaving = false;
        for (QWidget* p = w; p && p != &root; p = p->parentWidget()) leaving |= p->objectName() == "leaving";
        if (w->isVisibleTo(&root) && !leaving) out.push_back(w);
    }
    return out;
}

inline std::vector<QString> buttonTitles(QWidget& root) {
    std::vector<QString> titles;
    for (auto* b : shown<tour::CapsuleButton>(root)) titles.push_back(b->title());
    return titles;
}

}  // namespace orvane::testing
