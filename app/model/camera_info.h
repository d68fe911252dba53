#pragma once

#include <string>

namespace orvane {

// A camera as the user picks it.
struct CameraInfo {
    std::string id;
    std::string name;
    bool isDeskView = false;  // no such cameras here
    std::string icon{};       // symbol name

    bool operator==(const CameraInfo&) const = default;
};

}  // namespace orvane
