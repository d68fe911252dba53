/*
 * Checks how DesktopIcons turns a folder's entries into desktop icons, using real files built in
 * temporary folders. Small builders make pictures, sparse files, bare PNG headers and icon files;
 * a test then loads the folder at a given side, compares names, sizes and pixels, and reads the
 * reasons for left-out entries from the captured log through skips(). The PDF helper, wallpaper
 * config, Qt icon theme, shared main queue and chosen folder belong to the whole process, so a
 * value left behind reaches the tests that follow. Rules for order, labels, member choice, palette
 * and emptiness are checked on tables or tiny images without a folder.
 */
#include "app/desktop/desktop_icons.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "app/desktop/heic_file.h"
#include "app/desktop/pdf_first_page.h"
#include "app/desktop/wallpaper_config.h"
#include "desktop_application.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/log/log.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Vga = SkinScene::Vga;

// The path does not keep the folder alive: QTemporaryDir deletes it when it goes out of scope, so
// the object has to outlive every use of the path.
fs::path pathOf(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

QImage filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// Qt takes the format from the file's suffix. ASSERT_TRUE needs a void function and returns from
// this helper alone, so the calling test is marked failed but goes on.
void save(const QImage& image, const fs::path& file) {
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
}

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// Growing an empty file fills it with zeros, which on file systems with holes takes almost no disk
// space, so files past the size limit stay cheap to make.
void sparse(const fs::path& file, std::uintmax_t bytes) {
    write(file, "");
    fs::resize_file(file, bytes);
}

// A PNG whose header claims a picture of that size, with no pixels behind it.
std::string claimedPng(std::uint32_t w, std::uint32_t h) {
    // The CRC-32 that PNG puts after each chunk, computed bit by bit. The term 0u - (c & 1u) is
    // all ones when the bit shifted out is 1 and zero otherwise, so the polynomial is mixed in
    // just for set bits.
    const auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG numbers are big-endian: 20000 is 0x4E20 and becomes the bytes 00 00 4E 20.
    const auto u32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The length field counts the data alone, while the checksum covers the type and the data.
    // With a wrong checksum a reader could refuse the file before it looks at the claimed size.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return u32(std::uint32_t(data.size())) + type + data + u32(crc(type + data));
    };
    // The last five header bytes mean 8 bits a channel, RGBA, and zero for compression, filter and
    // interlace. Their length is passed explicitly because a string built from the bare literal
    // would end at its first zero byte.
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", u32(w) + u32(h) + std::string("\x08\x06\0\0\0", 5)) + chunk("IDAT", "") +
           chunk("IEND", "");
}

// The skip lines of a load, by entry name.
std::map<std::string, std::string> skips(const std::string& output) {
    // Keyed by entry name, so the order of the log lines does not matter; a second line for the
    // same entry would replace the first.
    std::map<std::string, std::string> out;
    const std::string prefix = "desktop icons: skipped ";
    std::size_t at = 0;
    while ((at = output.find(prefix, at)) != std::string::npos) {
        // Without a closing newline, end is npos: substr then takes the rest of the output, and
        // the next find starts at npos and ends the loop.
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at + prefix.size(), end - at - prefix.size());
        // The first ": " parts name from reason, so "zero.png: empty" gives "zero.png" and
        // "empty". Entry names used with this helper must not contain ": " themselves.
        const std::size_t colon = line.find(": ");
        out[line.substr(0, colon)] = line.substr(colon + 2);
        at = end;
    }
    return out;
}

// Sets up what loading a folder needs: the Qt application, the log that skips() reads from
// standard output, and the PDF helper from the build folder.
class DesktopIconsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::desktopApplication();
        Log::enable();
        // Test binaries are not beside the program, where it finds the helper that draws PDFs.
        PdfFirstPage::drawWith(
            PdfFirstPage::Drawer{fs::path(ORVANE_BINARY_DIR) / PdfFirstPage::helperName, {}});
    }
    // The drawer is shared by the whole process. Clearing it here also undoes the replacement that
    // CountOpensNoEntry installs in the middle of its test.
    void TearDown() override { PdfFirstPage::drawWith(std::nullopt); }
};

TEST_F(DesktopIconsTest, FolderOfMixedEntriesGivesOnlyPicturesAndApplications) {
    QTemporaryDir dir, elsewhere;
    const fs::path folder = pathOf(dir), outside = pathOf(elsewhere);
    // The leading numbers set this picture's place in the order but vanish from its label: "02 -
    // good.png" sorts first and shows as "good".
    save(filled(20, 10, Qt::red), folder / "02 - good.png");
    save(filled(4000, 3000, Qt::blue, QImage::Format_RGB32), folder / "10 large.jpg");
    write(folder / "zero.png", "");
    // This one decodes without trouble, and is left out because no pixel can be seen.
    save(filled(8, 8, Qt::transparent), folder / "clear.png");
    write(folder / "notes.txt", "hello");
    write(folder / "fake.png", "not a picture at all");
    // The expected reason quotes 20000 × 20000, a size that stands nowhere but in the header,
    // since the file holds no pixels.
    write(folder / "vast.png", claimedPng(20000, 20000));
    ASSERT_TRUE(HeicFile::write(filled(64, 48, Qt::cyan, QImage::Format_RGB32), folder / "photo.heic", 0.9));
    sparse(folder / "huge.png", DesktopIcons::maxBytes + 1);
    fs::create_directory(folder / "sub");
    // A dot file appears neither among the icons nor in the expected skips: it is passed over
    // without a log line.
    save(filled(8, 8, Qt::green), folder / ".hidden.png");
    save(filled(8, 8, Qt::green), outside / "away.png");
    // Three links, three outcomes: one to a picture outside the folder is refused, one to a
    // picture inside becomes an icon under the link's own name, and one to nothing is reported as
    // such.
    fs::create_symlink(outside / "away.png", folder / "away.png");
    fs::create_symlink(folder / "02 - good.png", folder / "link.png");
    fs::create_symlink(folder / "gone.png", folder / "dangling.png");
    // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does here.
    // It carries a picture's suffix so that the name alone would not rule it out.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    save(filled(16, 16, Qt::yellow), outside / "tool.png");
    // The icon lies outside the folder, which an absolute Icon path may do though a link may not.
    // The second group has a Name too, and "My Tool" in the result shows that it does not override
    // the one in [Desktop Entry].
    write(folder / "tool.desktop", "[Desktop Entry]\nType=Application\nName=My Tool\nExec=/bin/false\nIcon=" +
                                       (outside / "tool.png").string() + "\n[Other]\nName=Wrong\n");

    ::testing::internal::CaptureStdout();
    const auto started = std::chrono::steady_clock::now();
    const auto icons = DesktopIcons::load(folder, 32);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_LT(seconds, 30) << "a FIFO entry must never be opened";

    std::vector<std::string> names;
    for (const auto& icon : icons) names.push_back(icon.name.toStdString());
    // The order follows the file names, not the labels: "tool.desktop" comes after "photo.heic",
    // so "My Tool" is last although M sorts before p.
    EXPECT_EQ(names, (std::vector<std::string>{"good", "large", "link", "photo", "My Tool"}));
    ASSERT_EQ(icons.size(), 5u);
    // A picture smaller than the side keeps its size; it is not scaled up to 32.
    EXPECT_EQ(icons[0].image.size(), QSize(20, 10));
    EXPECT_EQ(icons[0].image.pixelColor(5, 5), QColor(Qt::red));
    // The longer edge is fitted to the side and the shape kept: 4000 × 3000 at side 32 gives a
    // height of 3000 * 32 / 4000 = 24.
    EXPECT_EQ(icons[1].image.size(), QSize(32, 24));  // read at the icon's size
    EXPECT_FALSE(icons[1].image.hasAlphaChannel());
    EXPECT_EQ(icons[3].image.size(), QSize(32, 24));
    EXPECT_EQ(icons[4].image.size(), QSize(16, 16));
    EXPECT_EQ(icons[4].image.pixelColor(3, 3), QColor(Qt::yellow));

    // The whole map is compared, so an extra skip fails the test as much as a missing one. One
    // byte past the limit still rounds to "30 MB" in the message.
    const std::map<std::string, std::string> expected{
        {"zero.png", "not a picture after all"},
        {"clear.png", "empty"},
        {"notes.txt", "not a picture or an app"},
        {"fake.png", "not a picture after all"},
        {"vast.png", "20000 × 20000 pixels, too large"},
        {"huge.png", "30 MB, over 30"},
        {"sub", "not a picture or an app"},
        {"away.png", "the link leads out of the folder"},
        {"dangling.png", "the alias leads nowhere"},
        {"pipe.png", "not a picture or an app"},
    };
    EXPECT_EQ(skips(log), expected) << log;
}

// The count takes each entry's name, kind, link and size, and opens none: no picture is
// decoded, no document drawn, and a FIFO holds nothing up.
TEST_F(DesktopIconsTest, CountOpensNoEntry) {
    QTemporaryDir dir, elsewhere;
    const fs::path folder = pathOf(dir), outside = pathOf(elsewhere);
    save(filled(20, 10, Qt::red), folder / "good.png");
    // Counted although load() would skip it: telling that the content is no picture would mean
    // opening the file.
    write(folder / "fake.png", "not a picture at all");
    write(folder / "letter.pdf", "%PDF-1.4\nwhatever follows");
    write(folder / "tool.desktop", "[Desktop Entry]\nName=Tool\nIcon=tool\n");
    write(folder / "notes.txt", "hello");
    sparse(folder / "huge.png", DesktopIcons::maxBytes + 1);
    // A folder with a picture's suffix shows that the kind of the entry is looked at and not just
    // its name.
    fs::create_directory(folder / "sub.png");
    save(filled(8, 8, Qt::green), folder / ".hidden.png");
    save(filled(8, 8, Qt::green), outside / "away.png");
    fs::create_symlink(outside / "away.png", folder / "away.png");
    fs::create_symlink(folder / "good.png", folder / "link.png");
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    const fs::path drawn = outside / "drawn";
    const fs::path helper = outside / "helper";
    // The stream is a temporary and closes at the end of this statement. Linux refuses to execute
    // a file that is still open for writing, so a helper left open could never leave its marker.
    std::ofstream(helper) << "#!/bin/sh\ntouch '" << drawn.string() << "'\nexit 1\n";
    fs::permissions(helper, fs::perms::owner_all);
    PdfFirstPage::drawWith(PdfFirstPage::Drawer{helper, {}});

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(DesktopIcons::count(folder), 5);  // good, fake, letter, tool, link
    // Counting also logs nothing, not even for the entries it leaves out.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(drawn)) << "no document is drawn to be counted";
    EXPECT_EQ(DesktopIcons::count(folder / "gone"), 0);
}

// A document's first page becomes its icon, as large as the side allows; one that does not open
// is skipped as no picture.
TEST_F(DesktopIconsTest, PdfShowsItsFirstPage) {
    QTemporaryDir dir;
    const fs::path folder = pathOf(dir);
    {
        // The inner scope matters: the painter is destroyed first and then the writer, and the PDF
        // is complete on disk when both are gone, before load() reads it.
        QPdfWriter writer(QString::fromStdString((folder / "letter.pdf").string()));
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Without margins the filled rectangle covers the whole sheet, so the page's middle and
        // its proportions can be checked directly.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        const QRect page(0, 0, writer.width(), writer.height());
        painter.fillRect(page, QColor(0, 0, 255));
        // The second page, green, never shows.
        writer.newPage();
        painter.fillRect(page, QColor(0, 255, 0));
    }
    write(folder / "torn.pdf", "%PDF-1.4\nthe rest is missing");

    ::testing::internal::CaptureStdout();
    const auto icons = DesktopIcons::load(folder, 64);
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(icons.size(), 1u) << log;
    EXPECT_EQ(icons[0].name.toStdString(), "letter");
    const QImage& page = icons[0].image;
    EXPECT_EQ(page.height(), 64);
    // A4 measures 210 × 297 mm, so a height of 64 gives a width of about 45.3; the tolerance
    // leaves room for rounding to whole pixels.
    EXPECT_NEAR(page.width(), 64 * 210 / 297.0, 1.5);
    const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
    // Loose bounds allow for slight colour shifts in drawing, yet still tell the blue first page
    // from the green second one.
    EXPECT_GT(middle.blue(), 200);
    EXPECT_LT(middle.green(), 60);
    EXPECT_EQ(skips(log), (std::map<std::string, std::string>{{"torn.pdf", "not a picture after all"}})) << log;
}

TEST_F(DesktopIconsTest, SizeLimitIsInclusive) {
    QTemporaryDir dir;
    const fs::path folder = pathOf(dir);
    // A picture padded up to exactly the limit is still opened and read.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    filled(6, 6, Qt::red).save(&buffer, "PNG");
    write(folder / "edge.png", png.toStdString());
    // The added zeros come after the PNG's end chunk, where a decoder has already stopped, so the
    // picture stays readable at exactly maxBytes.
    fs::resize_file(folder / "edge.png", DesktopIcons::maxBytes);
    sparse(folder / "over.png", DesktopIcons::maxBytes + 1);
    ::testing::internal::CaptureStdout();
    const auto icons = DesktopIcons::load(folder, 32);
    const auto log = skips(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].name, "edge");
    EXPECT_EQ(log, (std::map<std::string, std::string>{{"over.png", "30 MB, over 30"}}));
}

TEST_F(DesktopIconsTest, ReadingTwiceServesTheCacheAndAChangedFileIsReadAgain) {
    QTemporaryDir dir;
    const fs::path folder = pathOf(dir);
    // BMP is stored uncompressed here, so a red and a blue picture of the same dimensions have the
    // same file size. With PNG the size could differ and give the change away.
    save(filled(10, 10, Qt::red), folder / "a.bmp");
    ASSERT_EQ(DesktopIcons::load(folder, 32).at(0).image.pixelColor(0, 0), QColor(Qt::red));
    // Same size and time: the cached bitmap stands even though the bytes changed.
    const auto time = fs::last_write_time(folder / "a.bmp");
    save(filled(10, 10, Qt::blue), folder / "a.bmp");
    // Saving moved the file's time forward; putting the old time back leaves the bytes as the sole
    // difference.
    fs::last_write_time(folder / "a.bmp", time);
    EXPECT_EQ(DesktopIcons::load(folder, 32).at(0).image.pixelColor(0, 0), QColor(Qt::red));
    // Five seconds is a step that even a file system with coarse timestamps records.
    fs::last_write_time(folder / "a.bmp", time + std::chrono::seconds(5));
    EXPECT_EQ(DesktopIcons::load(folder, 32).at(0).image.pixelColor(0, 0), QColor(Qt::blue));
}

TEST(DesktopIconsOrder, NamesSortLikeTheFileManager) {
    // Each pair holds one rule. Digit runs compare as numbers, so 2 comes before 10 and 007 before
    // 8. Case is ignored, so "b.png" precedes "C.jpg". "x.png" precedes "x 1.png", although a
    // space sorts before a dot byte by byte.
    const struct {
        const char* a;
        const char* b;
    } ordered[] = {
        {"Photo 2.png", "Photo 10.png"}, {"a.jpg", "a.png"},   {"apple.png", "Banana.png"},
        {"img007.png", "img8.png"},      {"x.png", "x 1.png"}, {"b.png", "C.jpg"},
    };
    for (const auto& c : ordered) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        // Both directions are checked, and equal names below, because a sort needs a strict order:
        // true one way, false the other, and false for a name against itself.
        EXPECT_TRUE(DesktopIcons::before(c.a, c.b));
        EXPECT_FALSE(DesktopIcons::before(c.b, c.a));
    }
    EXPECT_FALSE(DesktopIcons::before("same.png", "same.png"));
}

TEST(DesktopIconsLabel, LeadingNumbersGoUnlessNothingIsLeft) {
    // A short leading number goes together with the separators after it: "123_abc" becomes "abc".
    // Four digits stay, as in "1234 x", and so does "7.-_", which would leave nothing. Just the
    // first run is cut, so "12 3 go" becomes "3 go", and just the last suffix, so
    // "archive.tar.png" keeps ".tar".
    const struct {
        const char* file;
        const char* label;
    } cases[] = {{"01 - Sunset.jpg", "Sunset"}, {"2024.png", "2024"},   {"123_abc.png", "abc"},
                 {"1234 x.png", "1234 x"},      {"7.-_.png", "7.-_"},   {"archive.tar.png", "archive.tar"},
                 {"Plain.PNG", "Plain"},        {"12 3 go.png", "3 go"}};
    for (const auto& c : cases) EXPECT_EQ(DesktopIcons::label(c.file).toStdString(), c.label) << c.file;
}

// An application is labelled in the locale's language where its entry has a name in it:
// language and country first, then the language, then the plain name.
TEST_F(DesktopIconsTest, ApplicationNamesFollowTheLocale) {
    QTemporaryDir dir;
    const fs::path folder = pathOf(dir);
    save(filled(16, 16, Qt::yellow), folder / "tool.png");
    const std::string icon = "Icon=" + (folder / "tool.png").string() + "\n";
    // The plain name stands first in the file, so a reader that stopped at the first name found
    // would fail the localized cases.
    write(folder / "all.desktop", "[Desktop Entry]\nName=Tool\nName[pt]=Ferramenta\nName[pt_BR]=Ferramenta BR\n"
                                  "Name[sr@latin]=Alat\nName[sr]=Алат\n" + icon);
    // The German name is present but empty, and must count as missing: under de_DE the label is
    // "Plain", not blank.
    write(folder / "plain.desktop", "[Desktop Entry]\nName[de]=\nName=Plain\n" + icon);
    // For pt_PT there is no Name[pt_PT], so Name[pt] gives "Ferramenta". For sr_RS@latin the first
    // two keys are missing and Name[sr@latin] gives "Alat", ahead of Name[sr].
    const struct {
        const char* locale;
        const char* all;
        const char* plain;
    } cases[] = {
        {"pt_BR.UTF-8", "Ferramenta BR", "Plain"}, {"pt_PT.UTF-8", "Ferramenta", "Plain"},
        {"pt", "Ferramenta", "Plain"},             {"sr_RS@latin", "Alat", "Plain"},
        {"sr_RS.UTF-8", "Алат", "Plain"},          {"de_DE", "Tool", "Plain"},
        {"C", "Tool", "Plain"},                    {"", "Tool", "Plain"},
    };
    // The config is shared by the process, so it is kept here and installed again after the loop.
    // The checks in between are EXPECTs, which do not return early and skip that step.
    const WallpaperConfig before = WallpaperConfig::current();
    for (const auto& c : cases) {
        WallpaperConfig config = before;
        config.messagesLocale = c.locale;
        WallpaperConfig::install(config);
        std::vector<std::string> names;
        // The same folder is loaded at the same side for each locale with its files unchanged, so
        // a label remembered from an earlier locale would show up here.
        for (const auto& found : DesktopIcons::load(folder, 16)) names.push_back(found.name.toStdString());
        EXPECT_EQ(names, (std::vector<std::string>{c.all, c.plain, "tool"})) << c.locale;
    }
    WallpaperConfig::install(before);
    // The encoding is dropped and the modifier kept. A key with the country but no modifier comes
    // before one with the modifier but no country.
    EXPECT_EQ(DesktopIcons::nameKeys("ru_RU.UTF-8@latin"),
              (std::vector<QString>{"Name[ru_RU@latin]", "Name[ru_RU]", "Name[ru@latin]", "Name[ru]", "Name"}));
}

// Qt keeps its icon theme settings without a lock and the main thread uses them: they are read
// there, at once from the main thread, and handed over from any other, which waits for them.
TEST_F(DesktopIconsTest, ThemeSettingsAreReadOnTheMainThread) {
    QTemporaryDir themes;
    const fs::path theme = pathOf(themes) / "orvane-test";
    fs::create_directories(theme / "16x16" / "apps");
    write(theme / "index.theme",
          "[Icon Theme]\nName=orvane-test\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
    save(filled(16, 16, Qt::magenta), theme / "16x16" / "apps" / "orvane-test-tool.png");
    // Qt holds these settings for the whole application, so they are kept here to be restored
    // after both loads.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("orvane-test");
    QTemporaryDir dir;
    write(pathOf(dir) / "tool.desktop", "[Desktop Entry]\nName=Tool\nIcon=orvane-test-tool\n");

    FakeMainQueue queue;
    MainQueue* const before = MainQueue::setShared(&queue);
    // Nothing drains the fake queue during this call. A lookup that was posted and waited for on
    // the main thread would therefore never finish.
    const auto onMain = DesktopIcons::load(pathOf(dir), 16);
    EXPECT_EQ(queue.pending(), 0u) << "the main thread looks up at once";
    // Another side: not served from the cache.
    auto onWorker = std::async(std::launch::async, [&] { return DesktopIcons::load(pathOf(dir), 8); });
    const bool handedOver = testing::eventually([&] { return queue.pending() > 0; }, std::chrono::seconds(60));
    // This must not be an ASSERT: returning early would destroy the future, whose destructor waits
    // for the worker, while the worker waits for a queue that nobody drains any more.
    EXPECT_TRUE(handedOver);
    // A zero wait is just a poll, and timeout means that load() has not returned yet.
    EXPECT_EQ(onWorker.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the worker waits for the main thread";
    // Runs the handed-over lookup on this thread, which frees the worker; calling get() before
    // this would block both threads for good.
    queue.drain();
    const auto fromWorker = onWorker.get();
    // Restored once the worker has finished, since it uses the shared queue, and before the local
    // queue goes out of scope.
    MainQueue::setShared(before);
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);

    for (const auto* icons : {&onMain, &fromWorker}) {
        ASSERT_EQ(icons->size(), 1u);
        EXPECT_EQ(icons->front().name, "Tool");
        EXPECT_EQ(icons->front().image.pixelColor(4, 4), QColor(Qt::magenta));
    }
    EXPECT_EQ(fromWorker.front().image.size(), QSize(8, 8));
}

// A theme's icon file gets the checks of a file named directly: a FIFO is never opened and a
// file past the size limit never read. A name with "/" is no theme's name, whatever it would
// lead to; a name with dashes falls back to its shorter forms.
TEST_F(DesktopIconsTest, ThemeIconFilesAreCheckedLikeFilesNamedDirectly) {
    QTemporaryDir themes;
    const fs::path theme = pathOf(themes) / "orvane-test";
    fs::create_directories(theme / "16x16" / "apps");
    fs::create_directories(theme / "scalable" / "apps");
    write(theme / "index.theme",
          "[Icon Theme]\nName=orvane-test\nDirectories=16x16/apps,scalable/apps\n\n[16x16/apps]\nSize=16\n"
          "Type=Fixed\n\n[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=256\nType=Scalable\n");
    save(filled(16, 16, Qt::magenta), theme / "16x16" / "apps" / "plain.png");
    save(filled(16, 16, Qt::cyan), theme / "16x16" / "apps" / "tool.png");
    ASSERT_EQ(::mkfifo((theme / "16x16" / "apps" / "piped.png").c_str(), 0600), 0);
    // The oversized file sits in the scalable directory, so the size limit is tested for a theme's
    // SVG as well as for pictures in the folder.
    sparse(theme / "scalable" / "apps" / "vast.svg", DesktopIcons::maxBytes + 1);
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("orvane-test");
    QTemporaryDir dir;
    const fs::path folder = pathOf(dir);
    // "tool-extra-name" is not in the theme and shortens to "tool-extra" and then "tool", which is
    // the cyan picture. "../16x16/apps/plain" would lead to a real picture, so its refusal comes
    // from the name alone.
    for (const auto& [entry, icon] : std::map<std::string, std::string>{
             {"plain", "plain"},
             {"piped", "piped"},
             {"vast", "vast"},
             {"dash", "tool-extra-name"},
             {"dots", "../16x16/apps/plain"},
             {"up", ".."}})
        write(folder / (entry + ".desktop"), "[Desktop Entry]\nName=" + entry + "\nIcon=" + icon + "\n");

    ::testing::internal::CaptureStdout();
    const auto icons = DesktopIcons::load(folder, 16);
    const std::string log = ::testing::internal::GetCapturedStdout();
    // Restored before the checks, because a failing ASSERT returns at once and would leave the
    // test theme in place for later tests.
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);

    ASSERT_EQ(icons.size(), 2u) << log;
    EXPECT_EQ(icons[0].name, "dash");
    EXPECT_EQ(icons[0].image.pixelColor(4, 4), QColor(Qt::cyan));
    EXPECT_EQ(icons[1].name, "plain");
    EXPECT_EQ(icons[1].image.pixelColor(4, 4), QColor(Qt::magenta));
    EXPECT_EQ(skips(log), (std::map<std::string, std::string>{
                              {"dots.desktop", "the icon name is no theme's"},
                              {"up.desktop", "the icon name is no theme's"},
                              {"piped.desktop", "not a picture after all"},
                              {"vast.desktop", "not a picture after all"},
                          }))
        << log;
}

TEST_F(DesktopIconsTest, LaunchSwitchesHoldForThisRunOnly) {
    auto stored = UserDefaults::standard();
    stored->set("desktopIconsFolder", std::string("/stored/folder"));
    stored->set("desktopIconsRaw", false);

    // The state at this point depends on what ran earlier in the process, so the first apply() is
    // compared with whatever was in force and not with fixed values.
    const auto folderBefore = DesktopIcons::folder();
    const bool rawBefore = DesktopIcons::raw();
    // No folder and a false flag stand for switches that were not given, and change nothing.
    DesktopIcons::apply(std::nullopt, false);
    EXPECT_EQ(DesktopIcons::folder(), folderBefore);
    EXPECT_EQ(DesktopIcons::raw(), rawBefore);

    DesktopIcons::apply(std::string("~/Icons"), true);
    // A leading "~" is expanded by the program to the home folder, since no shell has done it for
    // this value.
    EXPECT_EQ(DesktopIcons::folder(), fs::path(QDir::homePath().toStdString()) / "Icons");
    EXPECT_TRUE(DesktopIcons::raw());

    // The word "none" is not a path: it turns the folder off. The false beside it does not clear
    // the raw flag set above.
    DesktopIcons::apply(std::string("none"), false);
    EXPECT_EQ(DesktopIcons::folder(), std::nullopt);
    EXPECT_TRUE(DesktopIcons::raw()) << "none keeps the raw flag";

    DesktopIcons::apply(std::nullopt, true);
    EXPECT_TRUE(DesktopIcons::raw());

    // The user's stored choices are untouched.
    EXPECT_EQ(stored->getString("desktopIconsFolder"), "/stored/folder");
    EXPECT_EQ(stored->getBool("desktopIconsRaw"), false);
}

TEST_F(DesktopIconsTest, SceneFallsBackToOwnSetWithoutUsableFolder) {
    QTemporaryDir dir;
    const fs::path folder = pathOf(dir);
    // Three folders give no icons, namely none chosen, a missing one and an empty one, and each
    // yields nullopt instead of an empty list, which is the sign to use the built-in set.
    DesktopIcons::setFolder(std::nullopt);
    EXPECT_EQ(DesktopIcons::forScene(32), std::nullopt);
    DesktopIcons::setFolder(folder / "missing");
    EXPECT_EQ(DesktopIcons::forScene(32), std::nullopt);
    DesktopIcons::setFolder(folder);
    EXPECT_EQ(DesktopIcons::forScene(32), std::nullopt);  // empty
    save(filled(4, 4, Qt::red), folder / "one.png");
    // The folder is not set again after the picture is added, so forScene() has to look at its
    // current content on each call.
    const auto icons = DesktopIcons::forScene(32);
    ASSERT_TRUE(icons);
    EXPECT_EQ(icons->size(), 1u);
    DesktopIcons::setFolder(std::nullopt);
}

TEST(DesktopIconsSet, PicksTheNarrowestMemberAtLeastTheSide) {
    // The answer is an index. Side 48 in {16, 32, 128, 512} picks 128 at index 2; in {16, 32}
    // nothing reaches 64, so the widest wins. In {512, 128, 32} the order does not matter, and
    // equal widths give the first. An empty list gives 0, which names no member.
    const struct {
        std::vector<int> widths;
        int side;
        int pick;
    } cases[] = {{{16, 32, 128, 512}, 32, 1},
                 {{16, 32, 128, 512}, 48, 2},
                 {{16, 32}, 64, 1},
                 {{512, 128, 32}, 48, 1},
                 {{64, 64}, 48, 0},
                 {{0, 16}, 32, 1},
                 {{}, 32, 0}};
    for (const auto& c : cases) EXPECT_EQ(DesktopIcons::pick(c.widths, c.side), c.pick) << c.side;
}

// An icon file of PNG members, one colour a member.
QByteArray iconFile(const std::vector<std::pair<int, QColor>>& members) {
    std::vector<QByteArray> pngs;
    for (const auto& [side, colour] : members) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        filled(side, side, colour).save(&buffer, "PNG");
        pngs.push_back(png);
    }
    QByteArray out;
    // Icon files are little-endian, the opposite of the PNG chunks above; u32 writes its low half
    // first for the same reason.
    const auto u16 = [&](int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    const auto u32 = [&](qint64 v) { u16(int(v & 0xFFFF)), u16(int((v >> 16) & 0xFFFF)); };
    u16(0), u16(1), u16(int(members.size()));
    // Picture data begins after the 6-byte header and one 16-byte entry for each member, so with
    // three members the first offset is 6 + 48 = 54.
    qint64 offset = 6 + 16 * qint64(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Width and height have one byte each, and 0 stands for 256.
        const int side = members[i].first;
        out.append(char(side >= 256 ? 0 : side))
            .append(char(side >= 256 ? 0 : side))
            .append('\0')
            .append('\0');
        u16(1), u16(32), u32(pngs[i].size()), u32(offset);
        // The offsets assume that the pictures follow in the same order as their entries, as the
        // loop below writes them.
        offset += pngs[i].size();
    }
    for (const auto& png : pngs) out.append(png);
    return out;
}

TEST_F(DesktopIconsTest, IconSetGivesTheMemberNearestTheSide) {
    QTemporaryDir dir;
    const fs::path file = pathOf(dir) / "set.ico";
    write(file, iconFile({{16, Qt::red}, {32, Qt::green}, {128, Qt::blue}}).toStdString());
    const auto at32 = DesktopIcons::bestOfSet(file, 32);
    ASSERT_TRUE(at32);
    EXPECT_EQ(at32->size(), QSize(32, 32));
    EXPECT_EQ(at32->pixelColor(10, 10), QColor(Qt::green));
    const auto at48 = DesktopIcons::bestOfSet(file, 48);
    ASSERT_TRUE(at48);
    // No member is 48 wide, so the 128 one is chosen and scaled down; its blue shows that the 32
    // one was not enlarged.
    EXPECT_EQ(at48->size(), QSize(48, 48));
    EXPECT_EQ(at48->pixelColor(10, 10), QColor(Qt::blue));
}

TEST(DesktopIconsPosterize, DithersIntoThePaletteAndKeepsCellsUnderClearPixels) {
    testing::desktopApplication();
    // Grey 160 lies between gray and silver: the ordered dither makes a checker of them.
    QImage grey(2, 2, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(160, 160, 160));
    SkinScene::PixelCanvas canvas(2, 2);
    // The cells are written into the canvas in place, so the checks read the canvas and not the
    // returned picture.
    DesktopIcons::posterized(grey, canvas, QRectF(0, 0, 2, 2), true);
    EXPECT_EQ(canvas.at(0, 0), std::int32_t(Vga::gray));
    EXPECT_EQ(canvas.at(1, 0), std::int32_t(Vga::silver));
    EXPECT_EQ(canvas.at(0, 1), std::int32_t(Vga::silver));
    EXPECT_EQ(canvas.at(1, 1), std::int32_t(Vga::gray));

    // Row 0 of the picture is the top row of cells; half-alpha red is red once un-premultiplied;
    // a pixel below half alpha leaves its cell alone.
    QImage mixed(2, 2, QImage::Format_ARGB32_Premultiplied);
    mixed.setPixel(0, 0, qRgba(0, 0, 255, 255));
    // This format stores colours already multiplied by alpha, so 128 at alpha 128 means 128 * 255
    // / 128 = 255, full red. Without that step it would match a darker palette entry.
    mixed.setPixel(1, 0, qRgba(128, 0, 0, 128));
    mixed.setPixel(0, 1, qRgba(0, 100, 0, 100));
    mixed.setPixel(1, 1, qRgba(255, 255, 255, 255));
    SkinScene::PixelCanvas teal(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) teal.set(x, y, Vga::teal, SkinScene::PixelCanvas::keep);
    const QImage out = DesktopIcons::posterized(mixed, teal, QRectF(0, 0, 2, 2), true);
    // Cells count their rows from the bottom: the picture's pixel (0, 0) lands in cell (0, 1), and
    // its clear pixel (0, 1) lies over cell (0, 0).
    EXPECT_EQ(teal.at(0, 1), std::int32_t(Vga::blue));
    EXPECT_EQ(teal.at(1, 1), std::int32_t(Vga::red));
    EXPECT_EQ(teal.at(0, 0), std::int32_t(Vga::teal));
    EXPECT_EQ(teal.at(1, 0), std::int32_t(Vga::white));
    // Flags are stored row by row, at y * width + x. Painting cell (1, 1) cleared its keep flag,
    // while cell (0, 0) under the clear pixel still has it.
    EXPECT_EQ(teal.flags[1 * 2 + 1], 0);
    EXPECT_EQ(teal.flags[0], SkinScene::PixelCanvas::keep);
    // The returned picture keeps the usual row order, with blue at its top left.
    EXPECT_EQ(out.pixelColor(0, 0), QColor(0, 0, 255));
}

TEST(DesktopIconsEmpty, OnlyPicturesWithoutAnyFirmPixelAreEmpty) {
    // Alpha 100 is below half, so a picture made entirely of such pixels counts as empty although
    // it is not fully transparent.
    QImage faint = filled(100, 100, QColor(255, 0, 0, 100));
    EXPECT_TRUE(DesktopIcons::isEmpty(filled(10, 10, Qt::transparent)));
    EXPECT_TRUE(DesktopIcons::isEmpty(faint));
    // Four firm pixels among 10,000 are enough to make the picture count, so the test cannot go by
    // an average or a share of the area.
    faint.setPixelColor(50, 50, Qt::red);
    faint.setPixelColor(51, 50, Qt::red);
    faint.setPixelColor(50, 51, Qt::red);
    faint.setPixelColor(51, 51, Qt::red);
    EXPECT_FALSE(DesktopIcons::isEmpty(faint));
    // A format without alpha is opaque throughout, so even a single black pixel is a picture.
    EXPECT_FALSE(DesktopIcons::isEmpty(filled(1, 1, Qt::black, QImage::Format_RGB32)));
}

}  // namespace
}  // namespace orvane
