// The running program fetches a sticker pack named on its command line from a sticker server: its
// first request opens the network module beside the program, which it did not load at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/collage/sticker_test_server.h"
#include "tests/support/offscreen_gui.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Answer = testing::StickerTestServer::Answer;

class StickerPackRun : public testing::RunningProgramOnXTest {
protected:
    // The file of that name in a pack folder under the scratch folder.
    std::optional<fs::path> stored(const std::string& pack, const std::string& name) const {
        for (const auto& item : fs::recursive_directory_iterator(scratch_.dir))
            if (item.path().filename() == name && item.path().parent_path().filename() == pack)
                return item.path();
        return std::nullopt;
    }

    // The running program's peak resident memory, in KiB.
    long peakKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
        return -1;
    }

    static QByteArray onePack(const std::string& name, const std::string& file) {
        return QByteArray::fromStdString(R"({"name":")" + name +
                                         R"(","title":"T","stickers":[{"id":"a","format":"webp","url":")" +
                                         file + R"("}]})");
    }

    std::vector<std::string> variables(const testing::StickerTestServer& server) const {
        // A token of its own, so the keychain is not asked.
        return {"ORVANE_STICKERS_URL=" + server.base(), "ORVANE_TELEGRAM_TOKEN=test"};
    }
};

TEST_F(StickerPackRun, APackFromTheCommandLineIsFetchedFromTheServer) {
    testing::ensureOffscreenGui("orvane_app_shell_tests");
    testing::StickerTestServer server;
    ASSERT_TRUE(server.listening());
    server.set(
        "/v1/packs/cats",
        Answer::ok(
            R"({"name":"cats","title":"Коты","stickers":[{"id":"a","format":"webp","url":"files/a.webp"}]})"));
    server.set("/files/a.webp", Answer::ok("AAA"));

    // A token of its own, so the keychain is not asked.
    start({"--telegram-pack", "https://t.me/addstickers/cats"},
          {"ORVANE_STICKERS_URL=" + server.base(), "ORVANE_TELEGRAM_TOKEN=test"});
    ASSERT_TRUE(waitFor("telegram: cats done")) << out();
    EXPECT_EQ(server.requests("/files/a.webp"), 1) << out();
    EXPECT_EQ(out().find("network unavailable"), std::string::npos) << out();
    bool stored = false;
    for (const auto& item : fs::recursive_directory_iterator(scratch_.dir))
        stored =
            stored || (item.path().filename() == "a.webp" && item.path().parent_path().filename() == "cats");
    EXPECT_TRUE(stored) << out();
    ASSERT_EQ(stop(), 0) << out();
}

// A sticker whose body broke off is not kept as a sticker, and the pack gets no "pack.json":
// the next run asks for the file again and completes the pack.
TEST_F(StickerPackRun, AFileCutOffMidBodyIsFetchedAgainByTheNextRun) {
    testing::ensureOffscreenGui("orvane_app_shell_tests");
    testing::StickerTestServer server;
    ASSERT_TRUE(server.listening());
    const QByteArray webp(1034, 'w');
    server.set("/v1/packs/cut", Answer::ok(onePack("cut", "files/a.webp")));
    server.set("/files/a.webp",
               Answer::cut("HTTP/1.1 200 OK\r\nContent-Length: 1034\r\n\r\n" + webp.left(17)));

    start({"--telegram-pack", "cut"}, variables(server));
    ASSERT_TRUE(waitFor("telegram: cut done")) << out();
    EXPECT_FALSE(stored("cut", "a.webp")) << out();
    EXPECT_FALSE(stored("cut", "pack.json")) << out();
    ASSERT_EQ(stop(), 0) << out();

    // Qt may have asked again after the cut on its own.
    const int cutRequests = server.requests("/files/a.webp");
    server.set("/files/a.webp", Answer::ok(webp));
    start({"--telegram-pack", "cut"}, variables(server));
    ASSERT_TRUE(waitFor("telegram: cut done")) << out();
    const auto file = stored("cut", "a.webp");
    ASSERT_TRUE(file) << out();
    EXPECT_EQ(fs::file_size(*file), 1034u);
    EXPECT_TRUE(stored("cut", "pack.json"));
    EXPECT_EQ(server.requests("/files/a.webp"), cutRequests + 1);
    ASSERT_EQ(stop(), 0) << out();
}

// Endless bodies, a pack's reply and a sticker file at once, raise the running program's peak
// memory by little more than their caps: what the network layer holds for a reply is bound.
TEST_F(StickerPackRun, EndlessBodiesStopAtTheirCapInMemory) {
    testing::ensureOffscreenGui("orvane_app_shell_tests");
    testing::StickerTestServer server;
    ASSERT_TRUE(server.listening());
    // Both bodies flow once the program has settled, so that its own start-up is not measured.
    const auto gate = std::make_shared<std::atomic<bool>>(false);
    server.set("/v1/packs/endless", Answer::endless(gate));
    server.set("/v1/packs/flood", Answer::ok(onePack("flood", "files/flood.webp")));
    server.set("/files/flood.webp", Answer::endless(gate));

    std::vector<std::string> environment = variables(server);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed memory back (256 MB by default), so a loaded run's peak grew
    // with everything the stage freed meanwhile, whatever the network held.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (inherited ? inherited : "") + ":quarantine_size_mb=1");
#endif
    start({"--telegram-pack", "endless", "--telegram-pack", "flood"}, environment);
    ASSERT_TRUE(waitFor("mode=")) << out();
    ASSERT_TRUE(testing::poll([&] { return server.requests("/files/flood.webp") == 1; }, 60)) << out();
    // The program's own start-up goes on for seconds on a loaded machine (tens of megabytes at
    // once in an instrumented build): the bodies flow once its peak grows no faster than a few
    // megabytes in 2 s, so that only they count, and well within the replies' 30 s of silence.
    long before = peakKiB();
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long now = peakKiB();
        const bool settled = now - before < 4 * 1024;
        before = now;
        if (settled) break;
    }
    gate->store(true);
    ASSERT_TRUE(waitFor("telegram: endless done")) << out();
    ASSERT_TRUE(waitFor("telegram: flood done")) << out();
    const long after = peakKiB();
    ASSERT_EQ(stop(), 0) << out();
    EXPECT_FALSE(stored("flood", "a.webp"));
    ASSERT_GT(before, 0);
    // The caps are 1 MiB and 4 MiB; unbound, the same run took hundreds of megabytes more.
    EXPECT_LT(after - before, 48 * 1024) << "peak " << after << " KiB after, " << before << " KiB before";
}

// Two packs whose server drips a byte a second end at the request deadline with a failure, and
// the pack queued behind them then runs.
TEST_F(StickerPackRun, DrippingPacksEndAtTheirDeadlineAndTheNextRuns) {
    testing::ensureOffscreenGui("orvane_app_shell_tests");
    testing::StickerTestServer server;
    ASSERT_TRUE(server.listening());
    const QByteArray slow = onePack("slow", "files/a.webp") + QByteArray(1000, ' ');
    server.set("/v1/packs/slow1", Answer::drip(slow));
    server.set("/v1/packs/slow2", Answer::drip(slow));
    server.set("/v1/packs/quick", Answer::ok(onePack("quick", "files/a.webp")));
    server.set("/files/a.webp", Answer::ok("AAA"));

    start({"--telegram-pack", "slow1", "--telegram-pack", "slow2", "--telegram-pack", "quick"},
          variables(server));
    // The deadline is a minute; the wait leaves room for a busy machine.
    ASSERT_TRUE(waitFor("telegram: quick done", 240)) << out();
    const std::string log = out();
    // Two at a time: the quick pack waited for a slow one to end.
    ASSERT_NE(log.find("telegram: slow1 done"), std::string::npos) << log;
    ASSERT_NE(log.find("telegram: slow2 done"), std::string::npos) << log;
    EXPECT_LT(std::min(log.find("telegram: slow1 done"), log.find("telegram: slow2 done")),
              log.find("telegram: quick started"))
        << log;
    EXPECT_TRUE(stored("quick", "a.webp"));
    EXPECT_FALSE(stored("slow", "pack.json"));
    ASSERT_EQ(stop(), 0) << out();
}

}  // namespace
}  // namespace orvane
