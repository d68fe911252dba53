/*
 * Records from a chosen or default microphone and turns the sound server's errors into ones worded
 * for the user. `make()` checks the connection, the id and the device before a source exists. The
 * `FollowedInput` built by the constructor then does the listening, with `pick()` as its rule for
 * choosing a device. Its errors come back through `start()` or the `lost` handler, and both
 * translate them to `MicrophoneError`.
 */
#include "app/sound/microphone_source.h"

#include <algorithm>

#include "app/sound/followed_input.h"

namespace orvane {

namespace {

// A device without a description gets a generic name, so the user is not shown an empty one.
std::string nameOf(const AudioDevice& device) {
    return device.description.empty() ? std::string("Микрофон") : device.description;
}

}  // namespace

std::string MicrophoneSource::MicrophoneError::description() const {
    switch (kind) {
        case Kind::deviceNotFound:
            return "Микрофон «" + id + "» не найден";
        case Kind::noInput:
            return "Нет микрофона";
        case Kind::audio:
            // Refused access is the one server failure with its own wording here; the others show
            // the server's message.
            if (audio.kind == AudioErrorKind::accessRefused) return "Нет доступа к микрофону";
            return audio.message;
    }
    return audio.message;
}

std::vector<MicrophoneSource::Info> MicrophoneSource::microphones(const AudioSystem& audio) {
    std::vector<Info> out;
    for (const AudioDevice& d : audio.microphones()) out.push_back(Info{d.name, d.description});
    return out;
}

// With microphones a and b and default b, id a gives a, while an unknown id or none gives b. If
// the default is not in the list, for instance because it is a monitor, the result is a, the
// first. The device is returned by value because the list is local.
std::optional<AudioDevice> MicrophoneSource::pick(const AudioSystem& audio,
                                                  const std::optional<std::string>& id) {
    const std::vector<AudioDevice> microphones = audio.microphones();
    const auto named = [&](const std::string& name) {
        return std::find_if(microphones.begin(), microphones.end(),
                            [&](const AudioDevice& d) { return d.name == name; });
    };
    if (id)
        if (const auto found = named(*id); found != microphones.end()) return *found;
    if (const auto fallback = audio.defaultSource())
        if (const auto found = named(*fallback); found != microphones.end()) return *found;
    if (!microphones.empty()) return microphones.front();
    return std::nullopt;
}

Result<std::unique_ptr<MicrophoneSource>, MicrophoneSource::MicrophoneError> MicrophoneSource::make(
    std::shared_ptr<AudioSystem> audio, std::optional<std::string> id, SoundListener& listener) {
    // Tested first, so that a lost server is reported as such and not as a missing device.
    if (!audio->connected())
        return fail(MicrophoneError{
            MicrophoneError::Kind::audio, {}, AudioError{AudioErrorKind::noServer, "no sound server"}});
    if (id) {
        // A monitor carries what is played, never what a microphone hears.
        const std::vector<AudioDevice> sources = audio->sources();
        // `pick()` quietly falls back when an id is unknown, so the id has to be checked before
        // it; otherwise the caller would get another microphone instead of `deviceNotFound`.
        const bool known = std::any_of(sources.begin(), sources.end(),
                                       [&](const AudioDevice& d) { return d.name == *id && !d.isMonitor(); });
        if (!known) return fail(MicrophoneError{MicrophoneError::Kind::deviceNotFound, *id, {}});
    }
    // This pick proves that there is something to record and supplies the first name. The source
    // keeps the id, not this device, so the choice can be made again later.
    const std::optional<AudioDevice> device = pick(*audio, id);
    if (!device || device->channels <= 0 || device->sampleRate <= 0)
        return fail(MicrophoneError{MicrophoneError::Kind::noInput, {}, {}});
    // The constructor is private, which `std::make_unique` could not reach.
    return std::unique_ptr<MicrophoneSource>(
        new MicrophoneSource(std::move(audio), std::move(id), listener, nameOf(*device)));
}

MicrophoneSource::MicrophoneSource(std::shared_ptr<AudioSystem> audio, std::optional<std::string> id,
                                   SoundListener& listener, std::string name)
    : audio_(std::move(audio)), id_(std::move(id)), firstName_(std::move(name)) {
    // The parameter `id` has been moved from by now, so the capture copies the member. Holding a
    // copy also keeps the rule independent of this object.
    input_ = std::make_unique<FollowedInput>(audio_, listener, "orvane.microphone",
                                             [id = id_](const AudioSystem& a) { return pick(a, id); });
}

MicrophoneSource::~MicrophoneSource() { stop(); }

void MicrophoneSource::setHandlers(Handlers handlers) {
    // The handlers run on the source's thread, so they carry their own copy of the id instead of
    // reading the member.
    const std::optional<std::string> id = id_;
    input_->setHandlers(FollowedInput::Handlers{
        [lost = std::move(handlers.lost), id](const AudioError& error) {
            if (!lost) return;
            // A missing device is put down to the asked id if there is one; without an id the
            // server's error is passed on unchanged.
            if (error.kind == AudioErrorKind::noSuchDevice && id)
                lost(MicrophoneError{MicrophoneError::Kind::deviceNotFound, *id, {}});
            else
                lost(MicrophoneError{MicrophoneError::Kind::audio, {}, error});
        },
        [resumed = std::move(handlers.resumed)](const AudioDevice&, bool) {
            // The new device is not handed over; the owner can ask `name()` and `device()`.
            if (resumed) resumed();
        },
    });
}

std::string MicrophoneSource::name() const {
    const std::optional<AudioDevice> device = input_->device();
    // While no device is listened to, the name found by `make()` stands in.
    return device ? nameOf(*device) : firstName_;
}

std::optional<std::string> MicrophoneSource::device() const {
    const std::optional<AudioDevice> device = input_->device();
    if (!device) return std::nullopt;
    return device->name;
}

Result<Unit, MicrophoneSource::MicrophoneError> MicrophoneSource::start() {
    auto started = input_->start();
    if (started.ok()) return Unit{};
    const AudioError& error = started.error();
    // The same server error has two meanings: with an id that device is gone, without one there is
    // no input at all.
    if (error.kind == AudioErrorKind::noSuchDevice)
        return fail(id_ ? MicrophoneError{MicrophoneError::Kind::deviceNotFound, *id_, {}}
                        : MicrophoneError{MicrophoneError::Kind::noInput, {}, {}});
    return fail(MicrophoneError{MicrophoneError::Kind::audio, {}, error});
}

void MicrophoneSource::stop() {
    if (input_) input_->stop();
}

}  // namespace orvane
