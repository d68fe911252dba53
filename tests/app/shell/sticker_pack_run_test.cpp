// The running program fetches a sticker pack named on its command line from a sticker server: its
// first request opens the network module beside the program, which it did not load at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/collage/sticker_test_server.h"
#include "tests/support/offscreen_gui.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Answer = testing::StickerTestServer::Answer;

class StickerPackRun : public testing::RunningProgramOnXTest {};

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

}  // namespace
}  // namespace orvane
