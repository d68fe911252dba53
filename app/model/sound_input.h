#pragma once

#include <optional>
#include <string>

#include "platform/defaults/user_defaults.h"

namespace orvane {

// The sound source the application listens to, stored on its own under "soundInput".
class SoundInput {
public:
    enum class Kind { microphone, stems, automatic, system, signal };

    SoundInput() = default;
    static SoundInput microphone(std::string id) { return {Kind::microphone, std::move(id)}; }
    static SoundInput stems(std::string folder) { return {Kind::stems, std::move(folder)}; }
    static SoundInput automatic() { return {}; }
    static SoundInput system() { return {Kind::system, {}}; }
    static SoundInput signal() { return {Kind::signal, {}}; }

    Kind kind() const { return kind_; }
    // The device id of `microphone`, the folder of `stems`; empty for the other cases.
    const std::string& text() const { return text_; }

    bool operator==(const SoundInput&) const = default;

    // The stored string, or none for `automatic`, whose key is removed instead.
    std::optional<std::string> stored() const;
    // No text or an empty one is `automatic`; "system" and "signal" are tested before
    // "stems:", and any other text is a microphone id.
    static SoundInput fromStored(const std::optional<std::string>& text);

    // Runs whose command line overrides stored settings turn this off; then `save` writes
    // nothing.
    static inline bool persists = true;

    void save(UserDefaults& defaults) const;
    void save() const;
    static SoundInput load(const UserDefaults& defaults);
    static SoundInput load();

private:
    SoundInput(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_ = Kind::automatic;
    std::string text_;
};

}  // namespace orvane
