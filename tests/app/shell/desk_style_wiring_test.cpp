#include <gtest/gtest.h>

#include "app/desktop/artwork/skin_scene.h"
#include "app/model/desk_style.h"
#include "app/stage/emulated_desk.h"
#include "lab_shell_fixture.h"

namespace orvane {
namespace {

using DeskStyleWiring = testing::LabShellFixture;

TEST_F(DeskStyleWiring, LayerWindowsWearTheChosenErasSkin) {
    // The era scenes draw no wallpaper files.
    const SkinScene::Pictures pictures = SkinScene::pictures();
    SkinScene::pictures() = [](const WallpaperChoice&, QSizeF, double) { return std::optional<QImage>(); };
    EmulatedDesk::shared()->setSkin(std::nullopt);
    model().setStyle(DeskStyle::ID::glass2007);
    EXPECT_EQ(EmulatedDesk::shared()->skin(), WindowSkin::glass());
    model().setStyle(DeskStyle::ID::office98);
    EXPECT_EQ(EmulatedDesk::shared()->skin(), WindowSkin::ninetyEight());
    model().setStyle(DeskStyle::ID::today);
    EXPECT_FALSE(EmulatedDesk::shared()->skin()) << "today's desk keeps the system look";
    SkinScene::pictures() = pictures;
}

}  // namespace
}  // namespace orvane
