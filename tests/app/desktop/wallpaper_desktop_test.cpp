/*
 * Checks how the desktop's present picture is found and laid out. Sources are tried in order: the
 * override file, GNOME's settings, then the root window's pixmap. The chain test passes a
 * FakeDesktop's functions in place of the system's, so it needs neither GNOME nor a real
 * background. The last test starts an Xvfb server, sets a root pixmap over its own connection and
 * reads it back through the system's source.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QPainter>
#include <cstdlib>

#include "app/desktop/wallpaper.h"
#include "app/desktop/wallpaper_map.h"
#include "platform/screens/root_pixmap.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/desktop/desktop_application.h"
#include "tests/app/model/temp_folder.h"
#include "tests/support/display_server.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Gravity = Wallpaper::Gravity;

QImage filledPicture(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// QImage::save picks the format from the name's extension. With .png no colour is lost, so the
// tests can compare exact pixels.
fs::path savePicture(const testing::TempFolder& folder, const std::string& name, QColor colour) {
    const fs::path file = folder.path() / name;
    EXPECT_TRUE(filledPicture({40, 30}, colour).save(QString::fromStdString(file.string())));
    return file;
}

// Sources that answer from a table and count what was asked.
struct FakeDesktop {
    // std::less<> lets find() take the string_view key without building a string from it.
    std::map<std::string, std::string, std::less<>> gnome;
    // While false, every key answers nullopt whatever the table holds, as on a desktop without
    // GNOME.
    bool hasGnome = false;
    std::optional<QImage> root;
    int rootReads = 0;

    // The lambdas hold this, so the FakeDesktop must outlive the Sources, and they see later
    // changes to its fields. Sources made from one object keep reading that object, even after it
    // has been copied.
    Wallpaper::Sources sources(std::optional<std::string> override = std::nullopt) {
        Wallpaper::Sources s;
        s.override = std::move(override);
        s.gnomeSetting = [this](std::string_view key) -> std::optional<std::string> {
            if (!hasGnome) return std::nullopt;
            const auto found = gnome.find(key);
            if (found == gnome.end()) return std::nullopt;
            return found->second;
        };
        s.rootPixmap = [this](const ScreenInfo&) {
            ++rootReads;
            return root;
        };
        return s;
    }
};

ScreenInfo screenAt(Rect frame) {
    ScreenInfo screen;
    screen.frame = frame;
    return screen;
}

// Sets the alpha byte to 255 so that the result compares with qRgb() whatever the image keeps
// there. No image gives 0, which no opaque colour equals.
QRgb pixelOf(const std::optional<QImage>& image) { return image ? image->pixel(0, 0) | 0xff000000u : 0; }

TEST(DesktopWallpaper, TheChainTakesTheFirstSourceWithAPicture) {
    testing::desktopApplication();
    testing::TempFolder folder;
    const ScreenInfo screen = screenAt({0, 0, 1280, 800});
    const fs::path own = savePicture(folder, "override.png", Qt::red);
    const fs::path gnomePicture = savePicture(folder, "gnome.png", Qt::green);
    // gsettings prints strings in single quotes, so the fake answers carry them too.
    const std::string gnomeUri = "'file://" + gnomePicture.string() + "'";
    FakeDesktop desktop;
    desktop.root = filledPicture({1280, 800}, Qt::blue);

    // The variable's file wins, stretched on black, and nothing else is asked.
    auto picture = Wallpaper::read(screen, desktop.sources(own.string()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixelOf(picture->image), qRgb(255, 0, 0));
    EXPECT_EQ(picture->layout, (Wallpaper::Layout{Gravity::resize, Qt::black}));
    // A variable naming a missing file means no picture at all, still stretched on black.
    EXPECT_FALSE(Wallpaper::image(screen, desktop.sources((folder.path() / "gone.png").string())));
    EXPECT_EQ(Wallpaper::layout(screen, desktop.sources((folder.path() / "gone.png").string())),
              (Wallpaper::Layout{Gravity::resize, Qt::black}));
    // Neither the good override nor the missing one let the search go on to the root window, which
    // had a blue picture ready.
    EXPECT_EQ(desktop.rootReads, 0);

    // GNOME's setting with its layout and colour.
    desktop.hasGnome = true;
    desktop.gnome = {
        {"picture-uri", gnomeUri}, {"picture-options", "'scaled'"}, {"primary-color", "'#102030'"}};
    picture = Wallpaper::read(screen, desktop.sources());
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixelOf(picture->image), qRgb(0, 255, 0));
    EXPECT_EQ(picture->layout, (Wallpaper::Layout{Gravity::resizeAspect, QColor(0x10, 0x20, 0x30)}));
    EXPECT_EQ(desktop.rootReads, 0);

    // A GNOME picture that cannot be shown leaves it to the root window.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"picture-options", "'none'"},
                                                          {"picture-uri", "'file:///nowhere/at/all.png'"},
                                                          {"picture-uri", "''"}}) {
        // Each case breaks its own copy, so one bad setting does not carry over to the next. The
        // sources must come from that copy, as desktop's would still read the good settings.
        auto broken = desktop;
        broken.gnome[key] = value;
        picture = Wallpaper::read(screen, broken.sources());
        ASSERT_TRUE(picture) << key << "=" << value;
        // The layout changes together with the picture: neither 'scaled' nor #102030 is kept, even
        // where only picture-uri is bad.
        EXPECT_EQ(pixelOf(picture->image), qRgb(0, 0, 255));
        EXPECT_EQ(picture->layout, (Wallpaper::Layout{Gravity::resize, Qt::black}));
    }

    // Nothing anywhere: no picture, the default layout.
    desktop.hasGnome = false;
    desktop.root.reset();
    EXPECT_FALSE(Wallpaper::read(screen, desktop.sources()));
    EXPECT_EQ(Wallpaper::layout(screen, desktop.sources()),
              (Wallpaper::Layout{Gravity::resizeAspectFill, Qt::black}));
}

TEST(DesktopWallpaper, AMovieGivesItsFirstPicture) {
    testing::desktopApplication();
    testing::TempFolder folder;
    const fs::path movie = folder.path() / "loop.mp4";
    // Makes ten frames of pure green. ffmpeg has to be on the PATH, or the test stops here.
    ASSERT_EQ(
        std::system(("ffmpeg -nostdin -y -v error -f lavfi -i color=c=0x00ff00:s=64x48:r=10 -frames:v 10 "
                     "-c:v mpeg4 -q:v 2 " +
                     movie.string())
                        .c_str()),
        0);
    // The program gives a movie 2 s; a busy machine may take longer to open and decode it.
    const auto frame = Wallpaper::readFile(movie.string(), std::chrono::seconds(60));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), QSize(64, 48));
    // The limits leave some room, because YUV conversion and lossy coding shift pure green a
    // little.
    const QColor middle = frame->pixelColor(32, 24);
    EXPECT_LT(middle.red(), 30);
    EXPECT_GT(middle.green(), 220);
    // A movie that cannot be played gives no picture rather than a wait.
    EXPECT_FALSE(Wallpaper::readFile(folder.write("broken.mov", "not a movie").string()));
}

TEST(DesktopWallpaper, GnomeWords) {
    struct Case {
        const char* option;
        std::optional<Gravity> gravity;
    };
    // Words are matched by exact case, so "Zoom" is as unknown as a misspelt one. It gives nullopt
    // just like "none".
    const Case cases[] = {{"zoom", Gravity::resizeAspectFill},
                          {"spanned", Gravity::resizeAspectFill},
                          {"scaled", Gravity::resizeAspect},
                          {"stretched", Gravity::resize},
                          {"centered", Gravity::center},
                          {"wallpaper", Gravity::center},
                          {"none", std::nullopt},
                          {"Zoom", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(Wallpaper::gnomeGravity(c.option), c.gravity) << c.option;

    // Either quote mark is taken, and backslash escapes are undone. An empty quoted string is
    // still a value, while a list or a lone quote mark gives nullopt. The lone mark needs care
    // because it is both the first and the last character.
    EXPECT_EQ(Wallpaper::gsettingsString("'file:///a/b.png'"), "file:///a/b.png");
    EXPECT_EQ(Wallpaper::gsettingsString("\"it's.png\""), "it's.png");
    EXPECT_EQ(Wallpaper::gsettingsString("'it\\'s.png'"), "it's.png");
    EXPECT_EQ(Wallpaper::gsettingsString("''"), "");
    EXPECT_EQ(Wallpaper::gsettingsString("@as []"), std::nullopt);
    EXPECT_EQ(Wallpaper::gsettingsString("'"), std::nullopt);
}

// Sets the root window's background pixmap as desktop programs do: left half one colour, right
// half another.
xcb_pixmap_t setRootPixmap(xcb_connection_t* c, int width, int height, std::uint32_t left,
                           std::uint32_t right) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &left);
    const xcb_rectangle_t leftHalf{0, 0, static_cast<std::uint16_t>(width / 2),
                                   static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &leftHalf);
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &right);
    // Expects an even width: both halves are width / 2, so 320 columns each at 640. A new pixmap's
    // contents are undefined wherever nothing is drawn.
    const xcb_rectangle_t rightHalf{static_cast<std::int16_t>(width / 2), 0,
                                    static_cast<std::uint16_t>(width / 2),
                                    static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &rightHalf);
    static constexpr char name[] = "_XROOTPMAP_ID";
    // The 0 has the server create the atom if the name is new to it, as on a fresh server. sizeof
    // counts the closing null, hence the - 1.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    std::free(atom);
    // Requests wait in xcb's buffer. Asking for a reply sends them and returns only after the
    // server has handled them, so another connection can then see the property.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the server took them
    // The pixmap is not freed, because the property only names it by id. It goes when this
    // connection closes, so the caller keeps the connection open while others read.
    return pixmap;
}

TEST(DesktopWallpaperOnX, RootPixmapAndTheVariable) {
    testing::desktopApplication();
    testing::XvfbServer x(640, 480);
    ASSERT_TRUE(x.ok()) << x.error();
    // Before anyone set a background there is none.
    EXPECT_FALSE(readRootPixmap(QRect(0, 0, 640, 480)));

    // A null name means the DISPLAY variable, which has to name the Xvfb server started above.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    setRootPixmap(c, 640, 480, 0xff8000, 0x2040a0);

    const auto whole = readRootPixmap(QRect(0, 0, 640, 480));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), QSize(640, 480));
    EXPECT_EQ(whole->pixel(10, 10), qRgb(0xff, 0x80, 0x00));
    EXPECT_EQ(whole->pixel(630, 470), qRgb(0x20, 0x40, 0xa0));
    // The area is cut to the root window: from x 600 only 40 of 640 columns are left, from y 400
    // only 80 of 480 rows. An area wholly outside gives no image.
    EXPECT_EQ(readRootPixmap(QRect(600, 400, 100, 100))->size(), QSize(40, 80));
    EXPECT_FALSE(readRootPixmap(QRect(700, 0, 10, 10)));

    // Each screen gets its own part of the root window: the right one here, in model points.
    FakeScreens screens;
    screens.layout.primary = {0, 0, 640, 480};
    // The fake screens are a local of this test, so the former ones are kept here and put back at
    // the end.
    Screens* before = Screens::setShared(&screens);
    const ScreenInfo right = screenAt({320, 0, 320, 480});
    auto sources = Wallpaper::Sources::system();
    // Leaves only the root pixmap to read. An override or a GNOME setting on the machine running
    // the test would otherwise come first.
    sources.override.reset();
    sources.gnomeSetting = nullptr;
    const auto picture = Wallpaper::read(right, sources);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->image.size(), QSize(320, 480));
    // The screen starts at x 320, just where the second colour begins, so even its first pixel has
    // that colour.
    EXPECT_EQ(picture->image.pixel(0, 0), qRgb(0x20, 0x40, 0xa0));
    EXPECT_EQ(picture->layout, (Wallpaper::Layout{Gravity::resize, Qt::black}));
    const auto map = WallpaperMap::of(right, sources);
    ASSERT_TRUE(map);
    // The area is given in the same model points as the screen's frame, not from the screen's own
    // corner. Index 0 is red, 0x20 or 32, and index 2 is blue, 0xa0 or 160.
    const auto mean = map->average({320, 0, 320, 480});
    EXPECT_NEAR(mean[0], 0x20, 1);
    EXPECT_NEAR(mean[2], 0xa0, 1);

    // The variable's picture stands in front of the root window's.
    testing::TempFolder folder;
    // The root pixmap is still set, so magenta can only come from the override.
    sources.override = savePicture(folder, "mine.png", Qt::magenta).string();
    EXPECT_EQ(pixelOf(Wallpaper::image(right, sources)), qRgb(255, 0, 255));

    Screens::setShared(before);
    xcb_disconnect(c);
}

}  // namespace
}  // namespace orvane
