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

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("orvane-look-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const char* kLook = R"({"gray":[30,31,32],"tint":0.1,"lightsAlpha":0.2,"titleAlpha":0.3,"rimAlpha":0.4,
  "shadowInsets":[40,41,42,43],"shadowCenter":[0.5,0.5,0.01,0.01],"unknown":true})";

void writeLook(const fs::path& folder, const std::string& json, bool png = true) {
    fs::create_directories(folder);
    std::ofstream(folder / "look.json") << json;
    if (png) {
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(Qt::black);
        img.save(QString::fromStdString((folder / "shadow.png").string()));
    }
}

LayerLook::Sources sourcesIn(const fs::path& root, bool glass, bool dark) {
    LayerLook::Sources s;
    s.bundled = root / "LayerLooks";
    s.caches = root / "Caches";
    s.systemVersion = "Version 15.5 (Build 24F74)";
    s.lookMajor = 18;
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
    EXPECT_FALSE(look->macOS);

    LayerLook full = look.value();
    full.macOS = 26;
    full.ink = 0;
    full.shape = LayerShape::macOS26GlassLight();
    const Json encoded = full.encode();
    EXPECT_TRUE(encoded.at("shape").contains("separatorInside"));
    EXPECT_FALSE(LayerShape::macOS26().encode().contains("titleLeading")) << "absent options are left out";
    EXPECT_EQ(encoded.at("macOS"), 26);
    auto back = LayerLook::decode(encoded);
    ASSERT_TRUE(back.ok());
    EXPECT_FALSE(back->macOS) << "written by the calibration, not read";
    full.macOS.reset();
    EXPECT_EQ(back.value(), full);
}

TEST(LayerLookFile, BadFilesCountAsNoLook) {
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
    shape["lights"] = Json::array({Json::array({14, 14}), Json::array({34})});
    shortLight["shape"] = shape;
    EXPECT_FALSE(LayerLook::decode(shortLight).ok()) << "a light needs two numbers";
    Json wrongOption = base;
    wrongOption["ink"] = "white";
    EXPECT_FALSE(LayerLook::decode(wrongOption).ok());
}

TEST(LayerLookFolders, NamesAndVariants) {
    LayerLook::Sources s = sourcesIn("/c", false, false);
    EXPECT_EQ(LayerLook::cacheFolder(2, s).filename(), "Version-15.5-Build-24F74--light@2x");
    EXPECT_EQ(LayerLook::cacheFolder(2.7, s).parent_path(), fs::path("/c/Caches/orvane/layers-look"));
    EXPECT_EQ(LayerLook::variantSuffix(true, false), "-glass-light");
    EXPECT_EQ(LayerLook::variantSuffix(false, true), "");

    TempFolder t;
    const fs::path looks = t.path() / "LayerLooks";
    for (const char* name : {"macos-15@2x", "macos-26@1x", "macos-26-glass@2x", "macos-26-glass-light@2x",
                             "macos-14-light@2x", "macos-x@2x", "other-27@2x", "macos-27"})
        fs::create_directories(looks / name);
    EXPECT_EQ(LayerLook::bundledMajors(sourcesIn(t.path(), false, true)), (std::vector<int>{15, 26}));
    EXPECT_EQ(LayerLook::bundledMajors(sourcesIn(t.path(), true, true)), (std::vector<int>{26}));
    EXPECT_EQ(LayerLook::bundledMajors(sourcesIn(t.path(), true, false)), (std::vector<int>{26}));
    EXPECT_EQ(LayerLook::bundledMajors(sourcesIn(t.path(), false, false)), (std::vector<int>{14}));
    EXPECT_TRUE(LayerLook::bundledMajors(sourcesIn(t.path() / "none", false, true)).empty());
}

TEST(LayerLookFolders, ChoosesTheMajor) {
    const std::vector<int> majors{15, 26};
    EXPECT_EQ(LayerLook::chooseMajor(majors, 18), 15);
    EXPECT_EQ(LayerLook::chooseMajor(majors, 14), 15);
    EXPECT_EQ(LayerLook::chooseMajor(majors, 27), 26);
    EXPECT_EQ(LayerLook::chooseMajor(majors, 26), 26);
    EXPECT_EQ(LayerLook::chooseMajor({}, 26), std::nullopt);
}

TEST(LayerLookFolders, LoadsWithTheOtherScaleAndTheCacheOnly) {
    testing::stageApplication();
    TempFolder t;
    LayerLook::Sources s = sourcesIn(t.path(), false, true);
    writeLook(s.bundled / "macos-15@1x", kLook);
    auto l = LayerLook::load(2, s);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->scale, 1) << "only the scale-1 folder ships";
    EXPECT_EQ(l->shadow.width(), 4);
    EXPECT_TRUE(LayerLook::load(3, s)) << "scale 3 falls back to scale 1";
    EXPECT_FALSE(LayerLook::supportsRunningSystem(s));

    s.cacheOnly = true;
    EXPECT_FALSE(LayerLook::load(1, s)) << "no derived look: nothing else is tried";
    writeLook(LayerLook::cacheFolder(2, s), kLook);
    auto cached = LayerLook::load(2, s);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->scale, 2);

    writeLook(t.path() / "nopng", kLook, false);
    EXPECT_FALSE(LayerLook::read(t.path() / "nopng", 1)) << "both files are needed";
    writeLook(t.path() / "bad", R"({"gray":[1,2]})");
    EXPECT_FALSE(LayerLook::read(t.path() / "bad", 1));
}

TEST(LayerLookSwitches, OnlyAZeroTurnsOff) {
    EXPECT_TRUE(LookSwitches::switchOn(nullptr));
    EXPECT_FALSE(LookSwitches::switchOn("0"));
    for (const char* v : {"00", "false", "", "1", "0 "}) EXPECT_TRUE(LookSwitches::switchOn(v)) << v;
}

}  // namespace
}  // namespace orvane
