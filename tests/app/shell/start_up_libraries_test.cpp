// The program starts without the libraries it opens at first use: each of them, with what it
// brings along, would cost every start its loading and relocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/app_process.h"

namespace orvane {
namespace {

using testing::orvaneBinary;

TEST(StartUpLibraries, TheProgramLoadsNoneOfTheLibrariesItOpensAtFirstUse) {
    ASSERT_TRUE(std::filesystem::exists(orvaneBinary())) << "build the orvane target first";
    testing::ScratchFolder scratch;
    const auto listing = scratch.dir / "loaded.txt";
    // The dynamic loader lists every library the program would load, with its dependencies, and
    // runs nothing of the program.
    const pid_t pid = testing::spawnInto(orvaneBinary(), {}, {"LD_TRACE_LOADED_OBJECTS=1"}, listing);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(testing::waitForExit(pid, 60), 0);
    const std::string loaded = testing::readAll(listing);
    ASSERT_NE(loaded.find("libQt6Core.so"), std::string::npos) << loaded;
    const std::vector<std::string> atFirstUse = {
        "libavcodec",  "libavformat",   "libswscale",  "libpulse",  "libpoppler",
        "libheif",     "libfluidsynth", "libespeak",   "libsecret", "libQt6Network",
        "libcrypto",   "libvpx",        "libqrencode", "libopencv", "libdlib",
        "libprotobuf", "libtbb",        "liblapack",   "libblas",
    };
    for (const auto& library : atFirstUse)
        EXPECT_EQ(loaded.find(library), std::string::npos) << library << " is loaded at start:\n" << loaded;
}

}  // namespace
}  // namespace orvane
