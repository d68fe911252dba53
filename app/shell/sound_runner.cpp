#include "app/lab/sound_lab.h"
#include "app/shell/mode_runner.h"
#include "app/shell/status_line.h"
#include "app/sound/sound_scope.h"
#include "app/stage/window_director.h"
#include "platform/clock/clock.h"

namespace orvane {

namespace {

// Sound and lab: the windows follow the sound reading taken with each frame; in lab mode the
// measure windows show its latest values.
class SoundRunner final : public ModeRunner {
public:
    using ModeRunner::ModeRunner;

    void frame(const FrameDelivery::Delivery& d, const Frames& frames) override {
        if (!context_.director) return;  // none before the stage is made
        AppModel& m = context_.model;
        const SoundReactor::State state = context_.takeSound();
        context_.publishSound(state);
        const bool lab = m.mode() == AppModel::Mode::lab;
        SoundConductor::Plan plan;
        if (lab && m.labScene() == SoundLab::Scene::sensors)
            plan = context_.director->plan(state);
        else if (lab && m.labScene() == SoundLab::Scene::dummy && context_.lab)
            // The mannequin stands in for the camera's tracking.
            plan = context_.director->show(d.frame, context_.lab->dummy(), frames, state);
        else
            plan = context_.director->show(d.frame, d.motion, frames, state);
        if (context_.lab) context_.lab->display(d.frame);
        if (context_.soundScope) context_.soundScope->record(plan, context_.director->lastMotionBirths);
        context_.soundHits += state.onsets;
        const double now = mediaTime();
        if (now - context_.lastSoundShown > 1.0 / 15.0) {
            context_.lastSoundShown = now;
            m.setSound(state);
            if (context_.soundScope) context_.soundScope->setSourceName(m.soundSourceName());
        }
    }
    void tick(double) override {
        advanceWindows();
        // A copy, so the frames still take the counts gathered since their last reading.
        if (context_.lab && context_.model.mode() == AppModel::Mode::lab)
            context_.lab->update(context_.peekSound());
    }
    Report report() override {
        Report r = ModeRunner::report();
        const auto& sound = context_.model.sound();
        r.sound = StatusLine::soundText(sound.level, sound.open, context_.soundHits, sound.floor);
        return r;
    }
    void shedLoad(double fps, double latencyMs) override { shedWindows(fps, latencyMs); }
    bool showsWindows() const override { return true; }
};

}  // namespace

std::unique_ptr<ModeRunner> makeSoundRunner(ModeContext& context) {
    return std::make_unique<SoundRunner>(context);
}

}  // namespace orvane
