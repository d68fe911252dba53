/*
 * Turns a sound source into one stored string and back, and keeps that string in user defaults.
 * Saving goes through the string form and loading through its parser, so a change to one needs the
 * matching change in the other.
 */
#include "app/model/sound_input.h"

#include <string_view>

namespace orvane {

namespace {
constexpr std::string_view kSoundInputKey = "soundInput";
constexpr std::string_view kStemsPrefix = "stems:";
}  // namespace

std::optional<std::string> SoundInput::stored() const {
    switch (kind_) {
        case Kind::microphone:
            return text_;
        case Kind::stems:
            // The prefix tells a folder from a microphone id on reading: folder "kit" is stored as
            // "stems:kit".
            return std::string(kStemsPrefix) + text_;
        case Kind::system:
            return std::string("system");
        case Kind::signal:
            return std::string("signal");
        case Kind::automatic:
            break;
    }
    return std::nullopt;
}

SoundInput SoundInput::fromStored(const std::optional<std::string>& text) {
    if (!text || text->empty()) return automatic();
    if (*text == "system") return system();
    if (*text == "signal") return signal();
    if (text->starts_with(kStemsPrefix)) return stems(text->substr(kStemsPrefix.size()));
    return microphone(*text);
}

void SoundInput::save(UserDefaults& defaults) const {
    if (!persists) return;
    // Without a string the key is removed, so an earlier choice cannot return on the next load.
    if (auto s = stored())
        defaults.set(kSoundInputKey, *s);
    else
        defaults.remove(kSoundInputKey);
}

void SoundInput::save() const { save(*UserDefaults::standard()); }

SoundInput SoundInput::load(const UserDefaults& defaults) {
    return fromStored(defaults.getString(kSoundInputKey));
}

SoundInput SoundInput::load() { return load(*UserDefaults::standard()); }

}  // namespace orvane
