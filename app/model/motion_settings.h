#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "app/model/effect_settings.h"
#include "core/base/choice.h"
#include "app/model/sound_settings.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"
#include "core/window/motion_detector.h"
#include "core/window/window_geometry.h"
#include "core/window/window_lifecycle.h"

namespace orvane {

// The user's whole look: what spawns windows and how, how motion is found, how windows are
// sized and dressed, every effect setting and the sound reaction. Numbers are never clamped
// here; the controls keep them in range and stored data is taken as it is.
// Integers are 64-bit as stored; they are narrowed, saturating, where the core wants less.
struct MotionSettings {
    bool face = true;
    double faceRespawn = 0.08;
    std::int64_t faceTrail = 6;
    double maxFaceSize = 1.0;
    bool motionOverFace = true;
    // Raw names of window kinds; names that are no kind are kept but never acted on.
    std::set<std::string> parts;
    std::int64_t partTrail = 3;
    double partRespawn = 0.1;
    bool motion = true;
    double sensitivity = 75;
    double minimumSize = 12;
    std::int64_t merge = 1;
    bool splitLarge = false;
    double maxWindowSize = 0.4;
    double motionRespawn = 0.15;
    std::int64_t motionTrail = 4;
    double lively = 0.0;
    bool echo = true;
    std::int64_t maxWindows = 100;
    double minWindowWidth = 64;
    double minWindowHeight = 36;
    double stretch = 0.0;
    std::set<std::string> stretchTargets = allKindNames();
    WindowGeometry::StretchStyle stretchStyle = WindowGeometry::StretchStyle::wide;
    bool stretchEffects = true;
    bool smoothParts = true;
    double fade = 0.25;
    bool titleBar = true;
    WindowLifecycle::TitleStyle windowTitles = WindowLifecycle::TitleStyle::brand;
    bool shadows = true;
    EffectSettings effects;
    SoundSettings sound;

    bool operator==(const MotionSettings&) const = default;

    // The raw names of all thirteen window kinds.
    static std::set<std::string> allKindNames();

    // The motion detector's settings derived from the look.
    MotionDetector::Settings detector() const;

    // The window model's settings for a window limit (the look's `maxWindows`, or the
    // lower temporary cap the model runs with under load).
    WindowLifecycle::Settings windowSettings(std::int64_t windowLimit) const;
    WindowLifecycle::Settings windowSettings() const { return windowSettings(maxWindows); }
    // What a motion window lives: one respawn interval per trail window, plus a margin.
    double motionLifetime() const;

    std::set<WindowLifecycle::Kind> stretchKinds() const;
    std::set<WindowLifecycle::Kind> partKinds() const;

    // All 32 keys, always. Reading needs every key (the look's reader merges the stored
    // object over the encoded defaults first); a wrong type anywhere fails the whole look,
    // and so does a `stretchStyle` other than "zoom" and "wide".
    Json encode() const;
    static Result<MotionSettings, JsonError> decode(const Json& j, std::string path = "$");

    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("face", s.face);
        f("faceRespawn", s.faceRespawn);
        f("faceTrail", s.faceTrail);
        f("maxFaceSize", s.maxFaceSize);
        f("motionOverFace", s.motionOverFace);
        f("parts", s.parts);
        f("partTrail", s.partTrail);
        f("partRespawn", s.partRespawn);
        f("motion", s.motion);
        f("sensitivity", s.sensitivity);
        f("minimumSize", s.minimumSize);
        f("merge", s.merge);
        f("splitLarge", s.splitLarge);
        f("maxWindowSize", s.maxWindowSize);
        f("motionRespawn", s.motionRespawn);
        f("motionTrail", s.motionTrail);
        f("lively", s.lively);
        f("echo", s.echo);
        f("maxWindows", s.maxWindows);
        f("minWindowWidth", s.minWindowWidth);
        f("minWindowHeight", s.minWindowHeight);
        f("stretch", s.stretch);
        f("stretchTargets", s.stretchTargets);
        f("stretchStyle", s.stretchStyle);
        f("stretchEffects", s.stretchEffects);
        f("smoothParts", s.smoothParts);
        f("fade", s.fade);
        f("titleBar", s.titleBar);
        f("windowTitles", s.windowTitles);
        f("shadows", s.shadows);
        f("effects", s.effects);
        f("sound", s.sound);
    }
};

}  // namespace orvane
