/*
 * Checks that a shared library is loaded at its first use, once even when many threads ask
 * together, and that a failed load leaves lookups returning null with a readable error. The
 * callback given to the constructor receives the handle after a successful load, which lets the
 * tests count loads.
 */
#include "platform/media/on_demand_library.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

TEST(OnDemandLibraryTest, OpensOnceFromManyThreadsAndHandsOutItsFunctions) {
    std::atomic<int> opened = 0;
    OnDemandLibrary library("libm.so.6", "sums", [&](void* handle) {
        EXPECT_NE(handle, nullptr);
        ++opened;
    });
    EXPECT_EQ(opened, 0) << "opened before its first use";
    std::vector<std::thread> threads;
    std::atomic<int> found = 0;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (library.symbol("cos")) ++found;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(found, 8);
    auto* cosine = reinterpret_cast<double (*)(double)>(library.symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0), 1.0);
    // A name the library lacks gives null without counting as a load error, so error() stays
    // empty.
    EXPECT_EQ(library.symbol("no_such_function_here"), nullptr);
    EXPECT_EQ(library.error(), "");
}

TEST(OnDemandLibraryTest, AMissingLibraryIsAClearErrorAtFirstUse) {
    bool opened = false;
    OnDemandLibrary library("liborvane-missing.so.7", "star charts", [&](void*) { opened = true; });
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(library.open());
    EXPECT_EQ(library.symbol("chart"), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
    // rfind with position 0 tests for a prefix; what follows is the loader's own text, which
    // differs between systems.
    EXPECT_EQ(library.error().rfind("star charts unavailable: cannot load liborvane-missing.so.7: ", 0), 0u)
        << library.error();
    // Said once, however often it is asked for.
    EXPECT_EQ(said, library.error() + "\n");
}

TEST(OnDemandLibraryTest, FfmpegIsReachedThroughItsForwarders) {
    char text[128] = {};
    // AVERROR negates the errno value, and av_strerror returns 0 when it finds a description for
    // it.
    ASSERT_EQ(av_strerror(AVERROR(ENOENT), text, sizeof text), 0);
    EXPECT_STREQ(text, "No such file or directory");
}

}  // namespace
}  // namespace orvane
