/*
 * Checks the lock that lets one process at a time hold a display: the file's name and folder,
 * taking and releasing it, and taking over after a crash. The fixture gives each test an empty
 * directory of its own. Locks are taken there by path, and the tests look at the outcome, the
 * process number written in the file and whether the file still exists. Rivals are played by a
 * second acquire in the same process, a raw descriptor or a forked child.
 */
#include "platform/paths/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with an expected number
// fails without a separate check.
std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test runs going on at the same time apart; the remove_all that
        // follows clears what an earlier process with the same number may have left.
        dir = fs::temp_directory_path() / ("orvane-instance-lock-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST(InstanceLockNames, OneFilePerDisplayWhateverTheScreenOrLocalSpelling) {
    // The screen after the dot is dropped, and "unix" and "localhost" count as the local display,
    // while another host stays in the name. Slashes become underscores, so a display string cannot
    // lead out of the lock folder.
    const std::pair<const char*, const char*> cases[] = {
        {":0", "orvane-x11-0.lock"},
        {":0.1", "orvane-x11-0.lock"},
        {"unix:0", "orvane-x11-0.lock"},
        {"localhost:0.0", "orvane-x11-0.lock"},
        {":110", "orvane-x11-110.lock"},
        {"studio.example:10.0", "orvane-x11-studio.example-10.lock"},
        {"/tmp/../x:3", "orvane-x11-_tmp_.._x-3.lock"},
    };
    for (const auto& [display, name] : cases) EXPECT_EQ(InstanceLock::fileName(display), name) << display;
}

TEST(InstanceLockNames, TheRuntimeFolderWhenAbsoluteElseAPrivateOneUnderTmp) {
    EXPECT_EQ(InstanceLock::folder("/run/user/1000", 1000), fs::path("/run/user/1000"));
    // A relative runtime folder is treated like none at all, and the user number keeps the
    // fallback folders of different users apart.
    EXPECT_EQ(InstanceLock::folder("run/user", 1000), fs::path("/tmp/orvane-1000"));
    EXPECT_EQ(InstanceLock::folder(std::nullopt, 1000), fs::path("/tmp/orvane-1000"));
}

TEST_F(InstanceLockTest, TheFolderIsMadePrivateAndAnOpenOrForeignOneIsRefused) {
    std::string error;
    ASSERT_TRUE(InstanceLock::prepareFolder(dir / "made", ::getuid(), error)) << error;
    // owner_all is 0700: the owner has full access, group and others none.
    EXPECT_EQ(fs::status(dir / "made").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(InstanceLock::prepareFolder(dir / "made", ::getuid(), error)) << "an existing one is fine";

    fs::create_directories(dir / "open");
    ::chmod((dir / "open").c_str(), 0755);
    EXPECT_FALSE(InstanceLock::prepareFolder(dir / "open", ::getuid(), error));
    EXPECT_NE(error.find("open"), std::string::npos) << error;

    // The target is the folder accepted above, so it is the link itself that causes the refusal.
    fs::create_directory_symlink(dir / "made", dir / "link");
    EXPECT_FALSE(InstanceLock::prepareFolder(dir / "link", ::getuid(), error));
    // Asking on behalf of the next user number stands in for a folder owned by someone else,
    // without needing a second account.
    EXPECT_FALSE(InstanceLock::prepareFolder(dir / "made", ::getuid() + 1, error)) << "another user's";
}

TEST_F(InstanceLockTest, OneHolderAtATimeNamedByItsProcess) {
    const fs::path file = dir / "orvane-x11-0.lock";
    {
        InstanceLock first = InstanceLock::acquire(file);
        ASSERT_EQ(first.outcome(), InstanceLock::Outcome::acquired) << first.error();
        EXPECT_EQ(contents(file), std::to_string(::getpid()) + "\n");

        // flock ties a lock to the open file and not to the process, so a second acquire here is
        // turned away just as one from another process would be.
        const InstanceLock second = InstanceLock::acquire(file);
        EXPECT_EQ(second.outcome(), InstanceLock::Outcome::heldElsewhere);
        EXPECT_EQ(second.holder(), ::getpid());

        InstanceLock moved = std::move(first);  // the lock goes with the object
        EXPECT_EQ(InstanceLock::acquire(file).outcome(), InstanceLock::Outcome::heldElsewhere);
    }
    // Leaving the block destroyed the moved-to object, which held the lock by then.
    EXPECT_EQ(InstanceLock::acquire(file).outcome(), InstanceLock::Outcome::acquired) << "released with it";
}

// An orderly end removes the file; a launch that had opened it just before takes the new file at
// the path, never the removed one beside it.
TEST_F(InstanceLockTest, ReleasingRemovesTheFileAndALaterLockTakesTheNewOne) {
    const fs::path file = dir / "orvane-x11-7.lock";
    InstanceLock first = InstanceLock::acquire(file);
    ASSERT_EQ(first.outcome(), InstanceLock::Outcome::acquired) << first.error();
    // Plays the launch that opened the file just before the release; the descriptor keeps
    // referring to the old file after its name is gone.
    const int opened = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(opened, 0);
    first.release();
    EXPECT_FALSE(fs::exists(file));
    // A second release must do nothing.
    first.release();

    // The removed file is still lockable through the old descriptor, but it is no lock any more.
    ASSERT_EQ(::flock(opened, LOCK_EX | LOCK_NB), 0);
    // The old file is now locked through `opened`, so this can succeed only on a new file created
    // at the path.
    InstanceLock second = InstanceLock::acquire(file);
    EXPECT_EQ(second.outcome(), InstanceLock::Outcome::acquired) << second.error();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(InstanceLock::acquire(file).outcome(), InstanceLock::Outcome::heldElsewhere);
    ::close(opened);
    { InstanceLock moved = std::move(second); }
    EXPECT_FALSE(fs::exists(file)) << "the last owner removes it";
}

// A holder that was killed leaves its file and its number; the kernel has dropped its lock.
TEST_F(InstanceLockTest, AFileLeftByAKilledHolderIsTakenOver) {
    const fs::path file = dir / "orvane-x11-5.lock";
    // The child reports through this pipe once it holds the lock, so the parent needs no sleep to
    // guess when.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child makes only system calls: the test binary has other threads.
    const std::string path = file.string();
    // The path was turned into a string beforehand, because allocating memory in the child of a
    // threaded process could deadlock.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        char text[16];
        int length = 0;
        // Digits come out lowest first and the next loop reverses them: 4210 is stored as "0124"
        // and becomes "4210".
        for (pid_t pid = ::getpid(); pid > 0; pid /= 10) text[length++] = static_cast<char>('0' + pid % 10);
        for (int i = 0; i < length / 2; ++i) std::swap(text[i], text[length - 1 - i]);
        text[length++] = '\n';
        // The byte is 1 only if opening, locking and writing the whole number all worked, so the
        // parent can tell a failed setup from a failed test.
        const char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(fd, text, length) == length ? 1 : 0;
        [[maybe_unused]] const auto n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has reported; from then on its number is in the file.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    // The child is still alive here, so the lock is refused and the holder's number comes from the
    // file.
    EXPECT_EQ(InstanceLock::acquire(file).holder(), child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    // SIGKILL gave the child no chance to clean up, and it has been waited for, so its number
    // remains but its lock is gone.
    ASSERT_EQ(contents(file), std::to_string(child) + "\n");
    const InstanceLock lock = InstanceLock::acquire(file);
    EXPECT_EQ(lock.outcome(), InstanceLock::Outcome::acquired);
    // The whole content is compared, so digits left over from the old number would show.
    EXPECT_EQ(contents(file), std::to_string(::getpid()) + "\n");
}

TEST_F(InstanceLockTest, APathThatCannotHoldALockFails) {
    fs::create_directories(dir / "folder.lock");
    const InstanceLock folder = InstanceLock::acquire(dir / "folder.lock");
    EXPECT_EQ(folder.outcome(), InstanceLock::Outcome::failed);
    EXPECT_FALSE(folder.error().empty());

    // The link's target does not exist; an open that followed the link while creating the file
    // would make it, which the last check rules out.
    fs::create_symlink(dir / "elsewhere", dir / "link.lock");
    EXPECT_EQ(InstanceLock::acquire(dir / "link.lock").outcome(), InstanceLock::Outcome::failed);
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "a link is never followed";
}

}  // namespace
}  // namespace orvane
