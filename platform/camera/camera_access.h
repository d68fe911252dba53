#pragma once

#include <filesystem>

namespace orvane {

// Whether the system lets this user open its cameras: refused when video device nodes exist
// and every one of them refuses to open for lack of permission (EACCES or EPERM). No camera at
// all, or any node that opens, reads as allowed; a camera already in use still opens here.
bool cameraAccessDenied(const std::filesystem::path& devices = "/dev");

}  // namespace orvane
