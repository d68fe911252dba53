/*
 * Pins how sticker text from outside (links, JSON replies, server addresses, headers) becomes
 * values the collage code can use. Most tests pass literals through static functions and compare
 * the result, with an empty optional or a failed decode standing for a refusal. Two reply shapes
 * are covered: the one `TelegramStickers` decodes, with an "ok" flag around a result, and the flat
 * one of `StickerService`. The last test alone calls `fetch`, after setting up an offscreen GUI
 * and pointing the module lookup at an empty directory.
 */
#include "app/collage/sticker_replies.h"

#include <gtest/gtest.h>

#include "app/collage/sticker_catalogue.h"
#include "app/collage/sticker_http.h"

#include <QTemporaryDir>

#include "tests/support/network_module.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

// A non-empty `set` in the query wins over the path, so Other?set=Cats gives Cats. An empty `set=`
// refuses the link, while a bare `set` without a value falls back to the path.
TEST(TelegramStickersTest, PackNamesFromLinks) {
    // Sits exactly on the length limit: 64 characters pass, and the row with one more gives no
    // name.
    const std::string n64(64, 'a');
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://t.me/addstickers/Cats_1", "Cats_1"},
        {"t.me/addstickers/Cats_1", "Cats_1"},
        {"  t.me/addstickers/Cats_1 \n", "Cats_1"},
        {"https://t.me/addstickers/Cats?x=1", "Cats"},
        {"https://t.me/addstickers/Cats#top", "Cats"},
        {"https://t.me/addstickers/Cats/more", "Cats"},
        {"https://t.me/addstickers/Other?set=Cats", "Cats"},
        {"tg://addstickers?set=Cats", "Cats"},
        {"https://t.me/addstickers/Cats?set=", std::nullopt},
        {"https://t.me/addstickers/Cats?set", "Cats"},
        {"Cats_1", "Cats_1"},
        {n64, n64},
        {n64 + "a", std::nullopt},
        {"with-dash", std::nullopt},
        {"Коты", std::nullopt},
        {"", std::nullopt},
        {"t.me/addstickers/", std::nullopt},
        // Not a URL reference (a space): never searched for "addstickers/", only cut at "/".
        {"a b/addstickers/Cats", std::nullopt},
        {"x y", std::nullopt},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(TelegramStickers::packName(text), name) << text;
}

// The flags choose the extension, and video wins when both are set: true/true gives webm, animated
// alone tgs, neither webp.
TEST(TelegramStickersTest, RepliesDecodeStrictly) {
    const auto set = TelegramStickers::decodeStickerSet(
        R"({"ok":true,"result":{"name":"n","title":"t","stickers":[)"
        R"({"file_id":"f","file_unique_id":"u","is_animated":true,"is_video":true},)"
        R"({"file_id":"g","file_unique_id":"v","is_animated":true,"is_video":false},)"
        R"({"file_id":"h","file_unique_id":"w","is_animated":false,"is_video":false}]}})");
    ASSERT_TRUE(set.ok());
    ASSERT_TRUE(set->result);
    EXPECT_EQ(set->result->stickers[0].fileName(), "u.webm");
    EXPECT_EQ(set->result->stickers[1].fileName(), "v.tgs");
    EXPECT_EQ(set->result->stickers[2].fileName(), "w.webp");

    // A refusal by the server is still a well-formed reply: decoding succeeds, and a null result
    // reads like an absent one. Callers therefore have to check both the decode and `result`.
    const auto failed = TelegramStickers::decodeFile(R"({"ok":false,"result":null})");
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(failed->result);
    EXPECT_FALSE(failed->description);
    // A present but malformed result, a missing "ok", a number for a flag: the reply fails.
    EXPECT_FALSE(TelegramStickers::decodeFile(R"({"ok":true,"result":{}})").ok());
    EXPECT_FALSE(TelegramStickers::decodeFile(R"({"result":{"file_path":"a"}})").ok());
    EXPECT_FALSE(TelegramStickers::decodeStickerSet(
                     R"({"ok":true,"result":{"name":"n","title":"t","stickers":[)"
                     R"({"file_id":"f","file_unique_id":"u","is_animated":1,"is_video":false}]}})")
                     .ok());
}

// Every text of a reply that may be shown or stored comes without controls and overrides.
TEST(TelegramStickersTest, ServerTextsLoseControlAndOverrideCharacters) {
    // The raw literal keeps the backslashes, so the characters come into being when the JSON is
    // unescaped. Cleaning has to happen after that step to get from this text to "abc".
    const std::string dirty = R"(a\u0000b\u202e\u0007\u2066c)";
    // Carries a description and a result together, so one reply checks both fields. "ok" being
    // false does not stop the result from being decoded.
    const auto set = TelegramStickers::decodeStickerSet(R"({"ok":false,"description":")" + dirty +
                                                        R"(","result":{"name":"n","title":")" + dirty +
                                                        R"(","stickers":[]}})");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->result->title, "abc");
    EXPECT_EQ(set->description, "abc");
    const auto pack = StickerService::decodePack(R"({"name":"n","title":")" + dirty + R"(","stickers":[]})");
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->title, "abc");
    const auto problem = StickerService::decodeProblem(R"({"error":"odd","message":")" + dirty + R"("})");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->message, "abc");
    // A file an earlier run stored as it came reads back clean.
    EXPECT_EQ(PackFile::decode(R"({"name":"n","title":")" + dirty + R"("})"), (PackFile{"n", "abc"}));
}

// The accepted alphabet is ASCII letters, digits, "-" and "_", up to 128 characters. Refusing the
// dot and the slash keeps a name from being a relative path such as "..".
TEST(StickerServiceTest, SafeNamesAndFileNames) {
    EXPECT_TRUE(StickerService::isSafe(std::string(128, 'a')));
    EXPECT_FALSE(StickerService::isSafe(std::string(129, 'a')));
    for (const char* bad : {"", ".", "..", "a/b", "a b", "a.b", "ключ"})
        EXPECT_FALSE(StickerService::isSafe(bad)) << bad;
    EXPECT_TRUE(StickerService::isSafe("A-z_09"));
    EXPECT_EQ((StickerService::Sticker{"a-1", "webm", ""}.fileName()), "a-1.webm");
    // An unlisted format gives no file name at all, and the match is case-sensitive, so "WEBP"
    // fails too.
    EXPECT_EQ((StickerService::Sticker{"a", "png", ""}.fileName()), std::nullopt);
    EXPECT_EQ((StickerService::Sticker{"a", "WEBP", ""}.fileName()), std::nullopt);
}

TEST(StickerServiceTest, AddressesOfPacksAndFiles) {
    // With or without a trailing slash on the base, exactly one slash precedes "v1".
    EXPECT_EQ(StickerCatalogue::packURL(QUrl("https://s.example/api/"), "Cats").toString(),
              "https://s.example/api/v1/packs/Cats");
    EXPECT_EQ(StickerCatalogue::packURL(QUrl("https://s.example"), "Cats").toString(),
              "https://s.example/v1/packs/Cats");

    // The base ends without a slash on purpose: ordinary URL resolution would replace "api",
    // whereas here relative addresses are appended below it.
    const QUrl base("https://s.example/api");
    // Plain http passes for the loopback hosts and is refused for cdn.other. In a relative address
    // a leading slash does not jump to the host's root, empty segments drop out, "." and ".."
    // refuse the whole address, and "?" is part of the file name, hence %3F.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://cdn.other/x.webp", "https://cdn.other/x.webp"},
        {"http://127.0.0.1:8/x.webp", "http://127.0.0.1:8/x.webp"},
        {"http://localhost/x.webp", "http://localhost/x.webp"},
        {"http://cdn.other/x.webp", std::nullopt},
        {"ftp://cdn.other/x.webp", std::nullopt},
        {"HTTPS://cdn.other/x.webp", std::nullopt},
        {"/files//a.webp", "https://s.example/api/files/a.webp"},
        {"files/a b?.webp", "https://s.example/api/files/a%20b%3F.webp"},
        {"files/../a.webp", std::nullopt},
        {"./a.webp", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        const auto got = StickerCatalogue::fileURL({"a", "webp", url}, base);
        // The fully encoded form is needed because the default `toString` shows %20 as a space,
        // which would hide whether the path was escaped.
        EXPECT_EQ(got ? std::optional(got->toString(QUrl::FullyEncoded).toStdString()) : std::nullopt,
                  expected)
            << url;
    }
}

TEST(StickerHttpTest, WaitsOnlyAfterBusyAnswersWithinBounds) {
    const auto wait = [](int status, std::optional<std::string> header) {
        StickerHttp::Response r;
        r.status = status;
        r.retryAfter = std::move(header);
        return StickerHttp::retryAfter(r);
    };
    EXPECT_EQ(wait(200, "3"), std::nullopt);
    EXPECT_EQ(wait(500, "3"), std::nullopt);
    // For 429 and 503 the header's seconds are held between 0.5 and 10, so 30 becomes 10 and -4
    // becomes 0.5.
    EXPECT_EQ(wait(429, "3"), 3.0);
    EXPECT_EQ(wait(503, "1.5"), 1.5);
    EXPECT_EQ(wait(429, "30"), 10.0);
    EXPECT_EQ(wait(429, "0"), 0.5);
    EXPECT_EQ(wait(429, "-4"), 0.5);
    EXPECT_EQ(wait(429, std::nullopt), 2.0);
    // HTTP also allows a date here; it does not read as a number of seconds, so the wait is the
    // same 2 seconds as without a header.
    EXPECT_EQ(wait(429, "Wed, 21 Oct 2015 07:28:00 GMT"), 2.0);
    // NaN fails every ordered comparison, so bounds checks alone might let it through; it has to
    // be treated as unreadable.
    EXPECT_EQ(wait(429, "nan"), 2.0);
}

TEST(StickerHttpTest, WithoutTheNetworkModuleSaysSo) {
    testing::ensureOffscreenGui("orvane_app_collage_tests");
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Declared after `empty`, so it is destroyed before the directory is removed.
    testing::NetworkModuleLookedForIn lookIn(empty.path().toStdString());
    ::testing::internal::CaptureStderr();
    StickerHttp http({});
    const auto got = http.fetch(QUrl("https://example.org/sticker.webp"), 1000);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(got);
    // The whole user-facing text is compared, so rewording the message means changing this line as
    // well.
    EXPECT_EQ(describe(got.error()), "Не скачалось: не загрузилась сетевая библиотека");
}

}  // namespace
}  // namespace orvane
