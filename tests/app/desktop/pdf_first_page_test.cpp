/*
 * Checks how the first page of a PDF becomes a picture through a separate helper process. The
 * fixture's tests make a temporary folder, install a helper and its limits with `drawWith`, then
 * ask for pages through `PdfFirstPage::draw` or, for a whole folder, `DesktopIcons::load`. The
 * first uses the real built helper on hostile documents; the others use shell scripts that
 * misbehave or leave notes in files, which the test reads back. The installed helper outlives a
 * single call, so it has to be set before drawing and is reset after each of these tests. The last
 * test looks only at where the helper is found.
 */
#include "app/desktop/pdf_first_page.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/desktop/desktop_icons.h"
#include "desktop_application.h"
#include "platform/log/log.h"
#include "tests/support/app_process.h"
#include "tests/support/pdf_files.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::writeBytes;

fs::path builtHelper() { return fs::path(ORVANE_BINARY_DIR) / PdfFirstPage::helperName; }

// A stand-in helper: a script run directly (never through a shell line) with the helper's arguments.
fs::path fakeHelper(const fs::path& folder, const std::string& name, const std::string& body) {
    const fs::path file = folder / name;
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run. Linux refuses to execute a file that is still open
    // for writing.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    // A file made by a stream has no execute permission, and the script is started directly, so
    // the owner needs it.
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

QByteArray redPng(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PdfFirstPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::desktopApplication();
        // The hostile documents test reads the skip lines back from standard output, so logging
        // has to be on before it loads.
        Log::enable();
    }
    // Without this, a later test could still draw with a script whose temporary folder is gone.
    void TearDown() override { PdfFirstPage::drawWith(std::nullopt); }
};

// The hostile documents end their helper at its limits and are skipped with the usual line; the
// good document beside them still shows, and this process never holds what they asked for.
TEST_F(PdfFirstPageTest, HostileDocumentsAreSkippedAndAGoodOneStillDraws) {
    ASSERT_TRUE(fs::exists(builtHelper())) << builtHelper();
    PdfFirstPage::drawWith(PdfFirstPage::Drawer{builtHelper(), {.memoryMiB = 1024, .cpuSeconds = 2}});
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString());
    writeBytes(folder / "good.pdf", testing::plainPdf(QColor(0, 0, 255), 200, 100));
    writeBytes(folder / "nested.pdf", testing::nestedSavesPdf());
    writeBytes(folder / "endless.pdf", testing::endlessFormsPdf());
    writeBytes(folder / "picture.pdf", testing::largePicturePdf());
    writeBytes(folder / "torn.pdf", "%PDF-1.4\nthe rest is missing");
    // The document must be refused for what drawing it costs, not for its size on disk.
    ASSERT_LT(fs::file_size(folder / "nested.pdf"), 64u * 1024) << "the bomb is small";

    ::testing::internal::CaptureStdout();
    const auto icons = DesktopIcons::load(folder, 48);
    const std::string log = ::testing::internal::GetCapturedStdout();

    // Four of the five files are difficult, yet two icons come back: the large picture still draws
    // within the limits.
    ASSERT_EQ(icons.size(), 2u) << log;
    EXPECT_EQ(icons[0].name, "good");
    // The page of 200 × 100 is fitted by its longer side: 48 / 200 = 0.24, and 100 × 0.24 = 24.
    EXPECT_EQ(icons[0].image.size(), QSize(48, 24));
    EXPECT_FALSE(icons[0].image.hasAlphaChannel());
    EXPECT_EQ(icons[0].image.pixelColor(24, 12), QColor(0, 0, 255));
    EXPECT_EQ(icons[1].name, "picture");
    EXPECT_EQ(icons[1].image.size(), QSize(48, 32));
    for (const char* bad : {"nested.pdf", "endless.pdf", "torn.pdf"})
        EXPECT_NE(log.find(std::string("desktop icons: skipped ") + bad + ": not a picture after all\n"),
                  std::string::npos)
            << bad << "\n"
            << log;

    // `ru_maxrss` is the highest memory use since this process started, in kilobytes on Linux, so
    // the bound is 1 GiB. `RUSAGE_SELF` leaves the helpers out; what they used does not count
    // here.
    rusage own{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &own), 0);
    EXPECT_LT(own.ru_maxrss, 1024L * 1024) << "kilobytes at most in this process";
}

// Whatever the helper does, the answer is a picture of the asked size or nothing; a helper that
// hangs or floods is stopped.
TEST_F(PdfFirstPageTest, HelperThatMisbehavesGivesNoPage) {
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString());
    writeBytes(folder / "small.png", redPng(32, 16));
    writeBytes(folder / "large.png", redPng(500, 500));
    const std::string small = (folder / "small.png").string(), large = (folder / "large.png").string();
    // "fails" and "crashes" print a valid picture first, so good output alone must not be enough.
    // "closes and lingers" ends its output but stays alive, so reaching the end of the output must
    // not lead to an endless wait. `exec` replaces the shell, so the process to stop is the
    // sleeper itself and not a child of it.
    const struct {
        const char* name;
        std::string body;
        bool page;
    } cases[] = {
        {"answers", "cat '" + small + "'", true},
        {"fails", "cat '" + small + "'; exit 1", false},
        {"crashes", "cat '" + small + "'; kill -SEGV $$", false},
        {"garbage", "echo not a picture", false},
        {"silent", "exit 0", false},
        {"too large", "cat '" + large + "'", false},
        {"floods", "exec yes", false},
        {"hangs", "exec sleep 600", false},
        {"closes and lingers", "exec >&-; exec sleep 600", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A document of its own for each: one that failed is not tried again.
        const fs::path document = folder / ("document " + std::to_string(++n) + ".pdf");
        writeBytes(document, testing::plainPdf(Qt::white));
        // The two sleepers would run for 600 seconds; the limit of 5 ends them and keeps the test
        // short.
        PdfFirstPage::drawWith(PdfFirstPage::Drawer{fakeHelper(folder, "helper" + std::to_string(n), c.body),
                                                    {.wallSeconds = 5}});
        const auto page = PdfFirstPage::draw(document, 32);
        EXPECT_EQ(page.has_value(), c.page);
        if (page) {
            EXPECT_EQ(page->size(), QSize(32, 16));
        }
    }
}

// The file's name reaches the helper as one argument, exactly, whatever it holds; a document that
// gave no page is not tried again until it changes.
TEST_F(PdfFirstPageTest, NameIsPassedAsItIsAndAFailureIsRemembered) {
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString());
    // If a shell ever read this name, either substitution would create a file called "pwned". The
    // quotes would also break a badly quoted command.
    const fs::path document = folder / "a \"b\" $(touch pwned) `touch pwned`; c'.pdf";
    writeBytes(document, testing::plainPdf(Qt::white));
    const fs::path seen = folder / "seen";
    // The script appends its first argument as one line per run, so the file shows both the exact
    // name and how often the helper was started.
    PdfFirstPage::drawWith(PdfFirstPage::Drawer{
        fakeHelper(folder, "helper", "printf '%s\\n' \"$1\" >> '" + seen.string() + "'; exit 1"), {}});

    EXPECT_FALSE(PdfFirstPage::draw(document, 32));
    EXPECT_FALSE(PdfFirstPage::draw(document, 32));
    // One line after two calls: the second was answered without starting the helper.
    EXPECT_EQ(testing::readAll(seen), document.string() + "\n");
    EXPECT_FALSE(fs::exists(folder / "pwned"));

    // Only the modification time moves, and by whole seconds, so the change shows even where file
    // times are coarse.
    fs::last_write_time(document, fs::last_write_time(document) + std::chrono::seconds(5));
    EXPECT_FALSE(PdfFirstPage::draw(document, 32));
    EXPECT_EQ(testing::readAll(seen), document.string() + "\n" + document.string() + "\n");
}

// The helper draws below the program's priority, from its start.
TEST_F(PdfFirstPageTest, HelperRunsNicerThanTheProgram) {
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString());
    const fs::path document = folder / "a.pdf";
    writeBytes(document, testing::plainPdf(Qt::white));
    const fs::path niceness = folder / "niceness";
    PdfFirstPage::drawWith(PdfFirstPage::Drawer{
        fakeHelper(folder, "helper", "nice > '" + niceness.string() + "'; exit 1"), {}});
    EXPECT_FALSE(PdfFirstPage::draw(document, 32));
    // -1 is a valid priority as well as the error result of `getpriority`, so only `errno`,
    // cleared first, can tell them apart.
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    // Niceness ends at 19 on Linux, so a test run that is already nice expects 19 and not the full
    // sum.
    EXPECT_EQ(testing::readAll(niceness), std::to_string(std::min(own + PdfFirstPage::niceness, 19)) + "\n");
}

// Many documents at once start no more helpers together than the limit.
TEST_F(PdfFirstPageTest, OnlyAFewHelpersRunAtOnce) {
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()), running = folder / "running",
                   counts = folder / "counts";
    fs::create_directory(running);
    fs::create_directory(folder / "documents");
    for (int i = 0; i < 16; ++i)
        writeBytes(folder / "documents" / ("d" + std::to_string(i) + ".pdf"), testing::plainPdf(Qt::white));
    // Each script makes a folder named by its process id, waits so that runs overlap, writes down
    // how many such folders exist, then removes its own. With three running together, a count can
    // reach 3.
    PdfFirstPage::drawWith(PdfFirstPage::Drawer{
        fakeHelper(folder, "helper",
                   "mkdir '" + running.string() + "/'$$; sleep 0.3; ls '" + running.string() +
                       "' | wc -l >> '" + counts.string() + "'; rmdir '" + running.string() + "/'$$; exit 1"),
        {}});
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(DesktopIcons::load(folder / "documents", 32).empty());
    ::testing::internal::GetCapturedStdout();
    std::ifstream in(counts);
    int most = 0, lines = 0;
    for (int count = 0; in >> count; ++lines) most = std::max(most, count);
    // One count for each document: the limit makes helpers wait their turn and drops none.
    EXPECT_EQ(lines, 16);
    EXPECT_GE(most, 1);
    EXPECT_LE(most, PdfFirstPage::maxHelpers);
}

TEST(PdfFirstPageHelper, FoundBesideTheProgramOrInLibexec) {
    QTemporaryDir dir;
    const fs::path root = fs::path(dir.path().toStdString());
    fs::create_directories(root / "build");
    fs::create_directories(root / "usr" / "bin");
    fs::create_directories(root / "usr" / "libexec" / "orvane");
    fs::create_directories(root / "bare");
    writeBytes(root / "build" / PdfFirstPage::helperName, "x");
    writeBytes(root / "usr" / "libexec" / "orvane" / PdfFirstPage::helperName, "x");
    EXPECT_EQ(PdfFirstPage::helperFor(root / "build"), root / "build" / PdfFirstPage::helperName);
    // From `usr/bin` the search goes to the neighbouring `usr/libexec/orvane`, as in an installed
    // tree.
    EXPECT_EQ(PdfFirstPage::helperFor(root / "usr" / "bin"),
              root / "usr" / "libexec" / "orvane" / PdfFirstPage::helperName);
    EXPECT_EQ(PdfFirstPage::helperFor(root / "bare"), std::nullopt);
}

}  // namespace
}  // namespace orvane
