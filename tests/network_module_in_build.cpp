// Linked into every test binary that uses Qt: a test binary is not beside the program, so its
// requests open the network module where the build puts it, beside the program.

#include "platform/net/http.h"

namespace {

const bool lookingInBuild = [] {
    orvane::Http::lookAsIfIn(std::filesystem::path(ORVANE_BINARY_DIR));
    return true;
}();

}  // namespace
