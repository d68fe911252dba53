#pragma once

#include <string>

namespace orvane {

// One microphone of the machine as the model lists it.
struct MicrophoneInfo {
    std::string id;    // the sound server's name of the source
    std::string name;  // what the user sees

    bool operator==(const MicrophoneInfo&) const = default;
};

}  // namespace orvane
