#pragma once

#include <string>

namespace orvane {

// The microphone source as far as the application model needs it: the entries of the
// microphone list. The source itself joins this class.
class MicrophoneSource {
public:
    struct Info {
        std::string id;
        std::string name;

        bool operator==(const Info&) const = default;
    };
};

}  // namespace orvane
