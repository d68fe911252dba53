/*
 * Pins down how JsonFileDefaults keeps typed values in a JSON file: their kinds on disk, saves
 * through a temporary file and a rename, unreadable input set aside, and stale temporaries
 * removed. The fixture gives each test its own folder, and many tests write through one store and
 * read through another, so that the file is checked and not just memory. Destroying a store saves
 * pending changes, which is why several live in inner scopes. Two tests fork a child to cut a save
 * short. The last ones cover the contract shared with InMemoryDefaults, the process-wide store and
 * the default path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Type = DefaultsValue::Type;

// Reads the exact bytes. A file that cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes on return, so the text is in place before a store opens the file. The parent
// folder must already exist.
void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

class DefaultsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "orvane-defaults-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so tmpl holds the real folder name
        // afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // The Orvane folder is not created here: a store must make it when saving, and tests that
        // seed a file make it themselves.
        path_ = dir_ / "Orvane" / "defaults.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<fs::path> filesBeside() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(path_.parent_path())) out.push_back(e.path().filename());
        // Directory order is unspecified, so the names are sorted. A name sorts before its own
        // extensions, which puts defaults.json ahead of its temporaries.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
    fs::path path_;
};

// Sets how long changes may wait to be saved together. A long delay such as 60 keeps the
// background save out of a test's way.
JsonFileDefaultsOptions coalescing(double seconds) {
    JsonFileDefaultsOptions o;
    o.coalesceSeconds = seconds;
    return o;
}

// Picks values that a careless round trip would change: 2 beside 2.0, the lowest 64-bit integer,
// bytes that are not valid text, empty containers and an empty key.
DefaultsValue::Dictionary everyKind() {
    return {
        {"flag", true},
        {"count", 2},
        {"big", std::numeric_limits<std::int64_t>::min()},
        {"ratio", 2.0},
        {"tiny", 1e-300},
        {"name", "Привет"},
        {"blob", DefaultsValue::Bytes{0x00, 0xFF, 0x10, '{'}},
        {"emptyBlob", DefaultsValue::Bytes{}},
        {"list", DefaultsValue::Array{1, 1.5, "x", false, DefaultsValue::Bytes{7}}},
        // Nested keys that look like the data marker must stay plain keys.
        {"nested",
         DefaultsValue::Dictionary{{"$data", "not bytes"}, {"$$x", 3}, {"inner", DefaultsValue::Array{}}}},
        {"", "empty key"},
    };
}

TEST_F(DefaultsFileTest, EveryKindSurvivesTheFileAndKeepsItsType) {
    {
        JsonFileDefaults d(path_);
        for (const auto& [k, v] : everyKind()) ASSERT_TRUE(d.set(k, v)) << k;
        ASSERT_TRUE(d.synchronize());
    }
    JsonFileDefaults reread(path_);
    EXPECT_FALSE(reread.movedAside());
    EXPECT_EQ(reread.allValues(), everyKind());
    // 2 and 2.0 are equal as numbers, so the stored types are checked on their own.
    EXPECT_EQ(reread.get("count")->type(), Type::integer);
    EXPECT_EQ(reread.get("ratio")->type(), Type::real);
    EXPECT_EQ(reread.get("blob")->type(), Type::data);

    // The documented on-disk form, as an outside tool sees it.
    const Json j = parseJson(readText(path_)).value();
    EXPECT_TRUE(j["count"].is_number_integer());
    EXPECT_TRUE(j["ratio"].is_number_float());
    // Bytes are stored as an object with the single key $data holding base64: 00 FF 10 7B becomes
    // AP8Qew==.
    EXPECT_EQ(j["blob"], Json::parse(R"({"$data": "AP8Qew=="})"));
    // A real key that starts with a dollar sign gains one more on disk, so $data becomes $$data
    // and $$x becomes $$$x. This keeps it apart from the marker.
    EXPECT_EQ(j["nested"], Json::parse(R"({"$$data": "not bytes", "$$$x": 3, "inner": []})"));
}

TEST_F(DefaultsFileTest, ReadsAFileSeededByAnOutsideTool) {
    fs::create_directories(path_.parent_path());
    writeText(path_, R"({
        "mirror": true, "testSignalBPM": 120, "ratio": 0.5, "whole": 3.0, "huge": 18446744073709551615,
        "motionSettings": {"$data": "eyJhIjoxfQ=="}, "recentVideos": ["/a.mp4", "/b.mov"],
        "one": 1, "text": "1"
    })");
    JsonFileDefaults d(path_);
    EXPECT_EQ(d.getBool("mirror"), true);
    EXPECT_EQ(d.get("testSignalBPM")->type(), Type::integer);
    EXPECT_EQ(d.getDouble("testSignalBPM"), 120.0);  // a number written without fraction still reads as one
    EXPECT_EQ(d.getInteger("whole"), 3);             // a whole double reads as an integer...
    EXPECT_EQ(d.getInteger("ratio"), std::nullopt);  // ...a fractional one does not
    EXPECT_EQ(d.get("huge")->type(), Type::real);    // past int64 only a double can hold it
    // The decoded bytes happen to be JSON, yet they come back as plain data and are not parsed.
    const auto look = d.getData("motionSettings");
    ASSERT_TRUE(look);
    EXPECT_EQ(std::string(look->begin(), look->end()), R"({"a":1})");
    EXPECT_EQ(d.getArray("recentVideos"), (DefaultsValue::Array{"/a.mp4", "/b.mov"}));
    // Kinds never blur: a number is no boolean, a text is no number, a string is no data.
    EXPECT_EQ(d.getBool("one"), std::nullopt);
    EXPECT_EQ(d.getInteger("text"), std::nullopt);
    EXPECT_EQ(d.getData("text"), std::nullopt);
    // A missing key and a value of the wrong kind give the same empty result, so the typed getters
    // cannot tell them apart.
    EXPECT_EQ(d.getString("missing"), std::nullopt);
}

TEST_F(DefaultsFileTest, CrashBeforeRenameLeavesTheEarlierFileWhole) {
    // A plain fork: the child must write into this test's folder, which a re-executed child
    // would not know. No store (and so no writer thread) exists at the fork.
    GTEST_FLAG_SET(death_test_style, "fast");
    {
        JsonFileDefaults d(path_);
        d.set("kept", "old");
        ASSERT_TRUE(d.synchronize());
    }
    const std::string before = readText(path_);

    // The child dies with the new bytes synced in the temporary file but not yet renamed.
    EXPECT_EXIT(
        {
            JsonFileDefaultsOptions options;
            options.beforeRename = [] { std::_Exit(3); };
            JsonFileDefaults d(path_, options);
            d.set("kept", "new");
            d.set("added", 1);
            d.synchronize();
        },
        ::testing::ExitedWithCode(3), "");

    EXPECT_EQ(readText(path_), before);
    const auto leftovers = filesBeside();
    // One is the file, the other the child's temporary. _Exit runs no destructors, so nothing in
    // the child removed it.
    ASSERT_EQ(leftovers.size(), 2u);
    EXPECT_THAT(leftovers[1].string(), ::testing::StartsWith("defaults.json.tmp-"));

    // A truncated leftover does not confuse the next run, which reads and then writes normally.
    writeText(path_.parent_path() / leftovers[1], "{\"kept\": \"ne");
    JsonFileDefaults d(path_);
    EXPECT_FALSE(d.movedAside());
    // The old value and the absence of added show that a leftover temporary is never used to
    // recover changes.
    EXPECT_EQ(d.getString("kept"), "old");
    EXPECT_EQ(d.get("added"), std::nullopt);
    d.set("kept", "newer");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(JsonFileDefaults(path_).getString("kept"), "newer");
}

// The child limits file size to 8 bytes and ignores SIGXFSZ, whose default action would kill it,
// so an oversized write fails with EFBIG instead. The 4096-character value cannot fit, but it must
// stay readable in memory after the failed save.
TEST_F(DefaultsFileTest, AWriteThatRunsOutOfRoomKeepsTheFileAndSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "fast");
    {
        JsonFileDefaults d(path_);
        d.set("kept", "old");
        ASSERT_TRUE(d.synchronize());
    }
    const std::string before = readText(path_);

    // The child may write files of a few bytes only, as on a full disk; it ends with 0 when the
    // failure was reported with the system's description, in order.
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{8, 8};
            ::setrlimit(RLIMIT_FSIZE, &small);
            JsonFileDefaults d(path_, coalescing(0.0));
            std::vector<std::string> reasons;
            std::mutex mutex;
            d.setSaveFailure([&](const std::string& reason) {
                // The lock keeps the list whole if the report comes from the store's writer thread
                // while the main thread goes on.
                std::lock_guard lock(mutex);
                reasons.push_back(reason);
            });
            d.set("kept", std::string(4096, 'n'));
            const bool saved = d.synchronize();
            std::lock_guard lock(mutex);
            std::_Exit(!saved && !reasons.empty() && reasons.back() == std::strerror(EFBIG) &&
                               d.getString("kept") == std::string(4096, 'n')
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_EQ(readText(path_), before);
    // Unlike a killed save, a failed one must clean up its own temporary file.
    EXPECT_EQ(filesBeside(), std::vector<fs::path>{"defaults.json"});
}

TEST_F(DefaultsFileTest, UnreadableFileIsMovedAsideAndNeverOverwritten) {
    // Each text fails as a whole, so no value can be rescued from it. The last one would exhaust
    // the stack of a parser that recurses once per bracket.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated", R"({"mirror": tr)"},
        {"empty", ""},
        {"not an object", "[1, 2]"},
        {"no object and nested too deeply", std::string(200000, '[') + std::string(200000, ']')},
    };
    // The messages checked below are read from captured standard output, so logging has to be on.
    Log::enable();
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // Each case starts in an empty folder, without the set-aside file of the case before.
        fs::remove_all(path_.parent_path());
        fs::create_directories(path_.parent_path());
        writeText(path_, text);

        ::testing::internal::CaptureStdout();
        std::optional<fs::path> aside;
        {
            // The scope ends the store before the output is collected, and its destruction saves
            // fresh to the original path.
            JsonFileDefaults d(path_);
            aside = d.movedAside();
            EXPECT_TRUE(d.allValues().empty());
            d.set("fresh", true);
        }
        const std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(aside);
        EXPECT_THAT(aside->filename().string(), ::testing::StartsWith("defaults.json.unreadable-"));
        EXPECT_THAT(log, ::testing::HasSubstr("defaults: cannot read " + path_.string()));
        EXPECT_THAT(log, ::testing::HasSubstr(aside->string()));
        // Setting the file aside must keep its bytes exactly, so the user's data can still be
        // recovered by hand.
        EXPECT_EQ(readText(*aside), text);
        EXPECT_EQ(JsonFileDefaults(path_).getBool("fresh"), true);
    }
}

TEST_F(DefaultsFileTest, BadValuesAreDroppedAndTheRestKept) {
    // 200000 nested arrays. Placed inside an otherwise good object, they must cost only their own
    // value.
    const std::string hostile = std::string(200000, '[') + std::string(200000, ']');
    // Each bad entry breaks a different rule: null, invalid base64, a marker with a second key, an
    // unescaped dollar key, a number beyond double, a syntax error, invalid UTF-8 or extreme
    // depth. The byte FF needs an ordinary literal, since raw strings have no escapes.
    const std::string text = R"({"mirror": true, "name": "kept", "look": {"$data": "eyJhIjoxfQ=="},
        "nullValue": null,
        "badBase64": {"$data": "%%%"},
        "dataWithCompany": {"$data": "AA==", "b": 1},
        "reservedKey": {"inner": {"$other": 1}},
        "pastDouble": 1e400,
        "malformed": [1, tru],
        "nullInside": [1, [2, null]],)"
                             "\"notUtf8\": \"\xff\", \"deep\": " +
                             hostile + ", \"deepInside\": {\"a\": " + hostile + "}}";
    // These are all top-level keys. A fault deeper down, as in nullInside or deepInside, drops the
    // whole top-level value and not just the inner part.
    const std::vector<std::string> dropped = {"nullValue",  "badBase64", "dataWithCompany", "reservedKey",
                                              "pastDouble", "notUtf8",   "malformed",       "nullInside",
                                              "deep",       "deepInside"};
    const DefaultsValue::Dictionary kept = {
        {"mirror", true},
        {"name", "kept"},
        {"look", DefaultsValue::Bytes{'{', '"', 'a', '"', ':', '1', '}'}}};
    fs::create_directories(path_.parent_path());
    writeText(path_, text);

    Log::enable();
    ::testing::internal::CaptureStdout();
    std::optional<fs::path> aside;
    {
        // The 60-second delay keeps the background save from replacing the file before it is
        // compared below. Leaving the scope then writes the values.
        JsonFileDefaults d(path_, coalescing(60));
        // The path is known already at load, while the original file is still in its place.
        aside = d.movedAside();
        EXPECT_TRUE(d.writable());
        EXPECT_EQ(d.allValues(), kept);
        // The file stays where it is until the values read replace it.
        EXPECT_EQ(readText(path_), text);
    }
    const std::string log = ::testing::internal::GetCapturedStdout();
    for (const std::string& key : dropped)
        EXPECT_THAT(log, ::testing::HasSubstr("defaults: dropped the value of \"" + key + "\"")) << key;
    // Only dropped keys are reported; a kept one must not appear in the log.
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("\"mirror\"")));

    // The file as read is kept beside; the file itself now holds only what was read.
    ASSERT_TRUE(aside);
    EXPECT_THAT(aside->filename().string(), ::testing::StartsWith("defaults.json.unreadable-"));
    EXPECT_THAT(log, ::testing::HasSubstr(aside->string()));
    EXPECT_EQ(readText(*aside), text);
    JsonFileDefaults reread(path_);
    // The rewritten file is fully readable, so the next run has nothing to set aside.
    EXPECT_FALSE(reread.movedAside());
    EXPECT_EQ(reread.allValues(), kept);
}

// Opening a pipe for reading normally blocks until someone opens it for writing, which would hang
// the program at start.
TEST_F(DefaultsFileTest, AFifoIsNeverWaitedOn) {
    fs::create_directories(path_.parent_path());
    std::optional<fs::path> aside;
    const bool waited = orvane::testing::waitedOnFifo(path_, [&] {
        JsonFileDefaults d(path_);
        aside = d.movedAside();
        EXPECT_TRUE(d.allValues().empty());
        d.set("fresh", true);
    });
    EXPECT_FALSE(waited);
    ASSERT_TRUE(aside);
    // The pipe itself is moved aside, and a regular file takes its place when the store saves.
    EXPECT_TRUE(fs::is_fifo(*aside));
    EXPECT_TRUE(fs::is_regular_file(path_));
    EXPECT_EQ(JsonFileDefaults(path_).getBool("fresh"), true);
}

TEST_F(DefaultsFileTest, TemporaryFilesOfKilledSavesAreRemovedOnceStale) {
    fs::create_directories(path_.parent_path());
    const fs::path dir = path_.parent_path();
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The time is set after the write, because writing would make the file recent again.
    auto make = [&](const std::string& name, bool stale) {
        writeText(dir / name, "{\"half\": ");
        if (stale) fs::last_write_time(dir / name, old);
    };
    // This and the next are the only two that should go: six letters or digits after tmp-, a
    // regular file, and an hour old.
    make("defaults.json.tmp-Ab3xZ9", true);
    make("defaults.json.tmp-000000", true);
    make("defaults.json.tmp-fresh1", false);  // a save in progress in another copy
    make("defaults.json.tmp-Ab3xZ", true);    // not six characters
    make("defaults.json.tmp-Ab3xZ90", true);
    make("defaults.json.tmp-Ab_xZ9", true);  // not mkstemp's alphabet
    make("other.json.tmp-Ab3xZ9", true);     // another file's
    make("defaults.json.tmp-XXXXXX.bak", true);
    // The suffixes folder and linkto are six letters too, so the names alone would match; these
    // entries must survive because they are not regular files.
    fs::create_directory(dir / "defaults.json.tmp-folder");
    // The target is an hour old, so judging the link by what it points to would make it look
    // stale.
    fs::create_symlink(dir / "other.json.tmp-Ab3xZ9", dir / "defaults.json.tmp-linkto");
    writeText(path_, R"({"a": 1})");

    // Only loading happens here, with no change and no synchronize, so the cleanup must be part of
    // opening the store.
    JsonFileDefaults d(path_);
    EXPECT_EQ(d.getInteger("a"), 1);
    // Nine of the eleven entries remain, in byte order, where capitals sort before small letters.
    EXPECT_EQ(filesBeside(),
              (std::vector<fs::path>{"defaults.json", "defaults.json.tmp-Ab3xZ", "defaults.json.tmp-Ab3xZ90",
                                     "defaults.json.tmp-Ab_xZ9", "defaults.json.tmp-XXXXXX.bak",
                                     "defaults.json.tmp-folder", "defaults.json.tmp-fresh1",
                                     "defaults.json.tmp-linkto", "other.json.tmp-Ab3xZ9"}));
}

TEST_F(DefaultsFileTest, FileThatCannotBeMovedAsideIsNeverWritten) {
    // A regular file where the folder should be: nothing there can be read or renamed.
    fs::create_directories(path_.parent_path());
    writeText(path_.parent_path() / "blocker", "keep me");
    JsonFileDefaults d(path_.parent_path() / "blocker" / "defaults.json", coalescing(0.0));
    EXPECT_FALSE(d.writable());
    // Nothing could be renamed, so no path is reported; writable() is what tells the caller that
    // saving is off.
    EXPECT_FALSE(d.movedAside());
    EXPECT_TRUE(d.set("a", 1));  // still usable in memory for this run
    EXPECT_EQ(d.getInteger("a"), 1);
    // set succeeds because it speaks for memory only. The lack of a file shows up here.
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(readText(path_.parent_path() / "blocker"), "keep me");
}

TEST_F(DefaultsFileTest, SecondUnreadableFileInTheSameSecondGetsItsOwnName) {
    fs::create_directories(path_.parent_path());
    writeText(path_, "first");
    // The unnamed store is gone by the end of the statement. It had no changes to save, and its
    // file was moved, so path_ is free for the next text.
    const auto first = JsonFileDefaults(path_).movedAside();
    writeText(path_, "second");
    const auto second = JsonFileDefaults(path_).movedAside();
    ASSERT_TRUE(first && second);
    // Two loads this close can fall in the same second, so a name built from the time alone could
    // collide and lose the first file.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(readText(*first), "first");
    EXPECT_EQ(readText(*second), "second");
}

TEST_F(DefaultsFileTest, ChangesReachTheFileWithoutSynchronize) {
    {
        JsonFileDefaults d(path_, coalescing(0.01));
        // No synchronize follows, so only the background save can create the file. The loop below
        // polls 500 times at 10 ms, about 5 seconds at most.
        d.set("a", 1);
        // The background write lands on its own; wait generously for it.
        for (int i = 0; i < 500 && !fs::exists(path_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The file appears by rename, so once it exists it is complete and can be read at once.
        EXPECT_EQ(JsonFileDefaults(path_).getInteger("a"), 1);
        d.set("b", 2);
        d.remove("a");
    }  // destruction writes what is still pending
    JsonFileDefaults reread(path_);
    // A removal has to reach the file like any other change, although an earlier save had already
    // written a.
    EXPECT_EQ(reread.get("a"), std::nullopt);
    EXPECT_EQ(reread.getInteger("b"), 2);
}

TEST_F(DefaultsFileTest, ConcurrentReadersAndWritersSeeWholeValues) {
    JsonFileDefaults d(path_, coalescing(0.0));
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                d.set("shared", DefaultsValue::Array{t, i, std::to_string(t) + "/" + std::to_string(i)});
                auto v = d.getArray("shared");
                // Another thread may have replaced the value in between, so only its shape is
                // checked, not whose it is.
                if (!v || v->size() != 3) torn = true;
                // Each thread also forces a save six times, at i = 0, 50 and so on to 250, so that
                // explicit saves overlap with changes.
                if (i % 50 == 0) d.synchronize();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(torn);
    ASSERT_TRUE(d.synchronize());
    // Which thread wrote last is unpredictable, so the file is compared with memory instead of a
    // fixed value.
    EXPECT_EQ(JsonFileDefaults(path_).get("shared"), d.get("shared"));
}

// Both stores follow one contract; the in-memory one stands in for the file in tests.
TEST_F(DefaultsFileTest, BothStoresRefuseWhatTheFileCannotHold) {
    JsonFileDefaults file(path_);
    InMemoryDefaults memory;
    for (UserDefaults* d : std::initializer_list<UserDefaults*>{&file, &memory}) {
        // A good value goes in first, so the check after the refusals can show that a refused set
        // leaves it untouched.
        ASSERT_TRUE(d->set("k", 1.5));
        // JSON has no form for NaN or infinity. The next line hides one inside an array, so nested
        // values must be checked too.
        EXPECT_FALSE(d->set("k", std::nan("")));
        EXPECT_FALSE(d->set("k", DefaultsValue::Array{std::numeric_limits<double>::infinity()}));
        // C3 opens a two-byte UTF-8 sequence that the string never finishes.
        EXPECT_FALSE(d->set("k", "bad \xC3"));
        EXPECT_FALSE(d->set("k", DefaultsValue::Dictionary{{"\xED\xA0\x80", 1}}));  // a lone surrogate
        EXPECT_FALSE(d->set("\xC0\xAF", 1));                                        // an overlong form
        EXPECT_EQ(d->getDouble("k"), 1.5);
        d->remove("k");
        // Removing a key that was never set must be harmless.
        d->remove("never set");
        // Empty only if none of the refused keys or values slipped in.
        EXPECT_TRUE(d->allValues().empty());
        EXPECT_TRUE(d->synchronize());
    }
}

TEST(UserDefaultsStandardTest, IsInMemoryUntilTheApplicationInstallsOne) {
    // The standard store is shared by the whole process, so it is kept here and put back at the
    // end for other tests.
    auto before = UserDefaults::standard();
    ASSERT_TRUE(before);
    EXPECT_NE(dynamic_cast<InMemoryDefaults*>(before.get()), nullptr);
    // Repeated calls must give the same instance, or values set through one would be missing from
    // the next.
    EXPECT_EQ(UserDefaults::standard(), before);

    auto installed = std::make_shared<InMemoryDefaults>(DefaultsValue::Dictionary{{"vibe", "today"}});
    UserDefaults::setStandard(installed);
    EXPECT_EQ(UserDefaults::standard()->getString("vibe"), "today");
    UserDefaults::setStandard(before);
}

TEST(DefaultsPathTest, LivesUnderTheConfigFolder) {
    EXPECT_EQ(JsonFileDefaults::defaultPath(), Paths::shared().config / "Orvane" / "defaults.json");
}

}  // namespace
}  // namespace orvane
