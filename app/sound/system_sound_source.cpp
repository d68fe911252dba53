/*
 * Watches the device that carries the machine's own playback and forwards its events in this
 * class's terms. A `FollowedInput` does the recording and following; it is given `monitorDevice`
 * to find the device. Its handlers are translated in `setHandlers` and its start result in
 * `begin`, and destruction ends it.
 */
#include "app/sound/system_sound_source.h"

#include <algorithm>

#include "app/sound/followed_input.h"
#include "platform/log/log.h"

namespace orvane {

std::optional<AudioDevice> SystemSoundSource::monitorDevice(const AudioSystem& audio) {
    const std::optional<std::string> name = audio.systemSoundSource();
    // Gives nothing both when the system names no source and when the named one is not in the
    // current list.
    if (!name) return std::nullopt;
    const std::vector<AudioDevice> sources = audio.sources();
    const auto found =
        std::find_if(sources.begin(), sources.end(), [&](const AudioDevice& d) { return d.name == *name; });
    if (found == sources.end()) return std::nullopt;
    return *found;
}

std::string SystemSoundSource::SystemSoundError::description() const {
    return "системный звук: " + step + " (" + audio.message + ")";
}

SystemSoundSource::SystemSoundSource(std::shared_ptr<AudioSystem> audio, SoundListener& listener)
    : audio_(std::move(audio)),
      input_(std::make_unique<FollowedInput>(audio_, listener, "orvane.system-audio", monitorDevice)) {}

SystemSoundSource::~SystemSoundSource() { end(); }

void SystemSoundSource::setHandlers(Handlers handlers) {
    input_->setHandlers(FollowedInput::Handlers{
        std::move(handlers.lost),
        [resumed = std::move(handlers.resumed), changed = std::move(handlers.changed)](const AudioDevice&,
                                                                                       bool moved) {
            // One callback of the input serves two events: a move to another device calls
            // `changed`, a return calls `resumed`. An empty handler is skipped.
            if (moved) {
                if (Log::enabled()) Log::print("sound device changed; listening again");
                if (changed) changed();
            } else if (resumed) {
                resumed();
            }
        },
    });
}

std::optional<std::string> SystemSoundSource::monitor() const {
    const std::optional<AudioDevice> device = input_->device();
    if (!device) return std::nullopt;
    return device->name;
}

void SystemSoundSource::begin(std::function<void(const std::optional<SystemSoundError>&)> done) {
    input_->startLater([done = std::move(done)](const Result<AudioDevice, AudioError>& started) {
        if (!done) return;
        if (started.ok()) {
            done(std::nullopt);
            return;
        }
        // A missing device becomes the step "monitor"; every other failure counts as "record". The
        // audio error is passed along whole.
        const AudioError& error = started.error();
        done(SystemSoundError{error.kind == AudioErrorKind::noSuchDevice ? "monitor" : "record", error});
    });
}

void SystemSoundSource::end() {
    // The destructor comes here too, so an owner that ended the source itself causes a second
    // `stop`.
    if (input_) input_->stop();
}

}  // namespace orvane
