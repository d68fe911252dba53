/*
 * Checks where the network module is looked for, what opening it reports on failure and success,
 * and how loopback addresses are recognised. The lookup and failure tests build small folder trees
 * in temporary directories and compare paths or the start of the message. The address test has no
 * table of answers: it asks Qt's QHostAddress at run time and requires the same verdict.
 */
#include "platform/net/http.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTemporaryDir>
#include <fstream>

#include "tests/support/network_module.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(HttpModuleTest, IsLookedForBesideTheProgramThenInLibexecOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    for (const fs::path& folder :
         {root / "build", root / "usr" / "libexec" / "orvane", root / "usr" / "bin", root / "bare"})
        fs::create_directories(folder);
    // One byte is enough because the lookup returns a path without loading the file; a file that
    // is no library is tried in the next test.
    std::ofstream(root / "build" / Http::moduleName) << "x";
    std::ofstream(root / "usr" / "libexec" / "orvane" / Http::moduleName) << "x";
    EXPECT_EQ(Http::moduleFor(root / "build"), root / "build" / Http::moduleName);
    // From usr/bin the search goes to the sibling libexec/orvane folder, and the expected path is
    // written without any "..".
    EXPECT_EQ(Http::moduleFor(root / "usr" / "bin"), root / "usr" / "libexec" / "orvane" / Http::moduleName);
    EXPECT_EQ(Http::moduleFor(root / "bare"), std::nullopt);
}

TEST(HttpModuleTest, AMissingOrBrokenModuleIsAClearError) {
    QTemporaryDir empty;
    QTemporaryDir broken;
    ASSERT_TRUE(empty.isValid() && broken.isValid());
    const fs::path brokenModule = fs::path(broken.path().toStdString()) / Http::moduleName;
    // The file exists, so the lookup succeeds and the failure has to come from loading it.
    std::ofstream(brokenModule) << "not a library";
    const std::string missing = "network unavailable: orvane_network.so is not beside the program in ";
    // Each row gives only the start of the message; for the broken module the loader's own words
    // follow.
    const struct {
        std::optional<fs::path> folder;
        std::string error;
    } cases[] = {
        {empty.path().toStdString(), missing + empty.path().toStdString()},
        {broken.path().toStdString(), "network unavailable: cannot load " + brokenModule.string() + ": "},
        // As a program does: beside the test binary (not where it runs), where the build puts none.
        {std::nullopt, missing + ORVANE_BINARY_DIR + "/tests"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.value_or("the program's folder"));
        // Lives for one round of the loop, so each case sets its own folder.
        testing::NetworkModuleLookedForIn lookIn(c.folder);
        ::testing::internal::CaptureStderr();
        const auto http = Http::open({});
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(http);
        // rfind with position 0 can match only at the start, which makes this a "starts with"
        // check.
        EXPECT_EQ(http.error().rfind(c.error, 0), 0u) << http.error();
        // The same text goes to stderr, exactly once and with one newline.
        EXPECT_EQ(said, http.error() + "\n");
    }
}

TEST(HttpModuleTest, TheBuiltModuleOpens) {
    const auto http = Http::open({});
    ASSERT_TRUE(http) << http.error();
    // Success has two layers: the result holds a value, and the pointer inside it is not null.
    EXPECT_NE(http->get(), nullptr);
}

// The loopback test that Qt's own address class makes, without loading its network library.
TEST(LoopbackAddressTest, AgreesWithQtsAddressClass) {
    for (const char* host : {"127.0.0.1",
                             "127.5.6.7",
                             "127.255.255.255",
                             "127.1",
                             "0x7f.1",
                             "0177.0.0.1",
                             "128.0.0.1",
                             "126.255.255.255",
                             "10.0.0.1",
                             "0.0.0.0",
                             "::1",
                             "0:0:0:0:0:0:0:1",
                             "::ffff:127.0.0.1",
                             "::ffff:7f00:2",
                             "::ffff:10.0.0.1",
                             "::2",
                             "::",
                             "fe80::1",
                             "localhost",
                             "",
                             "127.0.0.1 x",
                             "127.0.0.1.5",
                             "1.2.3",
                             "[::1]",
                             "::1%lo",
                             "fe80::1%lo",
                             "::ffff:127.0.0.1%1",
                             "١٢٧.0.0.1"}) {
        const QString text = QString::fromUtf8(host);
        QHostAddress address;
        // Text that does not parse counts as not loopback, so a name such as "localhost" is
        // expected to give false.
        const bool qt = address.setAddress(text) && address.isLoopback();
        EXPECT_EQ(isLoopbackAddress(text), qt) << host;
    }
}

}  // namespace
}  // namespace orvane
