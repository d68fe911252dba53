/*
 * Runs sticker pack downloads end to end against local HTTP servers, then checks the resulting
 * rows, stored files, log lines and requests. A test scripts answers by request path, builds a
 * library through the fixture, hands it pack names or links, and usually pumps the event loop
 * until the rows have ended before it compares anything. Two routes are exercised: a catalogue
 * answering under "/v1/packs/", and Telegram's bot interface, reached with a token kept in a fake
 * keychain. Answers have to be scripted before the download that asks for them. A library replaced
 * within a test loses its rows, but its successor works on the same folder, keychain and servers.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/collage/bot_sticker_client.h"
#include "app/collage/collage_library.h"
#include "app/collage/sticker_replies.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/keychain/keychain.h"
#include "sticker_test_server.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::StickerTestServer;
using Answer = StickerTestServer::Answer;
using State = CollageLibrary::Download::State;

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// string, so a missing file shows up as a mismatch with the expected content rather than as an
// exception.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sorting makes the result comparable with a literal list, as directory order is unspecified.
// Opening with the error code turns a missing folder into an empty list, so expecting an empty
// list is met both by an empty folder and by one that was never made.
std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray bytes(qsizetype size, char fill) { return QByteArray(size, fill); }

// Members are built in the order they are declared and destroyed in reverse, and the fixture
// depends on that: the application comes first, and the library, which uses the ones between, goes
// first.
class StickerDownloadTest : public ::testing::Test {
protected:
    // A failed assertion here makes googletest skip the test body, so no test runs without a
    // folder or a listening server. The "Collage" folder is only named, not created: what appears
    // under it was written by the library or by the test itself.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.listening());
        root = fs::path(dir.path().toStdString()) / "Collage";
    }

    // The defaults are new for each environment while the keychain is the fixture's own. A setting
    // stored for one library is therefore gone for the next, whereas a token stays until a test
    // removes it.
    CollageLibrary::Environment environment(bool viaServer) {
        CollageLibrary::Environment e;
        e.root = root;
        e.defaults = std::make_shared<InMemoryDefaults>();
        e.keychain = keychain;
        e.botBase = server.base();
        // Left unset, the library has no catalogue from this source, and with a token in the
        // keychain it goes to the bot interface on the same test server.
        if (viaServer) e.stickersUrlVariable = server.base();
        e.http.connectTimeout = std::chrono::seconds(5);
        // Long enough for a starved server thread; a stalled answer still ends with it.
        e.http.transferTimeout = std::chrono::seconds(5);
        // Libraries built from any of these environments append to the one list, so a test that
        // uses two of them has to count the lines of both.
        e.announce = [this](const std::string& line) { lines.push_back(line); };
        return e;
    }

    // The new library is built before the old one is destroyed, so for a moment both exist. Rows
    // start empty again, but packs already on disk are found by the new library.
    void make(bool viaServer) { library = std::make_unique<CollageLibrary>(environment(viaServer)); }

    // With no rows the condition holds at once, so download() has to be called first. Ended covers
    // failure as well as success: callers still have to check the state or the failure text.
    bool allEnded() {
        return testing::runEventsUntil([&] {
            const auto& rows = library->downloads();
            return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.ended(); });
        });
    }

    // Rows are found by the pack name that was asked for, even when the input was a link or the
    // reply spelled the name differently. The result is a reference and not a copy, so it must not
    // be used after make() has replaced the library.
    const CollageLibrary::Download& row(const std::string& id) {
        const auto& rows = library->downloads();
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
        EXPECT_NE(found, rows.end()) << id;
        return *found;
    }

    // A set as the library lists it once its rescans have caught up with the folder: a scan
    // that began while a pack was still being written may have listed the set before.
    std::optional<CollageLibrary::Source> source(const std::string& id) {
        // The folder is scanned once, directly, and the library's own list is then awaited until
        // it equals that scan. This needs a folder that has stopped changing: call it when no
        // download is running.
        const std::vector<CollageLibrary::Source> settled = CollageLibrary::scan(root);
        // An ASSERT cannot be used in a function that returns a value, so after a timeout the
        // search goes on with the list as it stands, and the failure is already recorded.
        EXPECT_TRUE(testing::runEventsUntil([&] { return library->sources() == settled; }))
            << "the library's list did not catch up with the folder";
        for (const auto& s : library->sources())
            if (s.id == id) return s;
        return std::nullopt;
    }

    // The stickers are pasted in as ready JSON objects joined by commas, and an empty string gives
    // a valid pack without stickers. Nothing is escaped, so names must not contain quotes or
    // backslashes. For the name "slow" the title becomes "T slow".
    QByteArray pack(const std::string& name, const std::string& stickers) const {
        return QByteArray::fromStdString(R"({"name":")" + name + R"(","title":"T )" + name +
                                         R"(","stickers":[)" + stickers + "]}");
    }

    // The comma expression turns the call into an initialiser, which makes it run before the
    // server and the other members below are built. The value itself is of no interest.
    const bool application = (testing::ensureOffscreenGui("orvane_app_collage_tests"), true);
    QTemporaryDir dir;
    StickerTestServer server;
    fs::path root;
    // Shared with the libraries, so a test can add or remove the token while a library is alive
    // and see what its next run does.
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    std::vector<std::string> lines;
    // Declared last so that it is destroyed first: a download still running at the end of a test
    // finds its server, its folder and the list its callback writes to still in place.
    std::unique_ptr<CollageLibrary> library;
};

// Ten stickers go in, three come out. The first three show the address forms that are accepted,
// and each of the other seven breaks one rule, so a rule that stopped working would show as an
// extra request or an extra file.
TEST_F(StickerDownloadTest, CataloguePackLandsInTheLibraryAndSkipsWhatItMustNotFetch) {
    const std::string port = std::to_string(server.port());
    // The address of "a" is taken relative to the server's root and becomes "/files/a.webp". That
    // of "b" starts with two slashes, yet is read as a path and not as a host named "deep", with
    // doubled slashes folded to "/deep/b.tgs". "c" is absolute but names this very server, port
    // included. "WEBP" fails because formats are compared with their case, and "j" because of its
    // scheme.
    server.set("/v1/packs/cats", Answer::ok(QByteArray::fromStdString(
                                     R"({"name":"cats","title":"Коты","extra":1,"stickers":[)"
                                     R"({"id":"a","format":"webp","url":"files/a.webp"},)"
                                     R"({"id":"b","format":"tgs","url":"//deep//b.tgs"},)"
                                     R"({"id":"c","format":"webm","url":"http://127.0.0.1:)" +
                                     port +
                                     R"(/abs/c.webm"},)"
                                     R"({"id":"..","format":"webp","url":"files/up.webp"},)"
                                     R"({"id":"d.e","format":"webp","url":"files/de.webp"},)"
                                     R"({"id":"f","format":"webp","url":"http://example.com/f.webp"},)"
                                     R"({"id":"g","format":"png","url":"files/g.png"},)"
                                     R"({"id":"h","format":"WEBP","url":"files/h.webp"},)"
                                     R"({"id":"i","format":"webp","url":"files/../i.webp"},)"
                                     R"({"id":"j","format":"webp","url":"ftp://127.0.0.1/j.webp"})"
                                     "]}")));
    server.set("/files/a.webp", Answer::ok("AAA"));
    server.set("/deep/b.tgs", Answer::ok("BBB"));
    server.set("/abs/c.webm", Answer::ok("CCC"));
    make(true);

    // The spaces, the line break and the query around the name have to be dropped, as the row, the
    // folder and the request all use plain "cats".
    library->download("  https://t.me/addstickers/cats?x=1\n");
    ASSERT_TRUE(allEnded());

    // Unsafe ids, unknown formats, foreign http hosts and dot segments cost no request.
    EXPECT_EQ(server.log(),
              (std::vector<QByteArray>{"/v1/packs/cats", "/files/a.webp", "/deep/b.tgs", "/abs/c.webm"}));
    // Packs from the catalogue and from the bot share this "telegram" folder, with one subfolder
    // per pack.
    const fs::path folder = root / "telegram" / "cats";
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"a.webp", "b.tgs", "c.webm", "pack.json"}));
    EXPECT_EQ(readFile(folder / "c.webm"), "CCC");
    EXPECT_EQ(PackFile::decode(readFile(folder / "pack.json")), (PackFile{"cats", "Коты"}));
    // Skipped stickers count as done: 3 stored and 7 passed over make 10 of 10, and the pack
    // finishes without a failure text.
    EXPECT_EQ(row("cats"), (CollageLibrary::Download{"cats", "Коты", 10, 10, State::finished, {}}));
    EXPECT_EQ(lines, (std::vector<std::string>{"telegram: cats started", "telegram: cats done"}));
    EXPECT_EQ(source("telegram/cats"), (CollageLibrary::Source{"telegram/cats", "Коты", 3, 2}));

    // A second run asks only for the pack: every file is there.
    library->download("cats");
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(server.requests("/v1/packs/cats"), 2);
    // Four requests came from the first run and one from the second, for the pack alone. The row
    // count below stays at one because a repeated download replaces the pack's earlier row.
    EXPECT_EQ(server.log().size(), 5u);
    EXPECT_EQ(library->downloads().size(), 1u);
}

// The bot route takes three steps: getStickerSet lists the stickers, getFile turns a file id into
// a path, and the path is then fetched under "/file". The first sticker has both flags set and
// must be stored as ".webm". The third has a unique id that would lead out of the folder, so it is
// passed over.
TEST_F(StickerDownloadTest, BotPackRetriesAFileAfterItsWait) {
    const std::string token = "123:tok";
    // The service and account names here must match those the library looks up, otherwise the run
    // ends for want of a token before it sends anything.
    ASSERT_EQ(keychain->add("orvane.telegram-bot", "token", token), 0);
    const QByteArray bot = QByteArray::fromStdString("/bot" + token);
    server.set(
        bot + "/getStickerSet?name=dogs",
        Answer::ok(R"({"ok":true,"result":{"name":"dogs","title":"Dogs","stickers":[)"
                   R"({"file_id":"F1","file_unique_id":"U1","is_animated":true,"is_video":true},)"
                   R"({"file_id":"F2","file_unique_id":"U2","is_animated":true,"is_video":false},)"
                   R"({"file_id":"F3","file_unique_id":"../U3","is_animated":false,"is_video":false}]}})"));
    server.set(bot + "/getFile?file_id=F1",
               Answer::ok(R"({"ok":true,"result":{"file_path":"stickers/one.webm"}})"));
    server.set(bot + "/getFile?file_id=F2",
               Answer::ok(R"({"ok":true,"result":{"file_path":"stickers/two.tgs"}})"));
    // The first request for this path gets the 429 and the second gets the file, so the pack can
    // finish only if the library asks again.
    server.sequence("/file" + bot + "/stickers/one.webm",
                    {Answer::with(429, "slow down", "Retry-After: 0\r\n"), Answer::ok("ONE")});
    server.set("/file" + bot + "/stickers/two.tgs", Answer::ok("TWO"));
    make(false);

    // Started before download() so that the whole run is measured. The bound checked later, 450
    // ms, lies a little under the half second of waiting to leave room for a timer that fires
    // slightly early.
    QElapsedTimer timer;
    timer.start();
    library->download("https://t.me/addstickers/dogs");
    ASSERT_TRUE(allEnded());

    EXPECT_EQ(row("dogs"), (CollageLibrary::Download{"dogs", "Dogs", 3, 3, State::finished, {}}));
    // A wait of 0 is raised to half a second before the one retry.
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_EQ(server.requests("/file" + bot + "/stickers/one.webm"), 2);
    // The sticker that was passed over costs not even the request for its path, although it is
    // counted in the 3 of 3 above.
    EXPECT_EQ(server.requests(bot + "/getFile?file_id=F3"), 0);
    const fs::path folder = root / "telegram" / "dogs";
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"U1.webm", "U2.tgs", "pack.json"}));
    EXPECT_EQ(readFile(folder / "U1.webm"), "ONE");
    EXPECT_EQ(PackFile::decode(readFile(folder / "pack.json")), (PackFile{"dogs", "Dogs"}));
}

TEST_F(StickerDownloadTest, AFilePastTheCapStopsThePackWithNothingHalfWritten) {
    // 4 MiB is 4194304 bytes. The first file has exactly that size and the second one byte more,
    // so a comparison that is off by one in either direction fails the test.
    const qsizetype cap = 4 * 1024 * 1024;
    // With a length in the header the size is known before the body arrives; without one it
    // emerges only while the bytes are counted. Both ways have to end in the same row and the same
    // folder.
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "length told" : "length untold");
        const std::string name = told ? "told" : "untold";
        const QByteArray path = QByteArray::fromStdString("/" + name + "/");
        server.set(QByteArray::fromStdString("/v1/packs/" + name),
                   Answer::ok(pack(name, R"({"id":"fits","format":"webp","url":")" + name +
                                             R"(/fits"},{"id":"big","format":"webp","url":")" + name +
                                             R"(/big"},{"id":"never","format":"webp","url":")" + name +
                                             R"(/never"})")));
        Answer fits = Answer::ok(bytes(cap, 'f'));
        Answer big = Answer::ok(bytes(cap + 1, 'b'));
        // Both files get the same setting, so the round without a length also shows that a body of
        // exactly the cap is accepted by counting alone.
        fits.sendLength = big.sendLength = told;
        server.set(path + "fits", fits);
        server.set(path + "big", big);
        make(true);

        library->download(name);
        ASSERT_TRUE(allEnded());
        EXPECT_EQ(row(name).state, State::failed);
        EXPECT_EQ(row(name).failure, "Слишком большой файл стикера");
        // The file stored before the failure stays counted and stays on disk.
        EXPECT_EQ(row(name).done, 1);
        // Exactly the cap is stored; the file past it, its temporary file and "pack.json" are not.
        const fs::path folder = root / "telegram" / name;
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"fits.webp"}));
        EXPECT_EQ(fs::file_size(folder / "fits.webp"), static_cast<std::uintmax_t>(cap));
        // A file that is too large ends the pack instead of being skipped like a sticker with a
        // bad id, so the third sticker is not asked for.
        EXPECT_EQ(server.requests(path + "never"), 0);
        // The pack is listed by its folder's name until it is whole.
        EXPECT_EQ(source("telegram/" + name), (CollageLibrary::Source{"telegram/" + name, name, 1, 0}));
    }
}

// Failures at the first request, before a sticker is known. Each case is a pack of its own, and
// its name serves as the request path, the row's id and the label in a failed check.
TEST_F(StickerDownloadTest, RefusalsOfTheServerLeaveNothing) {
    struct Case {
        std::string name;
        Answer answer;
        std::string failure;
    };
    // The "error" field decides before the status does: "not_found" gives the same sentence with
    // 404 and with 200. An unfamiliar code hands on the server's own message as it came, tags
    // included. A body that is not JSON leaves just the status to report. The last two replies
    // parse, but carry pack names that must not become folder names.
    const std::vector<Case> cases = {
        {"gone", Answer::with(404, R"({"error":"not_found"})"), "Такого стикерпака нет — проверьте ссылку"},
        {"gone200", Answer::ok(R"({"error":"not_found","message":"x"})"),
         "Такого стикерпака нет — проверьте ссылку"},
        {"busy", Answer::with(429, R"({"error":"rate_limited"})"),
         "Сервер стикеров занят — попробуйте через минуту"},
        {"huge", Answer::with(413, R"({"error":"too_big"})"), "Пак слишком большой для сервера"},
        {"other", Answer::with(400, R"({"error":"odd","message":"<b>Нет</b>"})"), "<b>Нет</b>"},
        {"html", Answer::with(500, "<html>oops</html>"),
         "Сервер стикеров ответил ошибкой (HTTP 500) — попробуйте позже"},
        {"junk", Answer::ok("not json"), "Сервер стикеров ответил ошибкой (HTTP 200) — попробуйте позже"},
        {"escape", Answer::ok(R"({"name":"../x","title":"X","stickers":[]})"),
         "Сервер стикеров ответил непонятно — попробуйте позже"},
        {"dotted", Answer::ok(R"({"name":"a.b","title":"X","stickers":[]})"),
         "Сервер стикеров ответил непонятно — попробуйте позже"},
    };
    for (const auto& c : cases) server.set(QByteArray::fromStdString("/v1/packs/" + c.name), c.answer);
    make(true);
    // Nine packs are handed over before the event loop runs. The library takes them from its queue
    // by itself, so a single wait covers the lot.
    for (const auto& c : cases) library->download(c.name);
    ASSERT_TRUE(allEnded());
    for (const auto& c : cases) {
        EXPECT_EQ(row(c.name).state, State::failed) << c.name;
        EXPECT_EQ(row(c.name).failure, c.failure) << c.name;
    }
    // Not even the parent folder exists, which shows that a pack's folder is made only after its
    // reply has been accepted.
    EXPECT_FALSE(fs::exists(root / "telegram"));
    // Where "../x" would lead when joined to the "telegram" folder.
    EXPECT_FALSE(fs::exists(root / "x"));
}

// Provokes failures at the different stages of a bot download and gathers the text that came out
// on the way: log lines, row failures, the library's message, both output streams and Qt's own
// messages. The token is part of the request addresses, so a text that quoted an address would
// give it away.
TEST_F(StickerDownloadTest, TheTokenShowsInNoLogLineAndNoErrorText) {
    const std::string token = "4242:SECRET_tok-en";
    ASSERT_EQ(keychain->add("orvane.telegram-bot", "token", token), 0);
    const QByteArray bot = QByteArray::fromStdString("/bot" + token);
    const auto set = [&](const std::string& name, Answer answer) {
        server.set(bot + "/getStickerSet?name=" + QByteArray::fromStdString(name), std::move(answer));
    };
    // The pack's name doubles as the file id, which gives each pack its own getFile address. The
    // unique id can be "u" throughout, since the stored files lie in separate folders.
    const auto oneSticker = [&](const std::string& name, const std::string& file) {
        set(name, Answer::ok(QByteArray::fromStdString(
                      R"({"ok":true,"result":{"name":")" + name +
                      R"(","title":"T","stickers":[)"
                      R"({"file_id":")" +
                      name + R"(","file_unique_id":"u","is_animated":false,"is_video":false}]}})")));
        server.set(
            bot + "/getFile?file_id=" + QByteArray::fromStdString(name),
            Answer::ok(QByteArray::fromStdString(R"({"ok":true,"result":{"file_path":")" + file + R"("}})")));
    };
    // Holds the expected sentence for each pack and also drives the downloads: a pack scripted
    // above without an entry here would not be requested at all. A map iterates by key, so packs
    // are queued alphabetically and not in the order they are scripted.
    std::map<std::string, std::string> expected;
    set("unauth", Answer::with(401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})"));
    expected["unauth"] = "Telegram не принял токен — проверьте его в @BotFather";
    set("echo", Answer::with(400, QByteArray::fromStdString(R"({"ok":false,"description":"Bad: /bot)" +
                                                            token + R"(/x"})")));
    expected["echo"] = "Telegram ответил ошибкой (HTTP 400) — попробуйте позже";
    set("nodesc", Answer::ok(R"({"ok":true,"result":null})"));
    expected["nodesc"] = "Telegram ответил непонятно — попробуйте позже";
    set("invalid", Answer::with(400, R"({"ok":false,"description":"Bad Request: STICKERSET_INVALID"})"));
    expected["invalid"] = "Такого стикерпака нет — проверьте ссылку";
    set("garbage", Answer::ok("<html>" + QByteArray::fromStdString(token) + "</html>"));
    expected["garbage"] = "Не скачалось: ответ сервера не читается";
    // The answer stops part of the way through its JSON, so nothing but the transfer timeout of
    // five seconds set in environment() can end it. This pack accounts for much of the test's
    // running time.
    Answer stall = Answer::ok(R"({"ok":true,"result":{"name":"stall")");
    stall.stallAfter = 5;
    set("stall", stall);
    expected["stall"] = "Не скачалось: сервер не ответил вовремя";
    oneSticker("nofile", "f/nofile.webp");
    server.set("/file" + bot + "/f/nofile.webp", Answer::with(500, "oops"));
    expected["nofile"] = "Не отдался файл стикера (HTTP 500) — попробуйте ещё раз";
    oneSticker("twice", "f/twice.webp");
    // The same answer is given to every request for the file, so the retry after the wait meets
    // 429 again and the pack fails.
    server.set("/file" + bot + "/f/twice.webp", Answer::with(429, "", "Retry-After: 0\r\n"));
    expected["twice"] = "Не отдался файл стикера (HTTP 429) — попробуйте ещё раз";
    oneSticker("large", "f/large.webp");
    server.set("/file" + bot + "/f/large.webp", Answer::ok(bytes(4 * 1024 * 1024 + 1, 'x')));
    expected["large"] = "Слишком большой файл стикера";
    oneSticker("empty", "f/empty.webp");
    // A successful status with no bytes is treated as a refusal, which is why the sentence quotes
    // HTTP 200.
    server.set("/file" + bot + "/f/empty.webp", Answer::ok(""));
    expected["empty"] = "Не отдался файл стикера (HTTP 200) — попробуйте ещё раз";

    std::vector<std::string> qtMessages;
    // Qt takes a plain function pointer as its handler, and a lambda converts to one only if it
    // captures nothing. Static variables can be used without a capture. The mutex is there because
    // messages may arrive from other threads.
    static std::vector<std::string>* sink = nullptr;
    static std::mutex sinkMutex;
    sink = &qtMessages;
    // The handler in place before is kept and put back after the runs, so that later tests print
    // as usual.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            std::lock_guard lock(sinkMutex);
            if (sink) sink->push_back(m.toStdString());
        });
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();

    // Built only now, with the handler and both captures active, so that text printed while the
    // library is constructed is searched too.
    make(false);
    for (const auto& [name, text] : expected) library->download(name);
    ASSERT_TRUE(allEnded());
    // A bot interface that cannot be reached at all.
    auto unreachable = environment(false);
    // Nothing is expected to listen on this port, so the connection is refused. A library of its
    // own is needed because the bot's address is fixed when the library is built; its log lines
    // still land in the shared list.
    unreachable.botBase = "http://127.0.0.1:1";
    CollageLibrary closed(unreachable);
    closed.download("refused");
    ASSERT_TRUE(testing::runEventsUntil([&] { return closed.downloads().front().ended(); }));

    // Capturing ends before the row comparisons start, so that their failure reports reach the
    // real output and do not end up among the texts being searched.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    qInstallMessageHandler(previous);
    {
        // A thread may still be inside the handler after it was replaced. Clearing the pointer
        // under the lock keeps such a late message from reaching the local vector once the test
        // has returned.
        std::lock_guard lock(sinkMutex);
        sink = nullptr;
    }

    for (const auto& [name, text] : expected) EXPECT_EQ(row(name).failure, text) << name;
    EXPECT_EQ(closed.downloads().front().failure, "Не скачалось: сервер отказал в соединении");
    std::vector<std::string> shown = lines;
    for (const auto& r : library->downloads()) shown.push_back(r.failure);
    shown.push_back(closed.downloads().front().failure);
    shown.push_back(library->message().value_or(""));
    shown.push_back(out);
    shown.push_back(err);
    shown.insert(shown.end(), qtMessages.begin(), qtMessages.end());
    for (const auto& text : shown) {
        EXPECT_EQ(text.find(token), std::string::npos) << text;
        // The secret half is searched for separately, since a text could lose the numeric id and
        // still show the part that matters.
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
    // Two lines per pack, one at the start and one at the end: ten packs give 20, and the pack of
    // the unreachable library adds 2, making 22. The exact count shows that the search above had
    // lines to look at.
    EXPECT_EQ(lines.size(), 2 * expected.size() + 2);
    EXPECT_FALSE(fs::exists(root / "telegram" / "invalid"));
}

// Code points of a UTF-8 text.
std::size_t characters(const std::string& text) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx, so counting the
    // others counts characters. "ж" has two bytes and "…" three, and each counts as 1.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Pack titles and server messages of hundreds of thousands of characters (behind a bidi mark,
// too) held the window for seconds or got it ended: the library hands on no more than a label
// can show, cut with "…", whether the title comes from the server or from the pack's file.
TEST_F(StickerDownloadTest, HostileTitlesAndMessagesReachTheLibraryCut) {
    struct Case {
        std::string pack;
        std::string title;
    };
    std::string cyrillic;
    // 200,000 letters of two bytes each make 400,000 bytes, so a cut made by bytes instead of
    // characters would give a different length or split a letter.
    for (int i = 0; i < 200'000; ++i) cyrillic += "ж";
    const std::vector<Case> cases = {
        {"long", std::string(50'000, 'a')},
        {"cyrillic", cyrillic},
        {"bidi", "\u200f" + std::string(500'000, 'w')},
    };
    for (const Case& c : cases)
        server.set(QByteArray::fromStdString("/v1/packs/" + c.pack),
                   Answer::ok(QByteArray::fromStdString(
                       R"({"name":")" + c.pack + R"(","title":")" + c.title +
                       R"(","stickers":[{"id":"a","format":"webp","url":"files/a.webp"}]})")));
    // One answer serves the three long packs, because their sticker addresses are the same
    // relative path.
    server.set("/files/a.webp", Answer::ok("AAA"));
    // NUL, an override and BEL reach neither the row nor the pack's file.
    server.set("/v1/packs/controls",
               Answer::ok(R"({"name":"controls","title":"a\u0000b\u202e\u0007","stickers":[]})"));
    // The override character stands first, where it would turn the direction of the whole sentence
    // shown to the user.
    const std::string message = "\u202e" + std::string(300'000, 'm');
    server.set(
        "/v1/packs/refused",
        Answer::with(400, QByteArray::fromStdString(R"({"error":"odd","message":")" + message + R"("})")));
    make(true);
    for (const Case& c : cases) library->download(c.pack);
    library->download("refused");
    library->download("controls");
    ASSERT_TRUE(allEnded());
    // The title arrives with "a" and "b" separated by a NUL and followed by two more control
    // characters. Only the letters remain, and as the title is far below the limit no "…" is
    // added.
    EXPECT_EQ(row("controls").title, "ab");
    // Compared byte for byte, so this also pins the file's compact form, the order of its two
    // fields and the absence of a final line break.
    EXPECT_EQ(readFile(root / "telegram" / "controls" / "pack.json"), R"({"name":"controls","title":"ab"})");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.pack);
        const CollageLibrary::Download& shown = row(c.pack);
        EXPECT_EQ(shown.state, State::finished);
        // The limit counts characters of the title itself, and the "…" comes on top, hence the
        // added 1.
        EXPECT_EQ(characters(shown.title), CollageLibrary::shownTitleLength + 1);
        EXPECT_TRUE(shown.title.ends_with("…"));
        // Without the three bytes of its "…", the shown title must be an exact beginning of the
        // one sent. That rules out a split letter, and for the "bidi" pack it means that the
        // leading mark is kept, unlike the override dropped from other texts here.
        EXPECT_TRUE(c.title.starts_with(shown.title.substr(0, shown.title.size() - std::string("…").size())));
        // The pack's file keeps the whole title; the set's title read back from it is cut too.
        const auto set = source("telegram/" + c.pack);
        ASSERT_TRUE(set.has_value());
        EXPECT_LE(characters(set->title), CollageLibrary::shownTitleLength + 1);
    }
    EXPECT_EQ(source("telegram/long")->title, std::string(CollageLibrary::shownTitleLength, 'a') + "…");
    const std::string& failure = row("refused").failure;
    // Failure texts have a limit of their own, separate from the one for titles, with the same
    // single "…" after it.
    EXPECT_EQ(characters(failure), CollageLibrary::shownFailureLength + 1);
    // The override the message began with is dropped.
    EXPECT_TRUE(failure.starts_with("mmm"));
}

// A bot server whose error text repeats the request it got, or the token itself, in the
// spellings servers and pages use: as received, decoded, percent-encoded in either case (all of
// it or only the ":"), encoded twice, inside another address's query, the secret half alone, the
// id and the secret apart, the ":" as "&#58;" or full-width, zero-width spaces between its
// characters, base64. The user's sentence is built from the status alone: none of it shows.
TEST_F(StickerDownloadTest, AServerEchoingTheTokenShowsItInNoSpelling) {
    const std::string token = "4242:SECRET_tok-en";
    ASSERT_EQ(keychain->add("orvane.telegram-bot", "token", token), 0);
    const QByteArray raw = QByteArray::fromStdString(token);
    // Percent-encodes whatever is not a letter, a digit or one of "-._~", so ":" becomes "%3A" and
    // "/" becomes "%2F". Applied a second time, "%3A" becomes "%253A".
    const auto encoded = [](const QByteArray& text) {
        return QUrl::toPercentEncoding(QString::fromLatin1(text));
    };
    using Spell = std::function<QByteArray(const QByteArray& target)>;
    // Some entries respell the request address that came in, others ignore it and write out the
    // token's parts. In "everyByte" the separator goes only between the hex pairs, so the first
    // "%" is put in front by hand: "/b" gives "2f%62" and then "%2F%62".
    const std::vector<std::pair<std::string, Spell>> spellings = {
        {"raw", [](const QByteArray& t) { return t; }},
        {"colonUpper", [](QByteArray t) { return t.replace(":", "%3A"); }},
        {"colonLower", [](QByteArray t) { return t.replace(":", "%3a"); }},
        {"allUpper", [&](const QByteArray& t) { return encoded(t); }},
        {"everyByte", [](const QByteArray& t) { return "%" + t.toHex('%').toUpper(); }},
        {"twice", [&](const QByteArray& t) { return encoded(encoded(t)); }},
        {"query",
         [&](const QByteArray& t) { return "https://api.example/login?next=" + encoded(t) + "&x=1"; }},
        {"secretHalf", [](const QByteArray&) { return QByteArray("secret SECRET_tok-en refused"); }},
        {"apart", [](const QByteArray&) { return QByteArray("bot 4242, key SECRET_tok-en"); }},
        {"entity", [](const QByteArray&) { return QByteArray("4242&#58;SECRET_tok-en"); }},
        {"fullWidth", [](const QByteArray&) { return QByteArray("4242\uff1aSECRET_tok-en"); }},
        {"zeroWidth",
         [&](const QByteArray&) {
             // The separator follows the last character as well, and no two characters of the
             // token remain adjacent, so a plain search for the token would not find it in this
             // text.
             QByteArray out;
             for (const char c : raw) out += QByteArray(1, c) + "\u200b";
             return out;
         }},
        {"base64", [&](const QByteArray&) { return raw.toBase64(); }},
    };
    const QByteArray bot = QByteArray::fromStdString("/bot" + token);
    for (const auto& [name, spell] : spellings) {
        // The status is fixed at 400 while the body is composed for each request from the address
        // the server received, which is how the token gets into the reply.
        Answer echo = Answer::with(400, {});
        echo.echo = [spell](const QByteArray& target) {
            return R"({"ok":false,"error_code":400,"description":"Bad Request: )" + spell(target) +
                   R"( failed"})";
        };
        server.set(bot + "/getStickerSet?name=" + QByteArray::fromStdString(name), echo);
    }

    make(false);
    for (const auto& [name, spell] : spellings) library->download(name);
    ASSERT_TRUE(allEnded());
    for (const auto& [name, spell] : spellings) {
        const std::string& failure = row(name).failure;
        EXPECT_EQ(failure, "Telegram ответил ошибкой (HTTP 400) — попробуйте позже") << name;
        // Follows from the exact comparison above, but names the reason for the test if the
        // sentence is ever reworded.
        EXPECT_EQ(failure.find("4242"), std::string::npos) << name;
        EXPECT_EQ(library->message().value_or("").find("SECRET"), std::string::npos) << name;
    }
    // What the library still cuts from texts of its own making.
    EXPECT_EQ(BotStickerClient::redact("a%4242:SECRET_tok-en%2", token), "a%•••%2");
}

// A redirect is followed only on the host, scheme and port that were asked: a second host
// (127.0.0.2, same port) and a second port on the same address never see a request.
TEST_F(StickerDownloadTest, RedirectsStayOnTheHostThatWasAsked) {
    // Takes the main server's port on another loopback address, so that the two differ in the host
    // alone. The other server below differs in the port alone. Together they show that both parts
    // are compared.
    StickerTestServer elsewhere("127.0.0.2", server.port());
    StickerTestServer otherPort;
    ASSERT_TRUE(elsewhere.listening());
    ASSERT_TRUE(otherPort.listening());
    const QByteArray here = QByteArray::fromStdString(server.base());
    const QByteArray away = QByteArray::fromStdString(elsewhere.base());
    const auto moved = [](const QByteArray& to) { return Answer::with(302, "", "Location: " + to + "\r\n"); };

    // Same host: a relative and an absolute redirect are both followed.
    server.set("/v1/packs/moved", moved("/v1/packs/moved-here"));
    // The reply says "moved" and not "moved-here": the name is checked against the pack that was
    // asked for, wherever the redirect led.
    server.set("/v1/packs/moved-here",
               Answer::ok(pack("moved", R"({"id":"a","format":"webp","url":"f/a"})")));
    server.set("/f/a", Answer::with(301, "", "Location: " + here + "/real/a\r\n"));
    server.set("/real/a", Answer::ok("AAA"));
    // A pack whose reply moves to another host, and sticker files that do.
    server.set("/v1/packs/away", moved(away + "/v1/packs/away"));
    // The other servers hold good answers on purpose. A redirect that was followed would then
    // succeed and appear in their logs, instead of failing for some unrelated reason.
    elsewhere.set("/v1/packs/away", Answer::ok(pack("away", "")));
    struct Case {
        const char* name;
        QByteArray location;
    };
    // Each target changes one part of the address. The "name" case leads to this machine under
    // another spelling and is refused too, so hosts are compared as written and not by what they
    // resolve to.
    const std::vector<Case> cases{
        {"host", away + "/f/x"},
        {"port", QByteArray::fromStdString(otherPort.base()) + "/f/x"},
        {"name", "http://localhost:" + QByteArray::number(server.port()) + "/f/x"},
        {"scheme", "https://127.0.0.1:" + QByteArray::number(server.port()) + "/f/x"},
    };
    for (const Case& c : cases) {
        server.set(QByteArray("/v1/packs/") + c.name,
                   Answer::ok(pack(
                       c.name, std::string(R"({"id":"x","format":"webp","url":"f/)") + c.name + R"("})")));
        server.set(QByteArray("/f/") + c.name, moved(c.location));
    }
    elsewhere.set("/f/x", Answer::ok("XXX"));
    otherPort.set("/f/x", Answer::ok("XXX"));
    make(true);

    library->download("moved");
    library->download("away");
    for (const Case& c : cases) library->download(c.name);
    ASSERT_TRUE(allEnded());

    EXPECT_EQ(row("moved").state, State::finished);
    EXPECT_EQ(readFile(root / "telegram" / "moved" / "a.webp"), "AAA");
    // A redirect refused while the pack is being fetched gives the general sentence about an
    // unavailable server. Refused for a sticker file, it gives the more exact one checked below.
    EXPECT_EQ(row("away").failure, "Сервер стикеров недоступен — проверьте интернет");
    for (const Case& c : cases) {
        EXPECT_EQ(row(c.name).failure, "Не скачалось: сервер перенаправил запрос не туда") << c.name;
        EXPECT_FALSE(fs::exists(root / "telegram" / c.name / "x.webp")) << c.name;
    }
    // Both logs must be empty, as a failed row alone would not prove that nothing was sent before
    // the refusal.
    EXPECT_TRUE(elsewhere.log().empty());
    EXPECT_TRUE(otherPort.log().empty());

    // The bot's file address carries the token: it never reaches another host.
    const std::string token = "77:tok";
    ASSERT_EQ(keychain->add("orvane.telegram-bot", "token", token), 0);
    const QByteArray bot = QByteArray::fromStdString("/bot" + token);
    server.set(bot + "/getStickerSet?name=botaway",
               Answer::ok(R"({"ok":true,"result":{"name":"botaway","title":"B","stickers":[)"
                          R"({"file_id":"F","file_unique_id":"u","is_animated":false,"is_video":false}]}})"));
    server.set(bot + "/getFile?file_id=F", Answer::ok(R"({"ok":true,"result":{"file_path":"s/u.webp"}})"));
    // The redirect repeats the whole path, token included, so following it would hand the token to
    // the second server.
    server.set("/file" + bot + "/s/u.webp", moved(away + "/file" + bot + "/s/u.webp"));
    make(false);
    library->download("botaway");
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(row("botaway").failure, "Не скачалось: сервер перенаправил запрос не туда");
    EXPECT_TRUE(elsewhere.log().empty());
}

TEST_F(StickerDownloadTest, BotRepliesCannotLeaveTheFileFolderAndIdsGoOutWhole) {
    const std::string token = "88:tok";
    ASSERT_EQ(keychain->add("orvane.telegram-bot", "token", token), 0);
    const QByteArray bot = QByteArray::fromStdString("/bot" + token);
    // Each pack has one sticker whose id is the pack's name, and a reply giving `path`.
    const auto onePack = [&](const std::string& name, const std::string& id, const std::string& path) {
        // The id and the path are written with dump(), which adds the quotes and escapes
        // backslashes, as some of the values below would otherwise break the JSON.
        server.set(bot + "/getStickerSet?name=" + QByteArray::fromStdString(name),
                   Answer::ok(QByteArray::fromStdString(
                       R"({"ok":true,"result":{"name":")" + name +
                       R"(","title":"T","stickers":[{"file_id":)" + nlohmann::json(id).dump() +
                       R"(,"file_unique_id":"u","is_animated":false,"is_video":false}]}})")));
        // Requests are matched in the form in which they arrive, so the id has to be
        // percent-encoded here just as the library is expected to send it.
        server.set(bot + "/getFile?file_id=" + QUrl::toPercentEncoding(QString::fromStdString(id)),
                   Answer::ok(QByteArray::fromStdString(R"({"ok":true,"result":{"file_path":)" +
                                                        nlohmann::json(path).dump() + "}}")));
    };
    // Contains the characters that separate the parts of an address, a space, and text that looks
    // already encoded. Its "%25" has to go out as "%2525": sent unchanged, it would be read back
    // as a plain "%".
    const std::string oddId = "a&b=c+d#e/f?g h%25";
    onePack("good", oddId, "stickers/file_1.webp");
    server.set("/file" + bot + "/stickers/file_1.webp", Answer::ok("GOOD"));
    // Paths that must be refused before a file request is made: dot segments, plain and
    // percent-encoded in either case, backslashes, a leading or doubled slash, an empty path, a
    // query, a fragment and a whole address. The encoded ones matter because a server may decode
    // them after the check.
    const std::vector<std::string> climbing{
        "../u.webp",
        "stickers/../../u.webp",
        "/etc/u.webp",
        "%2e%2e/u.webp",
        "stickers/%2E%2E/u.webp",
        "stickers\\..\\u.webp",
        "stickers//u.webp",
        ".",
        "",
        "stickers/u.webp?x=1",
        "stickers/u.webp#x",
        "http://127.0.0.2/u.webp",
    };
    for (std::size_t i = 0; i < climbing.size(); ++i)
        onePack("bad" + std::to_string(i), "bad" + std::to_string(i), climbing[i]);
    make(false);

    library->download("good");
    for (std::size_t i = 0; i < climbing.size(); ++i) library->download("bad" + std::to_string(i));
    ASSERT_TRUE(allEnded());

    EXPECT_EQ(row("good").state, State::finished) << row("good").failure;
    EXPECT_EQ(readFile(root / "telegram" / "good" / "u.webp"), "GOOD");
    for (std::size_t i = 0; i < climbing.size(); ++i)
        EXPECT_EQ(row("bad" + std::to_string(i)).failure, "Telegram ответил непонятно — попробуйте позже")
            << climbing[i];
    // The id went out as one query value, nothing of it taken for a separator: the server reads it
    // back exactly, and no file but the good one was asked for.
    std::vector<QByteArray> files;
    // Counts the getFile requests whose id decodes to exactly the odd one. One is expected: none
    // would mean that the id was altered on the way, more than one that it was asked for again.
    int odd = 0;
    const QByteArray getFile = bot + "/getFile?file_id=";
    for (const QByteArray& target : server.log()) {
        if (target.startsWith(getFile)) {
            const QByteArray value = target.mid(getFile.size());
            odd += QByteArray::fromPercentEncoding(value).toStdString() == oddId;
            // Letters, digits, the four unreserved signs and the "%" of an escape are allowed. A
            // bare "&", "+" or "#" would have cut or changed the value on its way.
            for (const char c : value)
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("%-._~", c))
                    << value.data();
        }
        // The getFile calls start with "/bot", so this prefix picks out just the downloads of
        // files.
        if (target.startsWith("/file")) files.push_back(target);
    }
    EXPECT_EQ(odd, 1);
    EXPECT_EQ(files, (std::vector<QByteArray>{"/file" + bot + "/stickers/file_1.webp"}));
}

// Both clients can answer for the same pack "p", and the title tells which of them did. The choice
// is made per run, from the variable, the stored server address and the token.
TEST_F(StickerDownloadTest, EachRunChoosesItsClientByServerAndToken) {
    const std::string token = "5:t";
    const QByteArray botSet = "/bot5:t/getStickerSet?name=p";
    server.set(botSet, Answer::ok(R"({"ok":true,"result":{"name":"p","title":"Bot","stickers":[]}})"));
    server.set("/v1/packs/p", Answer::ok(R"({"name":"p","title":"Server","stickers":[]})"));
    // The inputs of the choice: the address in the variable, whether an address is stored in the
    // defaults, and whether there is a token.
    struct Case {
        const char* what;
        std::optional<std::string> variable;
        bool stored;
        bool hasToken;
        std::string title;  // which client answered
    };
    // A usable address in the variable wins over the token, and the token wins over a stored
    // address, which is used only without a token. "nonsense" counts as no variable at all, so
    // that round ends with the bot just like the first one.
    const std::vector<Case> cases = {
        {"stored server and token", std::nullopt, true, true, "Bot"},
        {"variable server and token", server.base(), false, true, "Server"},
        {"unusable variable", "nonsense", true, true, "Bot"},
        {"stored server only", std::nullopt, true, false, "Server"},
        {"token only", std::nullopt, false, true, "Bot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The keychain outlives the rounds, so the token of the round before has to go first, or
        // the round without a token would find one.
        keychain->remove("orvane.telegram-bot", "token");
        if (c.hasToken) keychain->add("orvane.telegram-bot", "token", token);
        auto e = environment(false);
        e.stickersUrlVariable = c.variable;
        // The defaults belong to this round's environment alone, so an address stored here does
        // not reach the next round.
        if (c.stored) e.defaults->set("collageStickerService", server.base());
        library = std::make_unique<CollageLibrary>(e);
        library->download("p");
        ASSERT_TRUE(allEnded());
        EXPECT_EQ(row("p").state, State::finished);
        EXPECT_EQ(row("p").title, c.title);
    }

    // The token went away while the row waited.
    keychain->add("orvane.telegram-bot", "token", token);
    library = std::make_unique<CollageLibrary>(environment(false));
    // Removed after the library was built and before the download is asked for. The run must find
    // neither source, which shows that the token is looked up for the run and not remembered from
    // the start.
    keychain->remove("orvane.telegram-bot", "token");
    library->download("p");
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(row("p").failure, "Нет ни сервера стикеров, ни токена бота");
}

TEST_F(StickerDownloadTest, ClosingTheLibraryStopsARunningDownloadAtOnce) {
    Answer stall = Answer::ok(pack("slow", ""));
    // The server stops part of the way through the pack's reply, which keeps the download running
    // until something else ends it.
    stall.stallAfter = 3;
    server.set("/v1/packs/slow", stall);
    auto e = environment(true);
    // Far longer than the two seconds allowed below, so a quick end can only come from closing the
    // library and not from the timeout.
    e.http.transferTimeout = std::chrono::seconds(60);
    library = std::make_unique<CollageLibrary>(e);
    library->download("slow");
    // Waits until the server has seen the request. Closing earlier might only discard a queued
    // row, which would not test a transfer under way.
    ASSERT_TRUE(testing::runEventsUntil([&] { return server.requests("/v1/packs/slow") == 1; }));

    QElapsedTimer timer;
    timer.start();
    library.reset();
    // A destructor that waited for the reply would take up to a minute. No folder may exist
    // afterwards, as no reply was ever complete.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(fs::exists(root / "telegram"));
}

TEST_F(StickerDownloadTest, TheQueueRunsTwoPacksAtOnceInListOrder) {
    for (const char* name : {"one", "two", "three"})
        server.set(QByteArray("/v1/packs/") + name, Answer::ok(pack(name, "")));
    make(true);

    // The three calls use a bare name, a link without a scheme and a link with the name in its
    // "set" value. The states below show that each is reduced to the pack's name.
    library->download("one");
    library->download("t.me/addstickers/two");
    library->download("https://t.me/addstickers/x?set=three");
    library->download("two");  // already waiting: dropped quietly
    const auto states = [&] {
        std::vector<std::pair<std::string, State>> s;
        for (const auto& r : library->downloads()) s.emplace_back(r.id, r.state);
        return s;
    };
    // Compared before the event loop has run, so two packs are started within the calls to
    // download() themselves and the third waits for a free place.
    EXPECT_EQ(states(),
              (std::vector<std::pair<std::string, State>>{
                  {"one", State::downloading}, {"two", State::downloading}, {"three", State::queued}}));
    EXPECT_EQ(library->message(), std::nullopt);

    ASSERT_TRUE(allEnded());
    EXPECT_EQ(row("three").state, State::finished);
    // An empty pack still gets its folder and "pack.json".
    EXPECT_EQ(folderEntries(root / "telegram" / "three"), (std::vector<std::string>{"pack.json"}));

    // Asking again for a pack that has ended removes its old row and adds a new one at the end, so
    // "one" moves behind "three" and starts at once, as nothing else is running.
    library->download("one");
    EXPECT_EQ(states(),
              (std::vector<std::pair<std::string, State>>{
                  {"two", State::finished}, {"three", State::finished}, {"one", State::downloading}}));
    // Rows that have ended go, while the one still downloading stays in the list.
    library->clearFinished();
    EXPECT_EQ(states(), (std::vector<std::pair<std::string, State>>{{"one", State::downloading}}));
    ASSERT_TRUE(allEnded());

    library->download("not a link!");
    EXPECT_EQ(library->message(), "Это не ссылка на стикерпак: нужна вида t.me/addstickers/имя");
    // Text that is no link sets the message and adds no row: the one counted here is "one", left
    // over from its second run.
    EXPECT_EQ(library->downloads().size(), 1u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "telegram: one started"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "telegram: one done"), 2);
}

// Compresses in a single call, which needs an output buffer large enough for the worst case from
// the start.
QByteArray gzipped(const QByteArray& plain) {
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own format.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives an upper limit for this input, so one deflate call with Z_FINISH can
    // complete the stream without a loop.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(plain.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // total_out is what was really written, usually far less than the bound. Without the cut, the
    // spare zero bytes would be sent as part of the file.
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

// Packs of one sticker "s.webp" whose file is `file`: "cNAME" through the catalogue, "bNAME"
// through the bot.
void onePack(StickerTestServer& server, const QByteArray& bot, const std::string& name, const Answer& file) {
    const QByteArray n = QByteArray::fromStdString(name);
    server.set("/v1/packs/c" + n, Answer::ok(R"({"name":"c)" + n +
                                             R"(","title":"T","stickers":[)"
                                             R"({"id":"s","format":"webp","url":"c/)" +
                                             n + R"("}]})"));
    // The same answer is scripted here and on the bot's file path, so a case is tried on both
    // clients under equal conditions.
    server.set("/c/" + n, file);
    // The unique id "s" makes the bot's copy land as "s.webp", like the catalogue's, so one check
    // fits both.
    server.set(bot + "/getStickerSet?name=b" + n,
               Answer::ok(R"({"ok":true,"result":{"name":"b)" + n +
                          R"(","title":"T","stickers":[)"
                          R"({"file_id":")" +
                          n + R"(","file_unique_id":"s","is_animated":false,"is_video":false}]}})"));
    server.set(bot + "/getFile?file_id=" + n,
               Answer::ok(R"({"ok":true,"result":{"file_path":"s/)" + n + R"(.webp"}})"));
    server.set("/file" + bot + "/s/" + n + ".webp", file);
}

// A transfer that did not finish is no sticker, on either client: nothing is stored, the row
// fails with what happened, and the next run fetches the file again.
TEST_F(StickerDownloadTest, AnUnfinishedFileIsNotStoredAndTheNextRunFetchesIt) {
    const std::string token = "31:tok";
    ASSERT_EQ(keychain->add("orvane.telegram-bot", "token", token), 0);
    const QByteArray bot = QByteArray::fromStdString("/bot" + token);
    // A WebP's RIFF framing tells its size: 1026 after the first 8 bytes.
    const QByteArray webp = QByteArray("RIFF\x02\x04\0\0WEBP", 12) + QByteArray(1022, 'w');
    // The length agrees with the file: 12 bytes of header and 1022 of filling make 1034, the same
    // as 1026 plus the 8 bytes before it. Little-endian, 02 04 is 2 + 4 * 256 = 1026.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 1034\r\n\r\n";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // A WebM's Segment of 64 bytes, and one of unknown size whose first element tells 16.
    const QByteArray webm = QByteArray("\x1a\x45\xdf\xa3\x80\x18\x53\x80\x67\xc0", 10) + QByteArray(64, '\0');
    // The size byte 0x90 is the marker bit 0x80 plus 16, but just four bytes follow it. As the
    // Segment's own size is unknown, this inner element is the one sign that something is missing.
    const QByteArray liveWebm = QByteArray("\x1a\x45\xdf\xa3\x80\x18\x53\x80\x67\xff\xec\x90", 12) + "void";
    const QByteArray untold = "HTTP/1.1 200 OK\r\n\r\n";
    // 64 MiB of one letter in a few kilobytes.
    const QByteArray bomb = gzipped(QByteArray(64 * 1024 * 1024, 'z'));
    // Sends 17 bytes of the body and breaks the connection a moment later. The timer is tied to
    // the socket, so it does not fire if the socket has been destroyed by then.
    Answer reset = Answer::rawly([head, webp](QTcpSocket* socket) {
        socket->write(head + webp.left(17));
        // Once the head is surely read: a reset mid-body, not before the answer.
        QTimer::singleShot(300, socket, [socket] {
            // Lingering switched on with a time of zero makes closing the socket send a reset
            // instead of an orderly end. The client then sees an error and not the end of the
            // stream.
            const ::linger now{1, 0};
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                         sizeof now);
            socket->abort();
        });
    });
    struct Case {
        std::string name;
        Answer broken;
        std::string failure;
    };
    // "closed" promises 1034 bytes and sends 17. Chunk sizes are hexadecimal: "200" announces 512
    // bytes and "14" announces 20, both sent in full, and only the closing empty chunk is absent.
    // "webm" sends 10 bytes of header and 20 of the 64 it declares. "bomb" is complete and honest
    // about its compressed length, but unpacks to 64 MiB against a cap of 4.
    const std::vector<Case> cases = {
        {"closed", Answer::cut(head + webp.left(17)), "Не скачалось: сервер оборвал ответ"},
        // A reset may come before the head is read: then there was no answer at all.
        {"reset", reset, "Не скачалось: "},
        // Chunked without its last chunk: a WebP, and the start of a gzip stream.
        {"chunked", Answer::cut(chunked + "200\r\n" + webp.left(0x200) + "\r\n"),
         "Не скачалось: сервер оборвал ответ"},
        {"gzip", Answer::cut(chunked + "14\r\n" + gzipped(webp).left(20) + "\r\n"),
         "Не скачалось: сервер оборвал ответ"},
        // No length told: only the WebM's own sizes show the body ended early.
        {"webm", Answer::cut(untold + webm.left(30)), "Не скачалось: сервер оборвал ответ"},
        {"livewebm", Answer::cut(untold + liveWebm), "Не скачалось: сервер оборвал ответ"},
        {"bomb",
         Answer::cut("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                     QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb),
         "Слишком большой файл стикера"},
        {"negative", Answer::cut("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n" + webp),
         "Не скачалось: сервер прислал ответ неверной длины"},
    };
    // Every case's pack on both clients, each row then checked by `check`.
    const auto runAll = [&](const std::function<void(const Case&, const std::string& name)>& check) {
        // The prefixes match those of onePack(). A new library for each client starts with an
        // empty list, so the wait and the checks concern this round's rows alone.
        for (const bool viaServer : {true, false}) {
            SCOPED_TRACE(viaServer ? "catalogue" : "bot");
            const std::string client = viaServer ? "c" : "b";
            make(viaServer);
            for (const Case& c : cases) library->download(client + c.name);
            ASSERT_TRUE(allEnded());
            for (const Case& c : cases) check(c, client + c.name);
        }
    };
    for (const Case& c : cases) onePack(server, bot, c.name, c.broken);
    runAll([&](const Case& c, const std::string& name) {
        EXPECT_EQ(row(name).state, State::failed) << name;
        // How far the exchange had come when the reset arrived can vary, so only the beginning of
        // the sentence is fixed for this case.
        if (c.name == "reset")
            EXPECT_TRUE(row(name).failure.starts_with(c.failure)) << name << row(name).failure;
        else
            EXPECT_EQ(row(name).failure, c.failure) << name;
        // An empty list also excludes a temporary file left behind by the broken transfer.
        EXPECT_EQ(folderEntries(root / "telegram" / name), std::vector<std::string>{}) << name;
    });
    // Mended, each file is fetched again (once: Qt may have asked again after a cut before) and
    // the pack is whole.
    const auto fileRequests = [&](const std::string& name) {
        const QByteArray n = QByteArray::fromStdString(name);
        return std::pair(server.requests("/c/" + n), server.requests("/file" + bot + "/s/" + n + ".webp"));
    };
    // Taken after the broken runs and before the mended ones, because the number of requests made
    // so far is not fixed. Only the increase is compared.
    std::map<std::string, std::pair<int, int>> before;
    for (const Case& c : cases) before[c.name] = fileRequests(c.name);
    // Scripts the same paths anew, so the second round differs from the first in nothing but the
    // file's content.
    for (const Case& c : cases) onePack(server, bot, c.name, Answer::ok(webp));
    runAll([&](const Case&, const std::string& name) {
        EXPECT_EQ(row(name).state, State::finished) << name << row(name).failure;
        EXPECT_EQ(readFile(root / "telegram" / name / "s.webp"), webp.toStdString()) << name;
    });
    for (const Case& c : cases)
        EXPECT_EQ(fileRequests(c.name), std::pair(before[c.name].first + 1, before[c.name].second + 1))
            << c.name;
}

// Replies that never end, never finish or move in circles: each pack fails with what happened,
// and what the network layer took of an endless body stays within the reply's bound.
TEST_F(StickerDownloadTest, RepliesThatCannotFinishFailWithWhatHappened) {
    const auto moved = [](const QByteArray& to) { return Answer::with(302, "", "Location: " + to + "\r\n"); };
    struct Case {
        std::string name;
        Answer pack;  // the catalogue's answer for the pack
        std::string failure;
    };
    // "large" is one byte over 1 MiB and made of spaces, so its size is what gets it refused
    // before parsing matters. "loop" redirects to itself. "drip" sends 46 bytes at one per half
    // second, about 23 seconds in all, well past the deadline of three seconds set below.
    const std::vector<Case> packs = {
        {"endless", Answer::endless(), "Сервер стикеров прислал слишком большой ответ — попробуйте позже"},
        {"large", Answer::ok(QByteArray(1024 * 1024 + 1, ' ')),
         "Сервер стикеров прислал слишком большой ответ — попробуйте позже"},
        {"cut", Answer::cut("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"name\":\"cut\""),
         "Сервер стикеров оборвал ответ — попробуйте позже"},
        {"negative", Answer::cut("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n{}"),
         "Сервер стикеров ответил непонятно — попробуйте позже"},
        {"loop", moved("/v1/packs/loop"), "Сервер стикеров недоступен — проверьте интернет"},
        {"drip", Answer::drip(pack("drip", ""), 500), "Сервер стикеров недоступен — проверьте интернет"},
    };
    for (const Case& c : packs) server.set(QByteArray::fromStdString("/v1/packs/" + c.name), c.pack);
    // The same kinds of trouble, met at the sticker file after a good pack reply. Redirects to
    // "file:" and "data:" addresses need no network at all, so following one would store local or
    // made-up content as a sticker.
    const std::vector<std::pair<std::string, Answer>> files = {
        {"endless", Answer::endless()},
        {"loop", moved("/f/loop")},
        {"file", moved("file:///etc/passwd")},
        {"data", moved("data:image/webp;base64,AAAA")},
        {"drip", Answer::drip(QByteArray(100, 'd'), 500)},
    };
    // The "f" in front keeps these packs apart from those above, as "endless", "loop" and "drip"
    // occur in both lists.
    for (const auto& [name, answer] : files) {
        server.set(QByteArray::fromStdString("/v1/packs/f" + name),
                   Answer::ok(pack("f" + name, R"({"id":"s","format":"webp","url":"f/)" + name + R"("})")));
        server.set(QByteArray::fromStdString("/f/" + name), answer);
    }
    // A plain pack that is queued last. It can finish only if the failures before it give their
    // places in the queue back.
    server.set("/v1/packs/after", Answer::ok(pack("after", "")));
    auto e = environment(true);
    // A drip of a byte every half second is never silent for long, only slow.
    e.http.requestDeadline = std::chrono::seconds(3);
    library = std::make_unique<CollageLibrary>(e);
    for (const Case& c : packs) library->download(c.name);
    for (const auto& [name, answer] : files) library->download("f" + name);
    library->download("after");
    ASSERT_TRUE(allEnded());

    // The sentences depend on the stage: an endless pack reply is called a reply that is too
    // large, an endless file a sticker file that is too large.
    for (const Case& c : packs) EXPECT_EQ(row(c.name).failure, c.failure) << c.name;
    const std::map<std::string, std::string> fileFailures = {
        {"endless", "Слишком большой файл стикера"},
        {"loop", "Не скачалось: сервер перенаправляет запрос по кругу"},
        {"file", "Не скачалось: сервер перенаправил запрос не туда"},
        {"data", "Не скачалось: сервер перенаправил запрос не туда"},
        {"drip", "Не скачалось: сервер не ответил вовремя"},
    };
    for (const auto& [name, failure] : fileFailures) {
        EXPECT_EQ(row("f" + name).failure, failure) << name;
        EXPECT_EQ(folderEntries(root / "telegram" / ("f" + name)), std::vector<std::string>{}) << name;
    }
    EXPECT_EQ(row("after").state, State::finished);
}

// A reply about another pack than the one asked for writes nothing, on either client, and
// leaves that other pack as it was; a name differing only in case is the same pack.
TEST_F(StickerDownloadTest, AReplyNamingAnotherPackIsRefused) {
    const std::string token = "32:tok";
    ASSERT_EQ(keychain->add("orvane.telegram-bot", "token", token), 0);
    const QByteArray bot = QByteArray::fromStdString("/bot" + token);
    const fs::path other = root / "telegram" / "other_pack";
    // The other pack is made by hand, as if downloaded earlier, so that overwriting it or adding
    // to it can be noticed.
    fs::create_directories(other);
    const std::string kept = R"({"name":"other_pack","title":"Mine"})";
    // The stream is a temporary and closes at the end of the statement, so the content is on disk
    // before a library looks at the folder.
    std::ofstream(other / "pack.json") << kept;
    // Asked for "packname3", the server answers as "other_pack" and offers a sticker whose file
    // really exists below. Without the check on the name, that file would land in the other pack's
    // folder.
    server.set("/v1/packs/packname3",
               Answer::ok(pack("other_pack", R"({"id":"x","format":"webp","url":"f/x"})")));
    server.set("/v1/packs/Cats", Answer::ok(pack("cats", "")));
    server.set(bot + "/getStickerSet?name=packname4",
               Answer::ok(R"({"ok":true,"result":{"name":"other_pack","title":"Evil","stickers":[)"
                          R"({"file_id":"F","file_unique_id":"x","is_animated":false,"is_video":false}]}})"));
    server.set("/f/x", Answer::ok("XXX"));

    make(true);
    library->download("packname3");
    library->download("Cats");
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(row("packname3").failure, "Сервер стикеров ответил непонятно — попробуйте позже");
    EXPECT_EQ(row("Cats").state, State::finished);
    make(false);
    library->download("packname4");
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(row("packname4").failure, "Telegram ответил непонятно — попробуйте позже");
    // The title from the refused reply is not taken over: the row goes on showing the name that
    // was asked for.
    EXPECT_EQ(row("packname4").title, "packname4");

    // The listing shows that no sticker was added, and the comparison after it that the title was
    // not replaced.
    EXPECT_EQ(folderEntries(other), std::vector<std::string>{"pack.json"});
    EXPECT_EQ(readFile(other / "pack.json"), kept);
    // The name is checked before the first sticker is requested, so neither client asks for a file
    // or even for its path.
    EXPECT_EQ(server.requests("/f/x"), 0);
    EXPECT_EQ(server.requests(bot + "/getFile?file_id=F"), 0);
    // The row is found under "Cats", as it was asked for, while the files are looked up under
    // "cats", the spelling of the reply.
    EXPECT_TRUE(fs::exists(root / "telegram" / "cats" / "pack.json"));
}

}  // namespace
}  // namespace orvane
