/*
 * Checks how recording settings are read from and written to the defaults store, and how they turn
 * a screen size into a capture rectangle and a file size. The store tests feed JSON text through
 * recordSettingsFrom, so each value takes the same path as a saved one: bytes under one key, then
 * load. The geometry tests call the static functions with explicit sizes, or set fields and call
 * the member region. Rectangles are in whole points and stored areas are fractions of the screen,
 * while file sizes are in pixels. RecordSettings::persists is shared by the whole process, so a
 * test that changes it has to put it back.
 */
#include "app/model/record_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "platform/defaults/in_memory_defaults.h"

using namespace orvane;

namespace {

using Frame = RecordSettings::Frame;

// The text is stored as bytes, not as a string value, and goes through load rather than decode, so
// text that is not JSON can be tried as well.
RecordSettings recordSettingsFrom(const std::string& text) {
    InMemoryDefaults d;
    d.set("recordSettings", DefaultsValue::Bytes(text.begin(), text.end()));
    return RecordSettings::load(d);
}

// An absent key, a JSON array and unparsable text all end in the same value as a
// default-constructed RecordSettings. The literal checks then pin those defaults, since comparing
// two default objects would not notice a changed one.
TEST(RecordSettingsStore, NothingOrNoObjectGivesTheDefaults) {
    const RecordSettings defaults;
    EXPECT_EQ(RecordSettings::load(InMemoryDefaults()), defaults);
    EXPECT_EQ(recordSettingsFrom("[1, 2]"), defaults);
    EXPECT_EQ(recordSettingsFrom("not json"), defaults);
    EXPECT_EQ(defaults.stage, RecordSettings::Stage::desktop);
    EXPECT_EQ(defaults.areaFrame, Frame::vertical);
    EXPECT_EQ(defaults.backdrop, "F2E8D8");
    EXPECT_EQ(defaults.fps, 30);
    EXPECT_EQ(defaults.countdown, 3);
}

TEST(RecordSettingsStore, EveryKeyFallsBackOnItsOwn) {
    // Wrong types take their own default and leave the other keys alone.
    const RecordSettings s = recordSettingsFrom(
        R"({"stage": 3, "sound": "both", "frame": "square", "fps": "60", "countdown": 2.5, "quality": "uhd",
            "area": [[0.1, 0.2], [0.3]], "screenAreas": {"a": [[0, 0], [1, 1]], "b": "x"}, "showsDock": 1,
            "imagePath": "/p.png", "microphoneID": 7})");
    EXPECT_EQ(s.stage, RecordSettings::Stage::desktop);
    EXPECT_EQ(s.sound, RecordSettings::Sound::both);
    EXPECT_EQ(s.frame, Frame::square);
    // There is no "areaFrame" key in the text, so it follows the stored frame, here square.
    EXPECT_EQ(s.areaFrame, Frame::square);
    EXPECT_EQ(s.fps, 30);
    EXPECT_EQ(s.countdown, 3);
    EXPECT_EQ(s.quality, RecordSettings::Quality::uhd);
    // The second pair has one number instead of two, so the whole area is dropped rather than half
    // read.
    EXPECT_FALSE(s.area.has_value());
    // Entry "a" is well formed, but the bad entry "b" empties the whole map: screenAreas is
    // accepted or refused as one value.
    EXPECT_TRUE(s.screenAreas.empty());
    EXPECT_TRUE(s.showsDock);
    EXPECT_EQ(s.imagePath, "/p.png");
    EXPECT_FALSE(s.microphoneID.has_value());

    // Numbers are taken as stored.
    const RecordSettings odd = recordSettingsFrom(R"({"fps": -5, "countdown": 100000})");
    // Loading checks the type, not the range: a negative rate and a huge countdown come through
    // unclamped, so code that uses them must cope.
    EXPECT_EQ(odd.fps, -5);
    EXPECT_EQ(odd.countdown, 100000);
}

// Stage names that are no longer cases are translated on load into a stage plus a background, so
// that settings saved under them keep their look.
TEST(RecordSettingsStore, OlderStageNames) {
    struct Row {
        std::string stored;
        RecordSettings::Stage stage;
        RecordSettings::Background background;
        std::string backdrop;
    };
    using S = RecordSettings::Stage;
    using B = RecordSettings::Background;
    // "green" forces its own colour over the stored 123456, while "clean" keeps the stored one.
    // "wallpaper" picks the wallpaper background unless a background is stored too, as in the
    // third row. Matching is case-sensitive, so "Backdrop" falls to desktop.
    const Row rows[] = {
        {R"({"stage": "green", "backdrop": "123456"})", S::backdrop, B::color, "00B140"},
        {R"({"stage": "wallpaper"})", S::backdrop, B::wallpaper, "F2E8D8"},
        {R"({"stage": "wallpaper", "background": "image"})", S::backdrop, B::image, "F2E8D8"},
        {R"({"stage": "clean", "backdrop": "123456"})", S::backdrop, B::color, "123456"},
        {R"({"stage": "Backdrop"})", S::desktop, B::color, "F2E8D8"},
        {R"({"stage": "alpha"})", S::alpha, B::color, "F2E8D8"},
    };
    for (const Row& r : rows) {
        const RecordSettings s = recordSettingsFrom(r.stored);
        EXPECT_EQ(s.stage, r.stage) << r.stored;
        EXPECT_EQ(s.background, r.background) << r.stored;
        EXPECT_EQ(s.backdrop, r.backdrop) << r.stored;
    }
}

// areaFrame remembers the last frame that was not full. A stored "full" is replaced by the frame
// if that is a partial one, and by vertical if the frame is full as well.
TEST(RecordSettingsStore, AreaFrameNeverHoldsFull) {
    EXPECT_EQ(recordSettingsFrom(R"({"frame": "square", "areaFrame": "full"})").areaFrame, Frame::square);
    EXPECT_EQ(recordSettingsFrom(R"({"frame": "full"})").areaFrame, Frame::vertical);
    EXPECT_EQ(recordSettingsFrom(R"({"frame": "full", "areaFrame": "wide"})").areaFrame, Frame::wide);

    RecordSettings s;
    s.setFrame(Frame::wide);
    // Switching to full changes frame but must leave areaFrame at wide, otherwise the earlier
    // choice of shape would be lost.
    s.setFrame(Frame::full);
    EXPECT_EQ(s.frame, Frame::full);
    EXPECT_EQ(s.areaFrame, Frame::wide);
}

TEST(RecordSettingsStore, RoundTripsAndLeavesOutAbsentFields) {
    const auto decoded = RecordSettings::decode(Json::parse(R"({
        "stage": "tidy", "sound": "microphone", "microphoneID": "mic-1", "microphoneName": "Микрофон",
        "frame": "portrait", "areaFrame": "wide", "screenAreas": {"screen-a": [[0.1, 0.2], [0.3, 0.4]]},
        "area": [[0.25, 0.25], [0.5, 0.5]], "fps": 60, "quality": "native", "background": "image",
        "backdrop": "0047BB", "imagePath": "/tmp/a.png", "showsDock": false, "asksScreen": false,
        "countdown": 0, "folderPath": "/tmp"})"));
    ASSERT_TRUE(decoded.has_value());
    const RecordSettings& s = *decoded;
    EXPECT_EQ(s.stage, RecordSettings::Stage::tidy);
    EXPECT_EQ(s.microphoneName, "Микрофон");
    EXPECT_EQ(s.areaFrame, Frame::wide);
    // A stored rectangle is two pairs, origin then size, so [[0.1, 0.2], [0.3, 0.4]] has width 0.3
    // and does not end at x = 0.3.
    EXPECT_EQ(s.screenAreas.at("screen-a"), Rect(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(s.area, Rect(0.25, 0.25, 0.5, 0.5));
    EXPECT_EQ(s.background, RecordSettings::Background::image);
    EXPECT_FALSE(s.asksScreen);
    EXPECT_EQ(s.folderPath, "/tmp");

    // None of the values decoded above should get lost on the way through save and load; the area
    // is also compared as JSON to fix its written form.
    InMemoryDefaults d;
    s.save(d);
    EXPECT_EQ(RecordSettings::load(d), s);
    EXPECT_EQ(s.encode()["area"], Json::parse("[[0.25, 0.25], [0.5, 0.5]]"));

    const Json plain = RecordSettings().encode();
    for (const char* key : {"microphoneID", "microphoneName", "area", "imagePath", "folderPath"})
        EXPECT_FALSE(plain.contains(key)) << key;
    // The JSON above has 17 keys; without the five optional ones 12 remain. A new field that is
    // always written changes this count.
    EXPECT_EQ(plain.size(), 12u);
}

TEST(RecordSettingsStore, SaveWritesNothingWhileNotPersisting) {
    InMemoryDefaults d;
    // The flag is static, so it is set back right after the save and before the check; left at
    // false, it would make later saves in this process write nothing.
    RecordSettings::persists = false;
    RecordSettings().save(d);
    RecordSettings::persists = true;
    EXPECT_FALSE(d.get("recordSettings").has_value());
}

TEST(RecordSettingsGeometry, AreaRect) {
    const Size screen{1512, 982};
    // The strip takes the full height: 982 · 9 / 16 = 552.4, rounded to 552, and (1512 − 552) / 2
    // = 480 centres it.
    EXPECT_EQ(RecordSettings::areaRect(Frame::vertical, std::nullopt, screen), Rect(480, 0, 552, 982));
    EXPECT_EQ(RecordSettings::areaRect(Frame::full, std::nullopt, screen), Rect(0, 0, 1512, 982));
    // One hundredth of the screen would be about 15 × 10 points, so both sides are raised to the
    // minimum of 120.
    EXPECT_EQ(RecordSettings::areaRect(Frame::free, Rect(0.5, 0.5, 0.01, 0.01), screen),
              Rect(756, 491, 120, 120));
    // An area reaching past the right edge is pushed back inside.
    EXPECT_EQ(RecordSettings::areaRect(Frame::free, Rect(0.9, 0.1, 0.3, 0.2), screen),
              Rect(1058, 98, 454, 196));
    // A square centred on an area near the corner stays on the screen.
    const Rect corner = RecordSettings::areaRect(Frame::square, Rect(0.9, 0.9, 0.2, 0.2), screen);
    // The area's height, 0.2 · 982 = 196.4, gives the side 196. Centred on the area it would cross
    // the right and bottom edges, so it is moved to 1512 − 196 = 1316 and 982 − 196 = 786.
    EXPECT_EQ(corner, Rect(1316, 786, 196, 196));
}

TEST(RecordSettingsGeometry, RegionPixels) {
    // The whole screen aims at 1920 across.
    const auto full =
        RecordSettings::region(Frame::full, Size{1512, 982}, 2, RecordSettings::Quality::social);
    EXPECT_EQ(full.rect, Rect(0, 0, 1512, 982));
    // 1920 · 982 / 1512 = 1246.98, which is rounded down to the even 1246.
    EXPECT_EQ(full.pixels, (Size{1920, 1246}));

    // 927 × 1648 is exactly 9 : 16; the file must be 1080 × 1920, not one even step short.
    for (double scale : {1.0, 2.0}) {
        const auto v =
            RecordSettings::region(Frame::vertical, Size{928, 1648}, scale, RecordSettings::Quality::social);
        // One spare point is split into 0.5 on each side, and the origin rounds up to 1. The scale
        // must not affect a social file size, hence the same expectation for 1 and 2.
        EXPECT_EQ(v.rect, Rect(1, 0, 927, 1648));
        EXPECT_EQ(v.pixels, (Size{1080, 1920})) << scale;
    }
    const auto uhd =
        RecordSettings::region(Frame::vertical, Size{928, 1648}, 1, RecordSettings::Quality::uhd);
    EXPECT_EQ(uhd.pixels, (Size{2160, 3840}));

    // Native free areas keep the screen's own pixels, rounded down to even.
    RecordSettings s;
    s.setFrame(Frame::free);
    // 0.3333 of 1000 points is 333 after rounding, and at scale 2 that makes 666 pixels. The
    // pixels come from the rounded rectangle, not from the fraction.
    s.area = Rect(0.1, 0.1, 0.3333, 0.5);
    const auto native = s.region(Size{1000, 1000}, 2, RecordSettings::Quality::native);
    EXPECT_EQ(native.rect, Rect(100, 100, 333, 500));
    EXPECT_EQ(native.pixels, (Size{666, 1000}));
    // A small fixed-ratio preset is raised to 1080 on its short side.
    const auto raised =
        RecordSettings::region(Frame::square, Size{800, 600}, 1, RecordSettings::Quality::native);
    // The square is 600 pixels wide here, below the 1080 minimum.
    EXPECT_EQ(raised.pixels, (Size{1080, 1080}));
}

// The file's sides are the rectangle's pixel sides times target / short side, each rounded down
// to even: the rectangle is rounded to whole points, so a 9 : 16 strip of a 1080-line screen is
// 608 points wide and its file 1080 × 1918, not the preset's 1080 × 1920.
TEST(RecordSettingsGeometry, FilePixelsFollowTheRoundedRectangle) {
    using Q = RecordSettings::Quality;
    struct Case {
        Frame frame;
        Size screen;
        double scale;
        Q quality;
        Rect rect;
        Size pixels;
    };
    // Worked row, wide on 1512 × 982 at scale 2: the height 1512 · 9 / 16 = 850.5 rounds to 851,
    // giving 3024 × 1702 pixels. Scaling the short side to 1080 makes the long one 1918.9, cut to
    // 1918; for uhd it is 3837.7, cut to 3836. The native 1215-pixel strip is already above 1080,
    // so it is just cut to 1214.
    const Case cases[] = {
        {Frame::vertical, {1920, 1080}, 1, Q::social, Rect(656, 0, 608, 1080), {1080, 1918}},
        {Frame::vertical, {1512, 982}, 2, Q::social, Rect(480, 0, 552, 982), {1080, 1920}},
        {Frame::vertical, {2560, 1440}, 1, Q::social, Rect(875, 0, 810, 1440), {1080, 1920}},
        {Frame::vertical, {3840, 2160}, 1, Q::uhd, Rect(1313, 0, 1215, 2160), {2160, 3840}},
        // Raised to 1080 when the screen has fewer pixels; pixel for pixel when it has more.
        {Frame::vertical, {1920, 1080}, 1, Q::native, Rect(656, 0, 608, 1080), {1080, 1918}},
        {Frame::vertical, {3840, 2160}, 1, Q::native, Rect(1313, 0, 1215, 2160), {1214, 2160}},
        {Frame::square, {1920, 1080}, 1, Q::social, Rect(420, 0, 1080, 1080), {1080, 1080}},
        {Frame::portrait, {1920, 1080}, 1, Q::social, Rect(528, 0, 864, 1080), {1080, 1350}},
        {Frame::wide, {1920, 1080}, 1, Q::social, Rect(0, 0, 1920, 1080), {1920, 1080}},
        {Frame::wide, {1512, 982}, 2, Q::social, Rect(0, 66, 1512, 851), {1918, 1080}},
        {Frame::wide, {1512, 982}, 2, Q::uhd, Rect(0, 66, 1512, 851), {3836, 2160}},
        // On a screen too small for the minimum size the ratio breaks, and the file follows.
        {Frame::vertical, {100, 100}, 1, Q::social, Rect(0, 0, 100, 100), {1080, 1080}},
    };
    for (const Case& c : cases) {
        const auto region = RecordSettings::region(c.frame, c.screen, c.scale, c.quality);
        EXPECT_EQ(region.rect, c.rect) << c.screen.width << "x" << c.screen.height << " " << int(c.frame);
        EXPECT_EQ(region.pixels, c.pixels) << c.screen.width << "x" << c.screen.height << " " << int(c.frame);
    }
}

// Converting NaN or an out-of-range double to an integer is undefined in C++, so such sizes have
// to be dealt with before any conversion. Most results are discarded on purpose: a failure would
// show as a crash or a sanitizer report. Just the empty screen has a fixed answer, 0 × 0.
TEST(RecordSettingsGeometry, AbsurdSizesStayDefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Frame f : allCases<Frame>()) {
        for (Size screen : {Size{0, 0}, Size{-10, 5}, Size{1e308, 1e308}, Size{nan, 100}}) {
            const auto r = RecordSettings::region(f, screen, 2, RecordSettings::Quality::social);
            (void)r;
        }
        RecordSettings s;
        s.setFrame(f);
        s.area = Rect(nan, 1e300, -5, 0);
        (void)s.region(Size{1920, 1080}, nan);
    }
    EXPECT_EQ(RecordSettings::region(Frame::full, Size{0, 0}, 2, RecordSettings::Quality::social).pixels,
              (Size{0, 0}));
}

// The first argument is width over height, the second the frame currently chosen. The result is
// the preset the ratio is close enough to, or nothing.
TEST(RecordSettingsGeometry, PresetNearARatio) {
    using F = Frame;
    EXPECT_EQ(RecordSettings::preset(0.57, F::free), F::vertical);
    EXPECT_EQ(RecordSettings::preset(0.6, F::free), std::nullopt);
    // Vertical is 9 / 16 = 0.5625. A free area at 0.57 snaps to it, while 0.575 is too far off to
    // snap but near enough to stay if vertical is already chosen. The wider holding range keeps
    // the choice from flickering while an area is resized.
    EXPECT_EQ(RecordSettings::preset(0.575, F::vertical), F::vertical);
    EXPECT_EQ(RecordSettings::preset(0.575, F::free), std::nullopt);
    EXPECT_EQ(RecordSettings::preset(1.0, F::free), F::square);
    // Zero, negative and NaN ratios match no preset, even when one is currently chosen.
    EXPECT_EQ(RecordSettings::preset(0.0, F::free), std::nullopt);
    EXPECT_EQ(RecordSettings::preset(-1.0, F::square), std::nullopt);
    EXPECT_EQ(RecordSettings::preset(std::numeric_limits<double>::quiet_NaN(), F::free), std::nullopt);
}

TEST(RecordSettingsGeometry, EstimatesAndTexts) {
    // The figure matches 5 bits per pixel: 1080 · 1920 · 30 · 5 = 311.04 Mbit/s, times 60 / 8 is
    // 2332.8 MB. In the H.264 case 9.95 Mbit/s gives 74.6, rounded to 75.
    EXPECT_EQ(RecordSettings::megabytesPerMinute(Size{1080, 1920}, 30, true), 2333);
    // H.264 at 1080p30: 1080 · 1920 · 30 · 0.16 = 9.95 Mbit/s.
    EXPECT_EQ(RecordSettings::megabytesPerMinute(Size{1080, 1920}, 30, false), 75);
    // The bit rate is held between a floor and a cap: a tiny slow video still gets 4 Mbit/s, and a
    // huge fast one stops at 120 Mbit/s.
    EXPECT_EQ(videoBitrate(100, 1, false), 4'000'000);
    EXPECT_EQ(videoBitrate(3840 * 2160, 1000, true), 120'000'000);

    // The shorter side becomes 1 and the other is shown with at most two decimals, without
    // trailing zeros. The second argument is the decimal separator, a point by default.
    EXPECT_EQ(RecordSettings::ratioText(Size{1080, 1920}, ","), "1 : 1,78");
    EXPECT_EQ(RecordSettings::ratioText(Size{1920, 1080}, ","), "1,78 : 1");
    EXPECT_EQ(RecordSettings::ratioText(Size{1000, 1000}), "1 : 1");
    // A zero side counts as 1, which avoids dividing by zero.
    EXPECT_EQ(RecordSettings::ratioText(Size{0, 500}), "1 : 500");
    EXPECT_EQ(RecordSettings::ratioText(Size{1500, 1000}), "1.5 : 1");
}

}  // namespace
