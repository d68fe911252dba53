/*
 * Exercises the library behind the collage folder on real temporary files: listing its sets,
 * copying pictures in, deleting sets, choosing the sticker server and keeping the bot token.
 * Libraries are built from an environment that points at the fixture's folder, defaults and
 * keychain, so a test can check those directly, outside the library. Adds, scans and keychain
 * calls report back through the event loop, so the tests run events until a condition holds before
 * they read the outcome. The last test swaps in a keychain that blocks, to show which thread makes
 * the calls and in what order.
 */
#include "app/collage/collage_library.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "platform/defaults/in_memory_defaults.h"
#include "platform/keychain/keychain.h"
#include "sticker_test_server.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Source = CollageLibrary::Source;

// The default text is no real image, yet the scans and adds below count such files, so they don't
// depend on decodable content. The temporary stream closes at the end of its statement, so the
// file is complete on return.
void put(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Sorted because a directory iterator gives names in no fixed order. With the error code, a folder
// that can't be opened gives an empty list instead of throwing.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CollageLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        base = fs::path(dir.path().toStdString());
        // Not created here, so a library starts with its folder missing. Being below the temporary
        // folder, it leaves room beside it for files that lie outside the collage.
        root = base / "Collage";
    }

    // Each call makes a new environment that shares the same defaults and keychain, so what one
    // library stores is there for the next.
    CollageLibrary::Environment environment() {
        CollageLibrary::Environment e;
        e.root = root;
        e.defaults = defaults;
        e.keychain = keychain;
        e.announce = [](const std::string&) {};
        return e;
    }

    // Members are initialised in declaration order, so the application exists before the other
    // members and before any library that needs its event loop.
    const bool application = (testing::ensureOffscreenGui("orvane_app_collage_tests"), true);
    QTemporaryDir dir;
    fs::path base, root;
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
};

TEST_F(CollageLibraryTest, ScanListsSetsWithTitlesNonPacksFirst) {
    EXPECT_TRUE(CollageLibrary::scan(root).empty());
    put(root / "a.png");
    // A loose file directly in the packs folder belongs to no pack and is counted with the root's
    // own, which is why "." has 2 below.
    put(root / "telegram" / "b.png");
    put(root / "mine" / "c.png");
    put(root / "memes" / "d.jpg");
    // The title here is ignored, as "memes" has a fixed one, while "zoo" takes its title from its
    // file.
    put(root / "memes" / "pack.json", R"({"name":"m","title":"Nope"})");
    put(root / "zoo" / "e.webm");
    put(root / "zoo" / "pack.json", R"({"name":"zoo","title":"Alpha"})");
    put(root / "telegram" / "p1" / "s.tgs");
    put(root / "telegram" / "p1" / "s.webp");
    put(root / "telegram" / "p1" / "pack.json", R"({"name":"p1","title":"Zeta"})");
    // Pictures in a pack's subfolder count for the pack. With no title in its file, p2 is listed
    // under its name.
    put(root / "telegram" / "p2" / "sub" / "t.webp");
    put(root / "telegram" / "p2" / "pack.json", R"({"name":"p2"})");
    put(root / "notes" / "readme.txt");
    put(root / ".hidden" / "h.png");

    // The first number counts pictures and the second those that are .webm or .tgs, so p1 with one
    // .tgs and one .webp gives 2, 1. Packs come last, and titles ascend within each group. The
    // text-only and hidden folders are absent.
    EXPECT_EQ(CollageLibrary::scan(root), (std::vector<Source>{
                                              {"zoo", "Alpha", 1, 1},
                                              {".", "Картинки в самой папке", 2, 0},
                                              {"memes", "Мемы", 1, 0},
                                              {"mine", "Мои картинки", 1, 0},
                                              {"telegram/p1", "Zeta", 2, 1},
                                              {"telegram/p2", "p2", 1, 0},
                                          }));
}

TEST_F(CollageLibraryTest, AddCopiesPicturesFlatIntoMineWithoutFollowingFolderLinks) {
    put(base / "in" / "cat.png", "top");
    put(base / "in" / "deep" / "er" / "cat.png", "deep");
    put(base / "in" / "notes.txt");
    put(base / "elsewhere" / "dog.png");
    fs::create_directory_symlink(base / "elsewhere", base / "linked");
    CollageLibrary library(environment());
    // Runs the asynchronous add to its end, so adds don't overlap. -1 tells a callback that never
    // came from one that reported 0 copies.
    const auto add = [&](std::vector<fs::path> files) {
        std::optional<int> copied;
        library.add(std::move(files), [&](int n) { copied = n; });
        EXPECT_TRUE(testing::runEventsUntil([&] { return copied.has_value(); }));
        return copied.value_or(-1);
    };

    // Two, from the top and the nested cat.png. The text file is skipped, and so is dog.png,
    // reachable only through the link.
    EXPECT_EQ(add({base / "in", base / "linked"}), 2);
    EXPECT_EQ(library.message(), std::nullopt);
    // Adding the same file again makes another copy under the next free number, so nothing is
    // overwritten or merged.
    EXPECT_EQ(add({base / "in" / "cat.png"}), 1);
    EXPECT_EQ(entries(root / "mine"), (std::vector<std::string>{"cat-2.png", "cat-3.png", "cat.png"}));
    EXPECT_TRUE(fs::exists(base / "in" / "cat.png"));

    EXPECT_EQ(add({base / "in" / "notes.txt", base / "missing.png"}), 0);
    EXPECT_EQ(library.message(), "Среди них нет картинок или стикеров");
    // An earlier add's scan may show its count first; the newest scan's list comes last.
    const std::vector<Source> all = {{"mine", "Мои картинки", 3, 0}};
    // The result is ignored on purpose: if the wait runs out, the comparison after it fails and
    // prints the list that was found.
    testing::runEventsUntil([&] { return library.sources() == all; });
    EXPECT_EQ(library.sources(), all);
}

TEST_F(CollageLibraryTest, RemoveDeletesOnlyPacksAndTheOwnSet) {
    for (const char* file : {"a.png", "memes/b.png", "mine/c.png", "telegram/p/d.webp", "hand/e.png"})
        put(root / file);
    CollageLibrary library(environment());
    for (const char* id : {".", "memes", "hand", "telegram/p", "mine"}) library.remove({id, "", 1, 0});
    EXPECT_TRUE(fs::exists(root / "a.png"));
    EXPECT_TRUE(fs::exists(root / "memes" / "b.png"));
    EXPECT_TRUE(fs::exists(root / "hand" / "e.png"));
    EXPECT_FALSE(fs::exists(root / "telegram" / "p"));
    EXPECT_FALSE(fs::exists(root / "mine"));
    // A made-up id cannot reach outside the packs folder.
    put(base / "keep.png");
    // Joined to the root, this id would resolve to the collage folder itself, so deleting it would
    // take every set along.
    library.remove({"telegram/..", "", 1, 0});
    EXPECT_TRUE(fs::exists(root / "telegram"));
}

TEST_F(CollageLibraryTest, ServerAddresses) {
    // One row: the environment's address, the typed text, then the address and message expected
    // afterwards.
    struct Case {
        std::optional<std::string> variable;
        std::string typed;
        std::optional<std::string> service;
        std::optional<std::string> message;
    };
    const std::string bad = "Адрес сервера должен начинаться с https://";
    // In these rows the message appears exactly when the trimmed text isn't blank and differs from
    // the address in use. That covers a typed address overruled by the variable and a host that
    // was lowercased. An unusable variable doesn't fall back to the typed address.
    const std::vector<Case> cases = {
        {std::nullopt, " https://s.example\t", "https://s.example", std::nullopt},
        {std::nullopt, "http://127.0.0.1:8080", "http://127.0.0.1:8080", std::nullopt},
        {std::nullopt, "http://localhost/x", "http://localhost/x", std::nullopt},
        // Plain http goes to this computer only.
        {std::nullopt, "http://s.example", std::nullopt, bad},
        {std::nullopt, "ftp://s.example", std::nullopt, bad},
        {std::nullopt, "https://", std::nullopt, bad},
        {std::nullopt, "https://S.example", "https://s.example", bad},
        {std::nullopt, "  \t", std::nullopt, std::nullopt},
        {"https://env.example", "https://s.example", "https://env.example", bad},
        {"https://env.example", "https://env.example", "https://env.example", std::nullopt},
        {"nonsense", "https://s.example", std::nullopt, bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto e = environment();
        e.stickersUrlVariable = c.variable;
        CollageLibrary library(e);
        library.setService(c.typed);
        const auto& s = library.service();
        EXPECT_EQ(s ? std::optional(s->toString().toStdString()) : std::nullopt, c.service);
        EXPECT_EQ(library.message(), c.message);
        // No row stores a token, so this depends on the address alone.
        EXPECT_EQ(library.canDownload(), c.service.has_value());
    }
    CollageLibrary library(environment());
    library.setService("https://s.example");
    EXPECT_EQ(defaults->getString("collageStickerService"), "https://s.example");
    // Blank text removes the stored entry instead of saving a blank one.
    library.setService(" ");
    EXPECT_EQ(defaults->getString("collageStickerService"), std::nullopt);
}

// False when the time runs out first, so callers assert on it before reading the token's state.
bool answered(const CollageLibrary& library) {
    return testing::runEventsUntil([&] { return library.keychainPending() == 0; }, 10000);
}

TEST_F(CollageLibraryTest, TokenInTheKeychainOrTheEnvironment) {
    CollageLibrary library(environment());
    // Construction already asks the keychain for a token, and that answer has to arrive before the
    // state means anything.
    ASSERT_TRUE(answered(library));
    EXPECT_FALSE(library.hasToken());
    library.download("t.me/addstickers/cats");
    EXPECT_EQ(library.message(), "Сначала вставьте токен бота от @BotFather");
    EXPECT_TRUE(library.downloads().empty());

    library.saveToken("  12:ab \n");
    ASSERT_TRUE(answered(library));
    EXPECT_TRUE(library.hasToken());
    // Read through a separate environment, so the trimmed token must have reached the keychain and
    // not just the library's memory.
    EXPECT_EQ(CollageLibrary::token(environment()), "12:ab");
    library.removeToken();
    ASSERT_TRUE(answered(library));
    EXPECT_FALSE(library.hasToken());

    keychain->setAddStatus(-128);
    library.saveToken("12:ab");
    ASSERT_TRUE(answered(library));
    EXPECT_FALSE(library.hasToken());
    EXPECT_EQ(library.message(), "Связка ключей не сохранила токен (код -128)");

    auto e = environment();
    e.tokenVariable = "99:env";
    CollageLibrary withVariable(e);
    EXPECT_TRUE(withVariable.hasToken());
    // Removal reaches only the keychain. The variable still supplies a token, so the library goes
    // on having one.
    withVariable.removeToken();
    ASSERT_TRUE(answered(withVariable));
    EXPECT_TRUE(withVariable.hasToken());
    e.tokenVariable = "";
    EXPECT_EQ(CollageLibrary::token(e), std::nullopt);
}

// A keyring that waits for its password holds only the keychain's thread: the library is made,
// saves and removes the token and queues a pack while every keychain call waits, and the calls
// run one after another in the order they were made.
TEST_F(CollageLibraryTest, AKeychainWaitingForItsPasswordHoldsNoMainThread) {
    // Holds each call until unlock(), then passes it to the fake. Unlocking is permanent, so later
    // calls go straight through.
    class Locked : public FakeKeychain {
    public:
        std::optional<std::string> read(std::string_view service, std::string_view account) override {
            wait("read");
            return FakeKeychain::read(service, account);
        }
        int add(std::string_view service, std::string_view account, std::string_view data) override {
            wait("add");
            return FakeKeychain::add(service, account, data);
        }
        void remove(std::string_view service, std::string_view account) override {
            wait("remove");
            FakeKeychain::remove(service, account);
        }
        void unlock() {
            std::lock_guard lock(mutex);
            open = true;
            opened.notify_all();
        }
        std::vector<std::string> calls() {
            std::lock_guard lock(mutex);
            return made;
        }
        bool onMainThread = false;

    private:
        // The call is noted before it blocks, so the list shows the order of arrival even while
        // locked. The predicate covers spurious wakeups and an unlock that came before the wait.
        void wait(const char* call) {
            std::unique_lock lock(mutex);
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) onMainThread = true;
            // The pack's run reads the token for itself, on its own thread, at a time of its own.
            if (QThread::currentThread()->objectName() != QStringLiteral("orvane.stickers")) made.push_back(call);
            opened.wait(lock, [&] { return open; });
        }
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::vector<std::string> made;
    };
    auto locked = std::make_shared<Locked>();
    auto e = environment();
    e.keychain = locked;
    // A loopback address keeps the pack's requests on this computer.
    e.botBase = "http://127.0.0.1:1";
    {
        CollageLibrary library(e);
        EXPECT_FALSE(library.hasToken());
        library.saveToken("12:ab");
        // Queued while the keychain is still asked; its run reads the token for itself.
        library.download("t.me/addstickers/cats");
        EXPECT_EQ(library.message(), std::nullopt);
        EXPECT_EQ(library.downloads().size(), 1u);
        // The read made at construction and the save. The save counts once, though it makes three
        // keychain calls.
        EXPECT_EQ(library.keychainPending(), 2);
        EXPECT_FALSE(library.hasToken());
        locked->unlock();
        ASSERT_TRUE(answered(library));
        EXPECT_TRUE(library.hasToken());
        library.removeToken();
        ASSERT_TRUE(answered(library));
        EXPECT_FALSE(library.hasToken());
        testing::runEventsUntil([&] { return library.downloads().front().ended(); }, 10000);
    }
    // Read without the mutex, which is why the library is destroyed at the end of the block above
    // first.
    EXPECT_FALSE(locked->onMainThread);
    // The first read, then the save (remove, add, read), then the removal (remove, read).
    EXPECT_EQ(locked->calls(), (std::vector<std::string>{"read", "remove", "add", "read", "remove", "read"}));
}

}  // namespace
}  // namespace orvane
