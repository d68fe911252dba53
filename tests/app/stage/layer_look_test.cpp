/*
 * Checks how a look is read from JSON, found on disk and switched off. A look is a folder holding
 * look.json and shadow.png, and its name is built from the window system, the variant and the
 * scale. The decoding tests work on JSON in memory, while the loading test writes small looks into
 * a temporary folder and adds them step by step, so each load shows which folder was taken. The
 * order of those writes matters, since later checks rely on the folders already there.
 */
#include "app/stage/layer_look.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/base/json.h"
#include "stage_window_fakes.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Owns a folder with a random name, so runs side by side do not share files, and removes it with
// its contents at the end of the scope.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("orvane-look-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // With an error code, a failed removal is ignored; an exception leaving a destructor would
        // end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The smallest look that decodes: shape and ink are optional and left out, and the unknown key has
// to be ignored.
const char* kLook = R"({"gray":[30,31,32],"tint":0.1,"lightsAlpha":0.2,"titleAlpha":0.3,"rimAlpha":0.4,
  "shadowInsets":[40,41,42,43],"shadowCenter":[0.5,0.5,0.01,0.01],"unknown":true})";

void writeLook(const fs::path& folder, const std::string& json, bool png = true) {
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test loads it.
    std::ofstream(folder / "look.json") << json;
    if (png) {
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(Qt::black);
        img.save(QString::fromStdString((folder / "shadow.png").string()));
    }
}

// The system keeps its default, which the folder names expected below show to be x11.
LayerLook::Sources sourcesIn(const fs::path& root, bool glass, bool dark) {
    LayerLook::Sources s;
    s.bundled = root / "LayerLooks";
    s.caches = root / "Caches";
    s.glass = glass;
    s.dark = dark;
    return s;
}

TEST(LayerLookFile, DecodesAndEncodesBothWays) {
    auto json = parseJson(kLook);
    ASSERT_TRUE(json.ok());
    auto look = LayerLook::decode(json.value());
    ASSERT_TRUE(look.ok()) << look.error().describe();
    EXPECT_EQ(look->gray, (std::array<double, 3>{30, 31, 32}));
    EXPECT_FALSE(look->shape);
    EXPECT_FALSE(look->ink);

    LayerLook full = look.value();
    // A zero ink must come back as a value that is present, not as a missing one.
    full.ink = 0;
    full.shape = LayerShape::macOS26GlassLight();
    Json encoded = full.encode();
    EXPECT_TRUE(encoded.at("shape").contains("separatorInside"));
    EXPECT_FALSE(LayerShape::macOS26().encode().contains("titleLeading")) << "absent options are left out";
    encoded["macOS"] = 26;  // as older files carry it
    auto back = LayerLook::decode(encoded);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), full);
}

TEST(LayerLookFile, BadFilesCountAsNoLook) {
    // Each case changes one key in a copy of this valid look, so a refusal can only come from that
    // key.
    const auto base = parseJson(kLook).value();
    struct Case {
        const char* what;
        Json patch;
        bool drop;
        const char* key;
    };
    const Case cases[] = {
        {"no gray", {}, true, "gray"},
        {"two greys", Json::array({1, 2}), false, "gray"},
        {"three insets", Json::array({1, 2, 3}), false, "shadowInsets"},
        {"three centre values", Json::array({1, 2, 3}), false, "shadowCenter"},
        {"a boolean tint", true, false, "tint"},
        {"a text in an array", Json::array({1, "2", 3}), false, "gray"},
    };
    for (const Case& c : cases) {
        Json j = base;
        if (c.drop)
            j.erase(c.key);
        else
            j[c.key] = c.patch;
        EXPECT_FALSE(LayerLook::decode(j).ok()) << c.what;
    }
    Json shortLight = base;
    Json shape = LayerShape::macOS26().encode();
    // The second light has one number. The shape is optional, but a broken one fails the whole
    // look instead of being dropped.
    shape["lights"] = Json::array({Json::array({14, 14}), Json::array({34})});
    shortLight["shape"] = shape;
    EXPECT_FALSE(LayerLook::decode(shortLight).ok()) << "a light needs two numbers";
    Json wrongOption = base;
    // An optional key of the wrong type is an error too, not the same as a missing key.
    wrongOption["ink"] = "white";
    EXPECT_FALSE(LayerLook::decode(wrongOption).ok());
}

// Looks are keyed by this window system, the variant and the scale, shipped and derived alike.
TEST(LayerLookFolders, NamesAndVariants) {
    const LayerLook::Sources standard = LayerLook::Sources::current();
    EXPECT_EQ(standard.system, "x11");
    // Dark is the plain name without a suffix; only light and glass add one.
    EXPECT_EQ(LayerLook::folderName(1, sourcesIn("/c", false, true)), "x11@1x");
    // The scale loses its fraction instead of being rounded: 2.7 gives 2x, not 3x.
    EXPECT_EQ(LayerLook::folderName(2.7, sourcesIn("/c", false, false)), "x11-light@2x");
    EXPECT_EQ(LayerLook::folderName(2, sourcesIn("/c", true, false)), "x11-glass-light@2x");
    EXPECT_EQ(LayerLook::cacheFolder(2, sourcesIn("/c", false, false)),
              fs::path("/c/Caches/orvane/layers-look/x11-light@2x"));
    EXPECT_EQ(LayerLook::variantSuffix(true, false), "-glass-light");
    EXPECT_EQ(LayerLook::variantSuffix(false, true), "");
}

TEST(LayerLookFolders, LoadsWithTheOtherScaleAndTheCacheOnly) {
    testing::stageApplication();
    TempFolder t;
    LayerLook::Sources s = sourcesIn(t.path(), false, true);
    // Looks of other systems and variants are never taken.
    writeLook(s.bundled / "macos-26@2x", kLook);
    writeLook(s.bundled / "x11-light@2x", kLook);
    // The sources ask for the dark x11 look, and so far there is only another system's and the
    // light variant.
    EXPECT_FALSE(LayerLook::load(2, s));
    writeLook(s.bundled / "x11@1x", kLook);
    auto l = LayerLook::load(2, s);
    ASSERT_TRUE(l);
    // The look carries the scale of the folder it came from, not the 2 that was asked for.
    EXPECT_EQ(l->scale, 1) << "only the scale-1 folder ships";
    EXPECT_EQ(l->shadow.width(), 4);
    EXPECT_TRUE(LayerLook::load(3, s)) << "scale 3 falls back to scale 1";

    s.cacheOnly = true;
    // The shipped x11@1x folder is still there and would match, but with cacheOnly set it is not
    // looked at.
    EXPECT_FALSE(LayerLook::load(1, s)) << "no derived look: nothing else is tried";
    writeLook(LayerLook::cacheFolder(2, s), kLook);
    auto cached = LayerLook::load(2, s);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->scale, 2);

    writeLook(t.path() / "nopng", kLook, false);
    EXPECT_FALSE(LayerLook::read(t.path() / "nopng", 1)) << "both files are needed";
    // The picture is written here, so the refusal comes from the JSON and not from a missing file.
    writeLook(t.path() / "bad", R"({"gray":[1,2]})");
    EXPECT_FALSE(LayerLook::read(t.path() / "bad", 1));
}

// The test is for the exact text "0": a null pointer leaves the switch on, and so do "00" and a
// zero followed by a space.
TEST(LayerLookSwitches, OnlyAZeroTurnsOff) {
    EXPECT_TRUE(LookSwitches::switchOn(nullptr));
    EXPECT_FALSE(LookSwitches::switchOn("0"));
    for (const char* v : {"00", "false", "", "1", "0 "}) EXPECT_TRUE(LookSwitches::switchOn(v)) << v;
}

}  // namespace
}  // namespace orvane
