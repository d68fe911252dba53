// Linked into every test binary of the application: a test binary is not beside the program, so
// its pictures and sounds are analysed by the vision module where the build puts it.

#include "app/sources/vision_kit.h"

namespace {

const bool visionInBuild = [] {
    orvane::VisionKit::lookAsIfIn(std::filesystem::path(ORVANE_BINARY_DIR));
    return true;
}();

}  // namespace
