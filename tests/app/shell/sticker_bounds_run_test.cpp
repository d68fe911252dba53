// The running collage meets an animated sticker of a few hundred bytes that asks its reader for a
// hundred million copies of a shape: the sticker is skipped with a log line and the program's
// memory stays where it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::string gzipped(const std::string& text) {
    std::string out(compressBound(static_cast<uLong>(text.size())) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The peak resident memory of a process in MiB (VmHWM); 0 when it cannot be read.
long peakMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0;
}

class StickerBoundsRun : public testing::RunningProgramOnXTest {};

TEST_F(StickerBoundsRun, AStickerAskingForEndlessCopiesIsSkippedAndMemoryStaysBounded) {
    const std::string bomb =
        R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":64,"h":64,"layers":[{"ty":4,"ind":1,"ip":0,"op":30,"st":0,)"
        R"("ks":{},"shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[4,4]},"r":{"a":0,"k":0}},)"
        R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}},)"
        R"({"ty":"rp","c":{"a":0,"k":100000000},"o":{"a":0,"k":0},"tr":{"ty":"tr","p":{"a":0,"k":[1,0]}}}]}]})";
    const fs::path pack = scratch_.dir / "data" / "Orvane" / "Collage" / "telegram" / "bombs";
    fs::create_directories(pack);
    std::ofstream(pack / "bomb.tgs", std::ios::binary) << gzipped(bomb);
    ASSERT_LT(fs::file_size(pack / "bomb.tgs"), 400u);

    start({"--mode", "collage"});
    const std::string skipped = "stickers: skipped bomb.tgs: 200000001 shapes a frame, over 10000";
    // Memory is watched while waiting: a reader given the copies grows by tens of MB a second.
    long peak = 0;
    const bool said = testing::poll(
        [&] {
            peak = std::max(peak, peakMiB(pid_));
            return peak > 3000 || out().find(skipped) != std::string::npos;
        },
        120);
    ASSERT_TRUE(said) << out();
    ASSERT_LT(peak, 3000) << "MiB at the peak\n" << out();
    // A while later, with the collage still at work, the peak has not moved far.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peak = std::max(peak, peakMiB(pid_));
    }
    EXPECT_LT(peak, 3000) << out();
    EXPECT_EQ(out().find("watchdog:"), std::string::npos) << out();
    ASSERT_EQ(stop(), 0) << out();
}

}  // namespace
}  // namespace orvane
