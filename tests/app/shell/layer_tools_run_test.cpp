// The layer tools and the layer windows' title-bar tint in the running program on a private X
// screen: the desktop picture they are given is the desktop's own (the variable's file, the root
// window's background, or what the desktop's own windows show), and a tool whose promised files
// are missing ends with status 1.
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/json.h"
#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr int kToolsWidth = 1280;
constexpr int kToolsHeight = 800;

// Sets the root window's background pixmap, one colour, as desktop programs do.
void setRootBackground(std::uint32_t rgb) { ASSERT_TRUE(testing::setRootBackgrounds({rgb})); }

// A desktop program's own window over the whole screen, one colour, as file managers draw the
// wallpaper; it stays until the connection closes.
xcb_connection_t* showDesktopProgramWindow(std::uint32_t rgb) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return c;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kToolsWidth, kToolsHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    };
    const xcb_atom_t desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &desktop);
    xcb_map_window(c, window);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return c;
}

// Declares a RandR monitor over part of the X screen, as `xrandr --setmonitor` does. The
// request goes out as raw bytes: the library's generated call for it closes the connection here.
bool setMonitor(xcb_connection_t* c, const char* name, bool primary, QRect area,
                std::span<const xcb_randr_output_t> outputs) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!atom) return false;
    xcb_randr_monitor_info_t info{};
    info.name = atom->atom;
    std::free(atom);
    info.primary = primary;
    info.nOutput = static_cast<std::uint16_t>(outputs.size());
    info.x = static_cast<std::int16_t>(area.x());
    info.y = static_cast<std::int16_t>(area.y());
    info.width = static_cast<std::uint16_t>(area.width());
    info.height = static_cast<std::uint16_t>(area.height());
    info.width_in_millimeters = static_cast<std::uint32_t>(area.width() / 4);
    info.height_in_millimeters = static_cast<std::uint32_t>(area.height() / 4);
    // Header, root window, the monitor, its outputs: all in four-byte words.
    std::vector<std::uint32_t> words(2 + sizeof info / 4 + outputs.size());
    auto* header = reinterpret_cast<std::uint8_t*>(words.data());
    header[0] = randr->major_opcode;
    header[1] = XCB_RANDR_SET_MONITOR;
    const auto length = static_cast<std::uint16_t>(words.size());
    std::memcpy(header + 2, &length, sizeof length);
    words[1] = root;
    std::memcpy(&words[2], &info, sizeof info);
    std::copy(outputs.begin(), outputs.end(), words.begin() + 2 + sizeof info / 4);
    iovec part{words.data(), words.size() * 4};
    xcb_protocol_request_t request{1, nullptr, 0, 1};
    const unsigned sequence = xcb_send_request(c, XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, &part, &request);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_void_cookie_t{sequence});
    std::free(error);
    return !error && !xcb_connection_has_error(c);
}

// Two monitors on one X screen: the screen's output on the left, the primary one right of it
// and lower down, so the primary screen's corner is not the X screen's.
bool splitIntoTwoMonitors(QRect left, QRect primary) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    xcb_randr_get_screen_resources_current_reply_t* resources = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    bool ok = resources && xcb_randr_get_screen_resources_current_outputs_length(resources) > 0;
    if (ok) {
        // The output joins the left monitor, so the server's own monitor over it goes.
        const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
        ok = setMonitor(c, "LEFT", false, left, std::span(&output, 1)) &&
             setMonitor(c, "PRIMARY", true, primary, {});
    }
    std::free(resources);
    xcb_disconnect(c);
    return ok;
}

fs::path saveWallpaperPicture(const fs::path& folder, QColor colour) {
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(colour);
    const fs::path path = folder / "wallpaper.png";
    image.save(QString::fromStdString(path.string()), "PNG");
    return path;
}

Json readToolJson(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parseJson(text.str());
    return parsed.ok() ? parsed.value() : Json();
}

// Red minus blue of the title bar of the first layer window in a "-tile" photograph.
int toolTitleRedOverBlue(const fs::path& folder, const std::string& shotName = "light-tile.png") {
    const Json frames = readToolJson(folder / "frames.json");
    const QImage shot(QString::fromStdString((folder / shotName).string()));
    if (!frames.contains("window0") || shot.isNull()) return 0;
    const Json& w = frames.at("window0");
    // Right of the centred title, clear of its text.
    const int x = static_cast<int>(w[0].get<double>() + w[2].get<double>() * 0.85);
    const int y = static_cast<int>(w[1].get<double>()) + 6;
    const QColor c = shot.pixelColor(x, y);
    return c.red() - c.blue();
}

class LayerToolsRun : public testing::RunningProgramOnXTest {
protected:
    LayerToolsRun() : RunningProgramOnXTest(kToolsWidth, kToolsHeight) {}

    // Runs a tool to its end: its exit status and what it said.
    std::pair<std::optional<int>, std::string> tool(const std::vector<std::string>& arguments,
                                                    const std::vector<std::string>& variables = {}) {
        runs_ += 1;
        const fs::path output = scratch_.dir / ("tool" + std::to_string(runs_) + ".log");
        std::vector<std::string> all = arguments;
        all.insert(all.end(), {"--source", "test", "--log"});
        const pid_t pid = testing::spawnOrvane(scratch_, all, output, {}, variables);
        if (pid <= 0) return {std::nullopt, {}};
        const auto status = testing::waitForExit(pid, 120);
        return {status, testing::readAll(output)};
    }
};

// The snapshot tool's wallpaper backdrop is the desktop's picture (the root window's background,
// or the variable's file in front of it), and its layer windows' title bars take its tint.
TEST_F(LayerToolsRun, SnapshotShowsTheDesktopWallpaperAndTintsTitles) {
    setRootBackground(0xe02020);
    const fs::path red = scratch_.dir / "red";
    const fs::path output = scratch_.dir / "red.log";
    const pid_t pid = testing::spawnOrvane(
        scratch_, {"--snapshot-layers", red.string(), "--source", "test", "--log"}, output);
    ASSERT_GT(pid, 0);
    // Another background while the tool runs: the title bars follow it.
    ASSERT_TRUE(testing::poll([&] { return fs::exists(red / "gray-real.png"); }, 90));
    setRootBackground(0x2030e0);
    auto status = testing::waitForExit(pid, 120);
    std::string said = testing::readAll(output);
    ASSERT_EQ(status, 0) << said;
    EXPECT_LT(toolTitleRedOverBlue(red, "picture-tile.png"), -8) << "the blue one tints them now";
    const QImage backdrop(QString::fromStdString((red / "wallpaper-real.png").string()));
    ASSERT_FALSE(backdrop.isNull());
    EXPECT_EQ(backdrop.pixelColor(4, 4), QColor(0x20, 0x30, 0xe0)) << "the background set last, not black";
    EXPECT_GT(toolTitleRedOverBlue(red), 8) << "the red wallpaper tints the title bars";

    const fs::path blue = scratch_.dir / "blue";
    fs::create_directories(scratch_.dir / "pictures");
    const fs::path picture = saveWallpaperPicture(scratch_.dir / "pictures", QColor(0x20, 0x30, 0xe0));
    std::tie(status, said) =
        tool({"--snapshot-layers", blue.string()}, {"ORVANE_WALLPAPER=" + picture.string()});
    ASSERT_EQ(status, 0) << said;
    const QImage second(QString::fromStdString((blue / "wallpaper-real.png").string()));
    EXPECT_EQ(second.pixelColor(4, 4), QColor(0x20, 0x30, 0xe0));
    EXPECT_LT(toolTitleRedOverBlue(blue), -8);
}

// A folder that cannot be made leaves every promised file missing: named, and status 1.
TEST_F(LayerToolsRun, ToolsWithMissingFilesEndWithStatusOne) {
    std::ofstream(scratch_.dir / "plain") << "a file, not a folder";
    auto [status, said] = tool({"--snapshot-layers", (scratch_.dir / "plain" / "shots").string()});
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("layer snapshot: missing"), std::string::npos) << said;
    EXPECT_NE(said.find("wallpaper-tile.png"), std::string::npos) << said;

    std::tie(status, said) = tool({"--calibrate-layers", (scratch_.dir / "plain" / "measures").string()});
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("layer calibration: could not derive the look"), std::string::npos) << said;
    EXPECT_NE(said.find("layer calibration: missing"), std::string::npos) << said;
}

// Given the desktop's wallpaper, the calibration tool gets as far as its map and picture: it
// writes the picture as the desktop lays it out. The stage is paused while it photographs, so
// that none of the stage's windows comes into the photographs.
TEST_F(LayerToolsRun, CalibrationIsGivenTheDesktopWallpaper) {
    setRootBackground(0x2080e0);
    const fs::path folder = scratch_.dir / "measures";
    auto [status, said] = tool({"--calibrate-layers", folder.string()});
    ASSERT_TRUE(status) << said;
    const std::size_t paused = said.find("\npaused\n");
    ASSERT_NE(paused, std::string::npos) << said;
    EXPECT_LT(paused, said.find("layer calibration in ")) << said;
    EXPECT_EQ(said.find("\nresumed\n"), std::string::npos) << said;
    const QImage wallpaper(QString::fromStdString((folder / "wallpaper.png").string()));
    ASSERT_FALSE(wallpaper.isNull()) << said;
    EXPECT_EQ(wallpaper.size(), QSize(kToolsWidth, kToolsHeight));
    EXPECT_EQ(wallpaper.pixelColor(kToolsWidth / 2, kToolsHeight / 2), QColor(0x20, 0x80, 0xe0));
    if (*status == 0) {
        EXPECT_NE(said.find("layer calibration: tint"), std::string::npos) << said;
    } else {
        // No window manager draws title bars here to measure; the tool says so.
        EXPECT_NE(said.find("layer calibration: could not derive the look"), std::string::npos) << said;
    }
}

// Without a readable wallpaper the layer windows' desk captures what the desktop shows: the
// desktop's own window where a desktop program has one, and says when there is nothing.
TEST_F(LayerToolsRun, LayerWindowsFallBackOnACaptureOfTheDesktop) {
    start({"--layers"});
    ASSERT_TRUE(waitFor("layers: cannot read the wallpaper file of ")) << out();
    EXPECT_TRUE(waitFor("; capturing the desktop instead")) << out();
    EXPECT_TRUE(waitFor(" either; title bars use the neutral grey")) << out();
    stop();

    xcb_connection_t* desktop = showDesktopProgramWindow(0x30c030);
    ASSERT_FALSE(xcb_connection_has_error(desktop));
    start({"--layers"});
    EXPECT_TRUE(waitFor("layers: cannot read the wallpaper file of ")) << out();
    EXPECT_TRUE(waitFor(" taken from a capture")) << out();
    EXPECT_EQ(out().find(" either; title bars use the neutral grey"), std::string::npos) << out();
    stop();
    xcb_disconnect(desktop);

    // A background the root window holds is read at once: nothing to capture.
    setRootBackground(0x808080);
    start({"--layers"});
    ASSERT_TRUE(waitFor("mode=")) << out();
    testing::linger(1);
    EXPECT_EQ(out().find("layers: cannot read the wallpaper file"), std::string::npos) << out();
}

// With the primary screen away from the X screen's top-left corner, the photographs still show
// the primary screen's backdrop and the windows on it.
class LayerToolsOnTwoMonitors : public testing::RunningProgramOnXTest {
protected:
    LayerToolsOnTwoMonitors() : RunningProgramOnXTest(2560, 1000) {}
};

TEST_F(LayerToolsOnTwoMonitors, SnapshotPhotographsThePrimaryScreen) {
    ASSERT_TRUE(splitIntoTwoMonitors(QRect(0, 0, 1280, 800), QRect(1280, 100, 1280, 900)));
    const fs::path folder = scratch_.dir / "shots";
    const fs::path output = scratch_.dir / "shots.log";
    const pid_t pid = testing::spawnOrvane(
        scratch_, {"--snapshot-layers", folder.string(), "--source", "test", "--log"}, output);
    ASSERT_GT(pid, 0);
    const auto status = testing::waitForExit(pid, 120);
    const std::string said = testing::readAll(output);
    ASSERT_EQ(status, 0) << said;
    const Json frames = readToolJson(folder / "frames.json");
    ASSERT_TRUE(frames.contains("window0")) << said;
    const Json& w = frames.at("window0");
    for (const char* name : {"light-real.png", "light-tile.png"}) {
        SCOPED_TRACE(name);
        const QImage shot(QString::fromStdString((folder / name).string()));
        ASSERT_FALSE(shot.isNull());
        const auto awayFromLight = [](QColor c) {
            return std::max({std::abs(c.red() - 236), std::abs(c.green() - 236), std::abs(c.blue() - 236)});
        };
        const QColor around = shot.pixelColor(4, 4);
        EXPECT_LE(awayFromLight(around), 2) << "the light backdrop: " << around.name().toStdString();
        // The lower half of the window's content shows the test picture, darker than the backdrop.
        const QColor inside =
            shot.pixelColor(static_cast<int>(w[0].get<double>() + w[2].get<double>() / 2),
                            static_cast<int>(w[1].get<double>() + w[3].get<double>() * 0.75));
        EXPECT_GT(awayFromLight(inside), 25) << inside.name().toStdString();
    }
    // The twins of a backdrop differ only in the tool's windows: nothing else of the program
    // (the stage's own windows) comes into them.
    std::vector<QRect> windows;
    for (const char* key : {"window0", "window1"})
        if (frames.contains(key)) {
            const Json& f = frames.at(key);
            windows.emplace_back(int(f[0].get<double>()), int(f[1].get<double>()), int(f[2].get<double>()),
                                 int(f[3].get<double>()));
        }
    for (const char* backdrop : {"light", "gray", "blue", "wallpaper", "picture"}) {
        SCOPED_TRACE(backdrop);
        const QImage real(QString::fromStdString((folder / (std::string(backdrop) + "-real.png")).string()));
        const QImage tile(QString::fromStdString((folder / (std::string(backdrop) + "-tile.png")).string()));
        ASSERT_EQ(real.size(), tile.size());
        int differ = 0;
        for (int y = 0; y < real.height(); ++y)
            for (int x = 0; x < real.width(); ++x) {
                // A few pixels around a window for its edge.
                const bool byAWindow = std::any_of(windows.begin(), windows.end(), [&](const QRect& w) {
                    return w.adjusted(-4, -4, 4, 4).contains(x, y);
                });
                if (!byAWindow && real.pixel(x, y) != tile.pixel(x, y)) ++differ;
            }
        EXPECT_EQ(differ, 0) << "pixels outside the tool's windows";
    }
}

}  // namespace
}  // namespace orvane
