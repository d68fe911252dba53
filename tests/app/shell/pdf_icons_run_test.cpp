// The era desk of the running program shows the user's own desktop icons from a folder of PDFs,
// among them hostile ones: the program finds its PDF helper beside itself, skips the documents
// that pass the helper's limits with the usual line, draws the rest, and runs on.
#include <gtest/gtest.h>

#include <QColor>
#include <filesystem>
#include <string>

#include "tests/support/app_process.h"
#include "tests/support/pdf_files.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::writeBytes;

class PdfIconsRun : public testing::RunningProgramOnXTest {};

TEST_F(PdfIconsRun, HostileDocumentsAreSkippedAndTheProgramRunsOn) {
    const fs::path folder = scratch_.dir / "icons";
    fs::create_directories(folder);
    writeBytes(folder / "good.pdf", testing::plainPdf(QColor(0, 0, 255)));
    writeBytes(folder / "nested.pdf", testing::nestedSavesPdf());
    writeBytes(folder / "endless.pdf", testing::endlessFormsPdf());
    const QByteArray picture = testing::largePicturePdf();
    constexpr int pictures = 12;
    for (int i = 0; i < pictures; ++i)
        writeBytes(folder / ("picture " + std::to_string(i) + ".pdf"), picture);

    start({"--style", "office98", "--desktop-icons", folder.string()});
    for (const char* bad : {"nested.pdf", "endless.pdf"})
        EXPECT_TRUE(
            waitFor(std::string("desktop icons: skipped ") + bad + ": not a picture after all\n", 300))
            << bad << "\n"
            << out();
    ASSERT_TRUE(waitFor("desktop icons: " + std::to_string(pictures + 1) + " own: read in ", 300)) << out();
    EXPECT_EQ(testing::exitStatus(pid_), std::nullopt) << "still running\n" << out();
    EXPECT_EQ(out().find("is missing; documents are skipped"), std::string::npos) << out();
    EXPECT_EQ(out().find("watchdog:"), std::string::npos) << out();
    EXPECT_EQ(stop(), 0) << out();
}

}  // namespace
}  // namespace orvane
