#include <gtest/gtest.h>

#include <QWidget>
#include <regex>
#include <string>
#include <vector>

#include "app/desktop/artwork/skin_scene.h"
#include "app/model/desk_style.h"
#include "app/stage/emulated_desk.h"
#include "lab_shell_fixture.h"
#include "platform/log/log.h"

namespace orvane {
namespace {

using ID = DeskStyle::ID;

// The controller on a fake 1440 × 900 screen with a fake clock; the scenes draw no wallpaper
// files (every picture "cannot load", so the drawn stand-ins show).
class StyleSwitch : public testing::LabShellFixture {
protected:
    void SetUp() override {
        LabShellFixture::SetUp();
        pictures_ = SkinScene::pictures();
        SkinScene::pictures() = [](const WallpaperChoice&, QSizeF, double) {
            return std::optional<QImage>();
        };
        DeskStyle::persists = true;
    }
    void TearDown() override {
        LabShellFixture::TearDown();
        SkinScene::pictures() = pictures_;
        DeskStyle::persists = true;
    }

    void at(double seconds) {
        clock.setMediaTime(seconds);
        queue.drain();
    }

    SkinScene::Pictures pictures_;

    std::optional<WindowSkin::Name> sceneSkin() {
        const SkinScene* scene = controller->eraScene();
        return scene ? std::optional(scene->skin().name) : std::nullopt;
    }
};

TEST_F(StyleSwitch, TourShowsEachEraUnderADipTwoSecondsApartAndStoresNothing) {
    Log::enable();
    controller->startStyleTour();
    at(2.49);
    EXPECT_EQ(controller->styleDip(), nullptr);

    struct Stop {
        double at;
        ID id;
        std::optional<WindowSkin::Name> skin;
    };
    const Stop stops[] = {{2.5, ID::office98, WindowSkin::Name::ninetyEight},
                          {4.5, ID::glass2007, WindowSkin::Name::glass},
                          {6.5, ID::noughties, WindowSkin::Name::twoThousandOne},
                          {8.5, ID::today, std::nullopt}};
    ::testing::internal::CaptureStdout();
    for (const Stop& s : stops) {
        const ID before = model().style();
        at(s.at);
        ASSERT_NE(controller->styleDip(), nullptr) << "the dip starts at " << s.at;
        EXPECT_EQ(model().styleApplying(), s.id);
        EXPECT_EQ(model().style(), before) << "the swap waits for black";
        at(s.at + 0.119);
        EXPECT_EQ(model().style(), before);
        at(s.at + 0.12);
        EXPECT_EQ(model().style(), s.id) << "swapped once the screen is black, 0.12 s in";
        EXPECT_EQ(sceneSkin(), s.skin);
        at(s.at + 0.19);
        ASSERT_NE(controller->styleDip(), nullptr) << "fading back";
        at(s.at + 0.19 + 0.22);
        EXPECT_EQ(controller->styleDip(), nullptr);
        EXPECT_FALSE(model().styleApplying());
    }
    const std::string log = ::testing::internal::GetCapturedStdout();
    // The swap's time is the machine's: a busy one builds an era's scene in seconds.
    const std::regex swap(R"(style: switch to (\w+) swap \d+\.\d\d\n)");
    std::vector<std::string> switched;
    for (auto m = std::sregex_iterator(log.begin(), log.end(), swap); m != std::sregex_iterator(); ++m)
        switched.push_back((*m)[1]);
    EXPECT_EQ(switched, (std::vector<std::string>{"office98", "glass2007", "noughties", "today"})) << log;
    EXPECT_FALSE(defaults->getString("vibe")) << "a tour chooses no style";
}

TEST_F(StyleSwitch, PicksDuringADipEndOnTheNewestWithoutExtraDips) {
    // The style already on screen: no dip, no target.
    controller->switchStyle(ID::today);
    EXPECT_EQ(controller->styleDip(), nullptr);

    // A second pick while fading to black: the one dip ends on it.
    controller->switchStyle(ID::office98);
    QWidget* dip = controller->styleDip();
    ASSERT_NE(dip, nullptr);
    at(0.05);
    controller->switchStyle(ID::glass2007);
    EXPECT_EQ(controller->styleDip(), dip);
    at(0.12);
    EXPECT_EQ(model().style(), ID::glass2007);
    EXPECT_EQ(sceneSkin(), WindowSkin::Name::glass);

    // A pick while fading back starts a second dip when the first ends. The fade back starts
    // 0.06 s after the swap less the swap's real time, so by 0.19 at the latest, and the first
    // dip is over 0.22 s later.
    at(0.19);
    controller->switchStyle(ID::noughties);
    at(0.42);
    ASSERT_NE(controller->styleDip(), nullptr) << "a new round";
    EXPECT_EQ(model().style(), ID::glass2007);
    at(0.42 + 0.12);
    EXPECT_EQ(model().style(), ID::noughties);
    EXPECT_EQ(defaults->getString("vibe"), "noughties") << "the user's pick is stored";
}

TEST_F(StyleSwitch, ErasPutTheStageOnLayerWindowsAndTodayRemovesTheScene) {
    model().setStyle(ID::office98);
    ASSERT_EQ(sceneSkin(), WindowSkin::Name::ninetyEight);
    EXPECT_EQ(model().settings().windowKind, WindowKind::layers);
    const SkinScene* scene = controller->eraScene();
    EXPECT_EQ(scene->region(), Rect(0, 0, 1440, 900));
    EXPECT_TRUE(scene->parts().icons);
    EXPECT_TRUE(scene->parts().taskbar);
    model().setStyle(ID::today);
    EXPECT_EQ(controller->eraScene(), nullptr);
    EXPECT_EQ(model().settings().windowKind, controller->options().windowKind);
}

TEST_F(StyleSwitch, SceneFollowsTheTakeBeingPrepared) {
    model().setStyle(ID::glass2007);
    RecordSettings take = model().recordSettings();
    take.setFrame(RecordSettings::Frame::square);
    take.stage = RecordSettings::Stage::tidy;
    take.showsDock = false;
    model().setRecordSettings(take);
    EXPECT_EQ(controller->eraScene()->region(), Rect(0, 0, 1440, 900)) << "no take is prepared yet";

    model().setRecordSetup(true);
    const std::string key = controller->eraSceneKey(stage);
    // Five requests 0.05 s apart: one rebuild, 0.12 s after the last.
    const SkinScene* before = controller->eraScene();
    for (int i = 0; i < 5; ++i) {
        at(0.05 * i);
        controller->refitStyleScene();
    }
    at(0.2 + 0.119);
    EXPECT_EQ(controller->eraScene(), before);
    at(0.2 + 0.12);
    // The new scene may be made where the old one was: its region tells it apart.
    const SkinScene* square = controller->eraScene();
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->region(), Rect(270, 0, 900, 900));
    EXPECT_FALSE(square->parts().icons);
    EXPECT_FALSE(square->parts().taskbar);
    EXPECT_EQ(square->panels().size(), 1u);

    // The same inputs again: no rebuild.
    controller->refitStyleScene();
    at(1);
    EXPECT_EQ(controller->eraScene(), square);
    EXPECT_EQ(controller->eraSceneKey(stage), key);

    // A backdrop take: plain colour, no icons or taskbar; a transparent one: no scene at all.
    take.stage = RecordSettings::Stage::backdrop;
    take.background = RecordSettings::Background::color;
    take.backdrop = "00B140";
    model().setRecordSettings(take);
    controller->showEraScene(stage);
    ASSERT_NE(controller->eraScene(), nullptr);
    EXPECT_EQ(controller->eraScene()->rootColor(), QColor(0, 0xB1, 0x40));
    take.stage = RecordSettings::Stage::alpha;
    model().setRecordSettings(take);
    controller->showEraScene(stage);
    EXPECT_EQ(controller->eraScene(), nullptr);
}

}  // namespace
}  // namespace orvane
