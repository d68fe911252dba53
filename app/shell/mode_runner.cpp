/*
 * Holds what the modes' runners share: reading the sound, reporting a window count, ageing the
 * stage's windows, capping them under load and feeding the glyph layer. The runner made for a mode
 * works on the one ModeContext it is given, so the window cap in the model and the governor's
 * state carry over when the mode changes.
 */
#include "app/shell/mode_runner.h"

#include "app/lab/glyph_layer.h"
#include "app/model/thermal_watch.h"
#include "app/shell/status_line.h"
#include "app/sound/sound_pulse.h"
#include "app/stage/window_director.h"
#include "core/base/numeric.h"
#include "platform/clock/clock.h"

namespace orvane {

SoundReactor::State ModeContext::takeSound() {
    std::lock_guard lock(listener.lock());
    // Catching up and taking happen under one lock, so nothing that honours it can feed the
    // listener in between.
    listener.catchUp(mediaTime());
    return listener.reactor().take();
}

SoundReactor::State ModeContext::peekSound() {
    std::lock_guard lock(listener.lock());
    listener.catchUp(mediaTime());
    return listener.reactor().state();
}

void ModeContext::publishSound(const SoundReactor::State& state) {
    double heardAt = 0;
    {
        // The lock covers only this read and is released before publishing; a listener never fed
        // gives 0.
        std::lock_guard lock(listener.lock());
        heardAt = listener.lastFed().value_or(0);
    }
    SoundPulse::shared().publish(state, heardAt);
}

ModeRunner::Report ModeRunner::report() {
    Report r;
    // Modes without windows, or a stage not yet made, report the configured count instead.
    r.windows = showsWindows() && context_.director
                    ? static_cast<std::int64_t>(context_.director->stage().shown().size())
                    : context_.model.settings().count;
    return r;
}

void ModeRunner::advanceWindows() {
    // Needs the director to exist; unlike `report`, this does not check.
    WindowDirector& director = *context_.director;
    const auto removed = director.lifecycle.advance(mediaTime());
    director.stage().remove(removed);
    director.stage().refresh(director.lifecycle.windows());
}

void ModeRunner::shedWindows(double fps, double latencyMs) {
    if (!showsWindows()) return;
    AppModel& m = context_.model;
    LoadGovernor& governor = context_.windowsGovernor;
    const bool hot = ThermalWatch::shared().state() >= ThermalState::serious;
    const int limit = saturatingNarrow<int>(m.motion().maxWindows);
    // The smaller of cap and limit counts: with a limit of 40, a cap of 25 gives 25, while a cap
    // of 60 left from a higher limit gives 40.
    const int count = m.windowCap() && *m.windowCap() < limit ? saturatingNarrow<int>(*m.windowCap()) : limit;
    const int live = static_cast<int>(context_.director->stage().shown().size());
    if (const auto cap = governor.check(fps, latencyMs, count, live, hot)) {
        // Heat is named only while the rate holds: hot at 45 fps blames heat, hot at 30 fps blames
        // slowness.
        m.setNotice(hot && fps >= 40 ? LoadNotice::hot(*cap) : LoadNotice::slow(fps, latencyMs, *cap));
        m.setWindowCap(*cap);
        return;
    }
    if (!m.windowCap()) return;
    const auto raised = governor.recover(fps, latencyMs, saturatingNarrow<int>(*m.windowCap()), limit, hot);
    if (!raised) return;
    if (*raised < limit) {
        m.setWindowCap(*raised);
        m.setNotice(LoadNotice::eased(*raised));
    } else {
        // Back at the limit the cap is dropped, not stored, so a later rise of `maxWindows`
        // applies at once.
        m.setWindowCap(std::nullopt);
        m.setNotice(LoadNotice::lifted());
    }
}

void ModeRunner::showOnGlyphLayer(const FrameDelivery::Delivery& delivery, const Frames& frames,
                                  EffectKind kind) {
    if (!context_.glyphLayer) return;
    const auto it = frames.find(kind);
    const Size size{static_cast<double>(delivery.frame.width()),
                    static_cast<double>(delivery.frame.height())};
    // A missing picture is passed on as an empty Frame, still with the delivery's size.
    context_.glyphLayer->display(it != frames.end() ? it->second : Frame(), size, context_.model.fit());
}

std::unique_ptr<ModeRunner> makeModeRunner(AppModel::Mode mode, ModeContext& context) {
    switch (mode) {
        case AppModel::Mode::motion:
            return makeMotionRunner(context);
        case AppModel::Mode::preview:
            return makePreviewRunner(context);
        case AppModel::Mode::stress:
            return makeStressRunner(context);
        case AppModel::Mode::glyphs:
            return makeGlyphsRunner(context);
        case AppModel::Mode::collage:
            return makeCollageRunner(context);
        case AppModel::Mode::sound:
        case AppModel::Mode::lab:
            return makeSoundRunner(context);
    }
    // Reached only by a value outside the enumerators above.
    return makeMotionRunner(context);
}

}  // namespace orvane
