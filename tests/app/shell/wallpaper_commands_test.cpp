/*
 * Drives the shell controller's wallpaper and backdrop commands and checks what they leave in the
 * model's take settings and in the stored defaults. Tests that watch the model first put the
 * settings into a known state, then run one command inside a counting helper, so both the result
 * and the number of change signals are pinned. The store check works on paths alone, and the style
 * test reads its result back from the defaults.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QUuid>
#include <string>
#include <vector>

#include "app/desktop/artwork/skin_scene.h"
#include "app/desktop/own_wallpapers.h"
#include "app/model/desk_style.h"
#include "lab_shell_fixture.h"

namespace orvane {
namespace {

using WallpaperCommands = testing::LabShellFixture;

// Counts the model's changes of the take settings.
int changesDuring(AppModel& model, const std::function<void()>& work) {
    int changes = 0;
    // The lambda holds a reference to the local counter, so the connection has to be cut before
    // this function returns; a later signal would otherwise write to a dead variable.
    const auto connection =
        QObject::connect(&model, &AppModel::recordSettingsChanged, [&changes] { ++changes; });
    work();
    QObject::disconnect(connection);
    return changes;
}

TEST_F(WallpaperCommands, ThePanelsColourBecomesTheBackdropInTwoChanges) {
    struct Case {
        QColor color;
        std::string hex;
    };
    for (const Case& c : std::vector<Case>{
             {QColor::fromRgbF(1, 0, 0), "FF0000"},
             // 127.5 rounds away from zero.
             {QColor::fromRgbF(0.5f, 0, 1), "8000FF"},
             {QColor::fromHsvF(0.5f, 1, 1), "00FFFF"},
         }) {
        // The previous round left the background at color, so each round goes back to image first.
        // This happens outside the counted work, so its own signal is not part of the 2.
        RecordSettings s = model().recordSettings();
        s.background = RecordSettings::Background::image;
        model().setRecordSettings(s);
        EXPECT_EQ(changesDuring(model(), [&] { controller->backgroundColorChanged(c.color); }), 2) << c.hex;
        EXPECT_EQ(model().recordSettings().backdrop, c.hex);
        EXPECT_EQ(model().recordSettings().background, RecordSettings::Background::color) << c.hex;
    }
    const std::string before = model().recordSettings().backdrop;
    // A default-constructed QColor is invalid: it must neither signal nor touch the stored hex.
    EXPECT_EQ(changesDuring(model(), [&] { controller->backgroundColorChanged(QColor()); }), 0);
    EXPECT_EQ(model().recordSettings().backdrop, before);
}

TEST_F(WallpaperCommands, OnlyCopiesInTheStoreCountAsOwnBackdrops) {
    const std::filesystem::path folder = "/data/Orvane/Wallpapers";
    const QUuid id = QUuid::createUuid();
    const std::string name = WallpaperChoice::idString(id);
    struct Case {
        std::optional<std::string> path;
        std::optional<QUuid> own;
    };
    // Folder and file name must both fit: a UUID name in another folder gives none, and so does
    // beach.heic inside the store. Only the last path yields the id.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt},
             {"/home/me/" + name + ".heic", std::nullopt},
             {(folder / "beach.heic").string(), std::nullopt},
             {(folder / (name + ".heic")).string(), id},
         }) {
        RecordSettings s;
        s.imagePath = c.path;
        EXPECT_EQ(AppController::ownBackdropId(s, folder), c.own) << c.path.value_or("none");
    }
}

TEST_F(WallpaperCommands, RemovingTheBackdropsWallpaperLeavesAColourBackdrop) {
    const std::filesystem::path folder = OwnWallpapers::shared().folder();
    const QUuid backdrop = QUuid::createUuid();
    RecordSettings s = model().recordSettings();
    s.imagePath = (folder / (WallpaperChoice::idString(backdrop) + ".heic")).string();
    s.background = RecordSettings::Background::image;
    model().setRecordSettings(s);

    // A wallpaper that no take setting names changes none.
    EXPECT_EQ(changesDuring(model(), [&] { controller->removeOwnWallpaper(QUuid::createUuid()); }), 0);
    EXPECT_EQ(model().recordSettings(), s);

    // The path is cleared and the background falls back from image to color, so the settings no
    // longer name the removed picture.
    EXPECT_EQ(changesDuring(model(), [&] { controller->removeOwnWallpaper(backdrop); }), 2);
    EXPECT_FALSE(model().recordSettings().imagePath);
    EXPECT_EQ(model().recordSettings().background, RecordSettings::Background::color);
}

TEST_F(WallpaperCommands, AStylesWallpaperIsStoredForTheCurrentStyleOnly) {
    // The picture source is replaced through a reference that outlives this test, so the current
    // one is kept here to be put back at the end.
    const SkinScene::Pictures pictures = SkinScene::pictures();
    SkinScene::pictures() = [](const WallpaperChoice&, QSizeF, double) { return std::optional<QImage>(); };
    model().setStyle(DeskStyle::ID::office98);
    const auto words = DeskStyle::named(DeskStyle::ID::office98).wallpapers();
    ASSERT_GE(words.size(), 2u);
    const auto choice = WallpaperChoice::fromWord(words[1]);
    ASSERT_TRUE(choice);
    controller->setStyleWallpaper(*choice);
    const auto none = [](std::string_view) { return false; };
    EXPECT_EQ(DeskStyle::named(DeskStyle::ID::office98).wallpaper(*defaults, none), std::string(words[1]));
    for (const DeskStyle::ID other : {DeskStyle::ID::glass2007})
        EXPECT_NE(DeskStyle::named(other).wallpaper(*defaults, none), std::string(words[1]));
    SkinScene::pictures() = pictures;
}

}  // namespace
}  // namespace orvane
