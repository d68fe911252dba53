/*
 * Turns a stored look and a snapshot of the program's state into the settings that really run. The
 * constructor copies the look and overrides ink, triggers and effect in an order that matters. The
 * queries then read that copy together with the context and change neither, so a new mode or theme
 * needs a new object.
 */
#include "app/shell/running_look.h"

#include <algorithm>

namespace orvane {

RunningLook::Context RunningLook::Context::of(const AppModel& model, bool signal, bool listensForBlob,
                                              bool showsWindows) {
    Context c;
    c.mode = model.mode();
    c.darkTheme = model.darkTheme();
    c.signal = signal;
    c.stemsInput = model.soundInput().kind() == SoundInput::Kind::stems;
    c.labScene = model.labScene();
    c.listensForBlob = listensForBlob;
    c.showsWindows = showsWindows;
    return c;
}

RunningLook::RunningLook(const MotionSettings& look, const Context& context)
    : running_(look), context_(context) {
    MotionSettings& r = running_;
    const AppModel::Mode mode = context.mode;
    const bool hears = hearsSound(mode);
    // Only the automatic ink is resolved here; an ink the user chose stays as it is.
    if (r.effects.glyphs.ink == GlyphSettings::Ink::automatic)
        r.effects.glyphs.ink = context.darkTheme ? GlyphSettings::Ink::light : GlyphSettings::Ink::dark;
    // Replaces the whole trigger set, so stored triggers don't run beside the roles. With a test
    // signal the stored set stays.
    if (!context.signal && context.stemsInput && hears) r.sound.triggers = {"roles"};
    // Tested after the line above, so stems input gets here even when the stored look had no
    // "roles" trigger.
    if (hears && r.sound.triggers.contains("roles")) {
        r.effects.effect = "none";
        r.effects.mixEnabled = false;
    }
    // The mode's own effect is set after the roles check, so it wins over "none" when both apply.
    if (mode == AppModel::Mode::collage) {
        r.effects.effect = "collage";
        r.effects.mixEnabled = false;
    }
    if (mode == AppModel::Mode::glyphs) {
        r.effects.effect = "glyphs";
        r.effects.mixEnabled = false;
    }
    // Set in both cases, so the stored backdrop never takes effect.
    r.effects.collage.backdrop = mode == AppModel::Mode::collage ? CollageSettings::Backdrop::desktop
                                                                 : CollageSettings::Backdrop::camera;
}

bool RunningLook::previewing() const {
    const AppModel::Mode mode = context_.mode;
    return mode == AppModel::Mode::preview || mode == AppModel::Mode::collage ||
           (mode == AppModel::Mode::glyphs && !context_.showsWindows);
}

bool RunningLook::shows(EffectKind kind) const {
    const auto active = running_.effects.active(previewing());
    return std::find(active.begin(), active.end(), kind) != active.end();
}

std::set<EffectKind> RunningLook::roleLooks() const {
    std::set<EffectKind> kinds;
    // An empty set means that the roles trigger nothing in this mode.
    if (!hearsSound(context_.mode) || !running_.sound.triggers.contains("roles")) return kinds;
    for (const auto& [role, name] : running_.sound.roles.effects)
        if (const auto kind = parseChoice<EffectKind>(name)) kinds.insert(*kind);
    return kinds;
}

// Maps a stretch above 0 and up to 1 onto a factor between 1 and 3: 0.5 gives 2, while 1 and 4
// both give 3. If any condition fails, the factor is 1 and the pass keeps the picture's width.
double RunningLook::wideFactor(bool stretchEffectsAllowed, bool noWidePass) const {
    const MotionSettings& r = running_;
    const bool wanted = r.stretchEffects && r.stretch > 0 &&
                        r.stretchStyle == WindowGeometry::StretchStyle::wide && !r.stretchKinds().empty();
    const double factor =
        wanted && stretchEffectsAllowed && !noWidePass ? std::min(r.stretch, 1.0) * 2 + 1 : 1.0;
    return std::max(factor, 1.0);
}

MotionPipeline::Targets RunningLook::targets() const {
    const MotionSettings& r = running_;
    const AppModel::Mode mode = context_.mode;
    MotionPipeline::Targets targets;
    // Starts from what the look asks for; the mode then adds to it or clears it.
    targets.faces = r.face;
    targets.parts = r.partKinds();
    targets.points = shows(EffectKind::blob) || shows(EffectKind::blobScene);
    using K = WindowLifecycle::Kind;
    const bool soundCamera = mode == AppModel::Mode::sound ||
                             (mode == AppModel::Mode::lab && context_.labScene == SoundLab::Scene::camera);
    if (soundCamera) {
        if (r.sound.rest == SoundSettings::Rest::eyesMouth) targets.parts.insert({K::eye, K::mouth});
        if (r.sound.voiceToMouth) targets.parts.insert(K::mouth);
        if (r.sound.rest == SoundSettings::Rest::face) targets.faces = true;
        // Asks for the effects in force outside the preview, whatever previewing() says.
        const auto windowsActive = r.effects.active(false);
        if (std::find(windowsActive.begin(), windowsActive.end(), EffectKind::blobScene) !=
            windowsActive.end()) {
            targets.parts.insert({K::eye, K::mouth, K::brow, K::hand});
            targets.faces = true;
        }
    } else if (mode == AppModel::Mode::lab || mode == AppModel::Mode::stress) {
        // The lab's other scenes and the stress swarm show no faces or parts: the part finder rests.
        targets.faces = false;
        // Only faces and parts are dropped; the points set above stay.
        targets.parts.clear();
    } else if (context_.listensForBlob && mode == AppModel::Mode::preview) {
        targets.parts.insert({K::eye, K::mouth, K::brow, K::hand});
        targets.faces = true;
    }
    return targets;
}

std::int64_t RunningLook::windowLimit(std::int64_t maxWindows, const std::optional<std::int64_t>& cap) {
    // With a maximum of 8, a cap of 3 gives 3, while a cap of 12 or none gives 8.
    return cap && *cap < maxWindows ? *cap : maxWindows;
}

}  // namespace orvane
