/*
 * Checks the rules behind the recording cards as plain values, without building a card. Settings,
 * a screen and, where needed, devices, a light or a locale go into functions such as
 * fileCardView(), stageCardView() and soundCardView(), and the returned view is compared field by
 * field with the texts and flags a card would show. Smaller helpers for load grades, labels,
 * weights and thumbnails are tested on their own first, because the card views build on the same
 * rules. Only the fixture in the middle uses an AppModel, to show that the rules follow its setup
 * screen and settings.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QTemporaryDir>

#include "app/model/app_model.h"
#include "app/ui/cards/record_file_card.h"
#include "app/ui/cards/record_file_label.h"
#include "app/ui/cards/record_sound_card.h"
#include "app/ui/cards/record_stage_card.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/model/scratch_model.h"

namespace orvane {
namespace {

using Stage = RecordSettings::Stage;
using Sound = RecordSettings::Sound;
using Device = MicDevices::Device;

// The rate is pixels times frames, divided by 1920 × 1080 × 30. Up to and including 1.2 it is
// grade 1, up to and including 4.5 grade 2, above that 3. So 4K at 30 is 4.0 and medium, while 4K
// at 60 is 8.0 and heavy. A weak machine adds one grade.
TEST(RecordRules, TheLoadGradeCountsFullHDAtThirtyAsOneUnit) {
    struct Case {
        Size pixels;
        std::int64_t fps;
        bool weak;
        int grade;
        const char* word;
    };
    const Case cases[] = {
        {{1920, 1080}, 30, false, 1, "легко"},
        {{1920, 1080}, 36, false, 1, "легко"},    // rate exactly 1.2
        {{1920, 1080}, 135, false, 2, "средне"},  // rate exactly 4.5
        {{3840, 2160}, 30, false, 2, "средне"},
        {{3840, 2160}, 60, false, 3, "тяжело"},
        {{1920, 1080}, 60, false, 2, "средне"},
        {{1920, 1080}, 60, true, 3, "тяжело"},  // a weak machine works harder
        {{3840, 2160}, 60, true, 4, "тяжело"},  // not limited here
    };
    for (const Case& c : cases) {
        // Names the case in the failure message, which would otherwise show only two numbers from
        // a shared line.
        SCOPED_TRACE(::testing::Message()
                     << c.pixels.width << "x" << c.pixels.height << "@" << c.fps << " weak " << c.weak);
        const int grade = FileLabel::loadGrade(c.pixels, c.fps, c.weak);
        EXPECT_EQ(grade, c.grade);
        EXPECT_EQ(FileLabel::loadWord(grade), QString::fromUtf8(c.word));
    }
    // A grade outside the table gets the heaviest word, as grade 4 does above, so an odd value
    // can't look light.
    EXPECT_EQ(FileLabel::loadWord(0), QStringLiteral("тяжело"));
}

// Orientation doesn't matter: 2160 by 3840 is "4K" just like 3840 by 2160. A fraction is cut off,
// not rounded: 2159.5 gives "2159p", where rounding up would reach 2160 and turn the label into
// "4K".
TEST(RecordRules, TheShortLabelNamesTheShortSide) {
    const std::pair<Size, const char*> cases[] = {
        {{3840, 2160}, "4K"},    {{2160, 3840}, "4K"},      {{1080, 1920}, "1080p"},
        {{1080, 1350}, "1080p"}, {{3840, 2159.5}, "2159p"}, {{720, 720}, "720p"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(FileLabel::shortText(size), QString::fromUtf8(text));
}

TEST(RecordRules, TheWeightIsInMegabytesUpTo999AndThenInTheUsersLocale) {
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // Asked of the locale, because the Russian separator is a special space that depends on Qt's
    // locale data and is easy to mistype in a literal.
    const QString group = ru.groupSeparator();
    struct Case {
        std::int64_t mb;
        QLocale locale;
        QString text;
    };
    // 999 is the last value in megabytes. From 1000 on it is divided by 1000 and shown with one
    // decimal: 1249 gives 1.2, the half in 1250 goes up to 1.3, and 1234567 gives 1234.6 with its
    // thousands grouped. The locale changes the separators only; the unit stays Russian.
    const Case cases[] = {
        {850, ru, QStringLiteral("≈850 МБ/мин")},
        {999, ru, QStringLiteral("≈999 МБ/мин")},
        {1000, ru, QStringLiteral("≈1,0 ГБ/мин")},
        {1000, en, QStringLiteral("≈1.0 ГБ/мин")},
        {1249, ru, QStringLiteral("≈1,2 ГБ/мин")},
        {1250, en, QStringLiteral("≈1.3 ГБ/мин")},
        {1234567, ru, QStringLiteral("≈1") + group + QStringLiteral("234,6 ГБ/мин")},
        {1234567, en, QStringLiteral("≈1,234.6 ГБ/мин")},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordFormat::weight(c.mb, c.locale), c.text) << c.mb;
}

TEST(RecordRules, AThumbnailIs240PixelsWideInSRGB) {
    // Twice the target width, so the expected height is simply half: 270 / 2 = 135.
    QImage wide(480, 270, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const auto t = RecordFormat::thumbnail(wide);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), QSize(240, 135));
    // The source image carries no colour space, so the tag has to come from thumbnail() itself.
    EXPECT_EQ(t->colorSpace(), QColorSpace(QColorSpace::SRgb));
    // A pixel in the middle shows that scaling and tagging leave a flat colour as it was.
    EXPECT_EQ(QColor(t->pixel(120, 60)), QColor(Qt::red));
    // A sliver keeps at least one row.
    EXPECT_EQ(RecordFormat::thumbnail(QImage(1000, 1, QImage::Format_RGB32))->size(), QSize(240, 1));
    // A null image gives an empty result rather than an empty picture, so callers have to test it
    // before use.
    EXPECT_FALSE(RecordFormat::thumbnail(QImage()));
}

// Keeps the scratch model's folder alive for the whole test; no widgets are made here, so there is
// no application set-up.
class RecordModelTest : public ::testing::Test {
protected:
    std::unique_ptr<AppModel> model() { return testing::scratchModel(dir_); }
    QTemporaryDir dir_;
};

TEST_F(RecordModelTest, PixelsAndHeavinessFollowTheSetupScreen) {
    auto m = model();
    m->setRecordSetupScreen(AppModel::SetupScreen{{1920, 1080}, 1});
    RecordSettings s = m->recordSettings();
    s.setFrame(RecordSettings::Frame::full);
    s.quality = RecordSettings::Quality::social;
    s.fps = 60;
    m->setRecordSettings(s);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(FileLabel::pixels(*m), (Size{1920, 1080}));
    // Full HD at 60 frames has a rate of 2, which is grade 2. The weak machine's extra grade makes
    // it 3, and that counts as heavy; without it the same settings are not.
    EXPECT_TRUE(FileLabel::heavy(*m, true));
    EXPECT_FALSE(FileLabel::heavy(*m, false));
    s.quality = RecordSettings::Quality::uhd;
    m->setRecordSettings(s);
    EXPECT_EQ(FileLabel::shortText(FileLabel::pixels(*m)), QStringLiteral("4K"));
    // 4K at 60 has a rate of 8, so it is heavy on a strong machine too.
    EXPECT_TRUE(FileLabel::heavy(*m, false));
}

TEST(RecordRules, TheFileCardShowsEachQualitysSizeWeightAndLoad) {
    RecordSettings s;
    s.setFrame(RecordSettings::Frame::full);
    s.fps = 30;
    s.stage = Stage::desktop;
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    // The locale is passed in so that the decimal sign doesn't depend on the machine running the
    // test.
    FileCardView v = fileCardView(s, {{1920, 1080}, 1}, false, ru);
    EXPECT_EQ(v.headerValue, QStringLiteral("Соцсети"));
    ASSERT_EQ(v.rows.size(), 3u);
    EXPECT_TRUE(v.rows[0].on);
    EXPECT_EQ(v.rows[0].size, QStringLiteral("1920 × 1080"));
    // The expected weight comes from the same function that the settings use, so a new bitrate
    // won't break this test; only the way the row is put together is fixed here.
    const auto mb = RecordSettings::megabytesPerMinute({1920, 1080}, 30, false);
    EXPECT_EQ(v.rows[0].detail, RecordFormat::weight(mb, ru) + QStringLiteral(" · легко"));
    EXPECT_FALSE(v.rows[0].warns);
    // 4K of a 1920-point screen asks for twice the pixels the screen has.
    EXPECT_EQ(v.rows[1].size, QStringLiteral("3840 × 2160"));
    // A stretched row shows this word in place of its weight and load, and it warns even though
    // the load at 30 frames would only be medium.
    EXPECT_EQ(v.rows[1].detail, QStringLiteral("растянуто"));
    EXPECT_TRUE(v.rows[1].warns);
    EXPECT_EQ(v.rows[2].size, QStringLiteral("1920 × 1080"));
    ASSERT_TRUE(v.dockTitle);
    EXPECT_EQ(*v.dockTitle, QStringLiteral("Панель задач в записи"));

    // On a 4K screen at 60 frames the 4K row is heavy, in orange, and not stretched.
    s.fps = 60;
    s.quality = RecordSettings::Quality::uhd;
    v = fileCardView(s, {{3840, 2160}, 1}, false, ru);
    EXPECT_EQ(v.headerValue, QStringLiteral("4K"));
    EXPECT_TRUE(v.rows[1].on);
    EXPECT_TRUE(v.rows[1].detail.endsWith(QStringLiteral(" · тяжело"))) << v.rows[1].detail.toStdString();
    EXPECT_TRUE(v.rows[1].warns);
    // The rows limit a weak machine's grade to "тяжело".
    v = fileCardView(s, {{3840, 2160}, 1}, true, ru);
    EXPECT_TRUE(v.rows[1].detail.endsWith(QStringLiteral(" · тяжело")));

    // The taskbar title has to be present exactly where dockChoice() allows it, so the view and
    // that rule can't drift apart. A new stage has to be added to this list by hand.
    for (Stage stage : {Stage::desktop, Stage::tidy, Stage::backdrop, Stage::alpha}) {
        s.stage = stage;
        EXPECT_EQ(fileCardView(s, {{1920, 1080}, 1}, false).dockTitle.has_value(), dockChoice(stage));
    }
}

TEST(RecordRules, TheStageCardsTilesNameTheEraAndItsHints) {
    RecordSettings s;
    s.stage = Stage::tidy;
    // Tiles keep a fixed order, which the indexes below rely on: 0 is the desktop, 1 the tidy one,
    // 3 the transparent one.
    StageCardView today = stageCardView(s, DeskStyle::ID::today, LightSettings{}, {}, "/own");
    ASSERT_EQ(today.tiles.size(), 4u);
    EXPECT_EQ(today.tiles[1].title, QStringLiteral("Без файлов"));
    EXPECT_TRUE(today.tiles[1].on);
    EXPECT_EQ(today.tiles[0].hint, QString::fromStdString(hint(Stage::desktop)));
    // The colour row belongs to the backdrop stage alone, and this one is tidy.
    EXPECT_FALSE(today.backdropRow);
    // The same settings under another era: the stage stays chosen, and only titles and hints
    // change.
    StageCardView era = stageCardView(s, DeskStyle::ID::office98, LightSettings{}, {}, "/own");
    EXPECT_EQ(era.tiles[1].title, QStringLiteral("Без значков"));
    EXPECT_EQ(era.tiles[0].hint, QStringLiteral("Стол «Дискеты» целиком: обои, значки, панель задач"));
    EXPECT_EQ(era.tiles[3].hint,
              QStringLiteral("Только окна в обличье «Дискеты», фон прозрачный — слой для монтажа"));
    // The short name is read from the style, so this line survives a renaming; the hints above
    // spell the name out.
    EXPECT_EQ(era.styleLine, QStringLiteral("Стиль — ") +
                                 QString::fromStdString(DeskStyle::named(DeskStyle::ID::office98).shortName) +
                                 QStringLiteral(" · сменить"));
}

TEST(RecordRules, TheBackdropDotsTakeTheLightAtFullBrightnessAndTheNewestOwnPictures) {
    RecordSettings s;
    s.stage = Stage::backdrop;
    s.background = RecordSettings::Background::color;
    LightSettings lightOff;
    // A dimmed level that must leave no trace: the first dot is expected at level 1, not 0.3.
    lightOff.whiteLevel = 0.3;
    LightSettings defaultsAtFull;
    defaultsAtFull.whiteLevel = 1;
    // Stores the very text the first dot will carry, which is what makes that dot the chosen one.
    s.backdrop = defaultsAtFull.hex();
    StageCardView v = stageCardView(s, DeskStyle::ID::today, lightOff, {}, "/own");
    EXPECT_TRUE(v.backdropRow);
    ASSERT_EQ(v.colours.size(), 6u);
    // The light is off: the default light's colour at full brightness, chosen by its text.
    EXPECT_EQ(v.colours[0].hex, QString::fromStdString(defaultsAtFull.hex()));
    EXPECT_EQ(v.colours[0].title, QStringLiteral("Как свет — цвет света экрана"));
    EXPECT_TRUE(v.colours[0].chosen);
    EXPECT_EQ(v.colours[4].hex, QStringLiteral("00B140"));
    EXPECT_FALSE(v.colours[4].chosen);
    // A light that is on gives its own colour mode's colour at full brightness.
    LightSettings colour;
    colour.on = true;
    colour.colour = true;
    colour.colourLevel = 0.2;
    LightSettings colourFull = colour;
    // Differs from the light above only in its level, 0.2 raised to 1, so a match proves that the
    // mode and colour are kept.
    colourFull.colourLevel = 1;
    EXPECT_EQ(stageCardView(s, DeskStyle::ID::today, colour, {}, "/own").colours[0].hex,
              QString::fromStdString(colourFull.hex()));

    std::vector<QUuid> items;
    // The last item added is the newest. Of five, the dots show 4, 3 and 2 in that order, and the
    // two oldest are left out.
    for (int k = 0; k < 5; ++k) items.push_back(QUuid::createUuid());
    s.background = RecordSettings::Background::image;
    // Written in upper case and without braces, as the file is named, while the items are QUuid
    // values: the match goes by id and not by spelling.
    s.imagePath = "/own/" + items[3].toString(QUuid::WithoutBraces).toUpper().toStdString() + ".heic";
    v = stageCardView(s, DeskStyle::ID::today, lightOff, items, "/own");
    ASSERT_EQ(v.own.size(), 3u);
    EXPECT_EQ(v.own[0].id, items[4]);
    EXPECT_EQ(v.own[1].id, items[3]);
    EXPECT_EQ(v.own[2].id, items[2]);
    EXPECT_TRUE(v.own[1].chosen);
    EXPECT_FALSE(v.own[0].chosen);
    // The stored colour still equals the first dot's text, but the background is now a picture, so
    // no colour may be marked as well.
    for (const auto& dot : v.colours) EXPECT_FALSE(dot.chosen);
    // A picture that lies elsewhere or is not named by an id chooses no dot.
    EXPECT_FALSE(ownWallpaperID(
        std::string("/other/") + items[3].toString(QUuid::WithoutBraces).toStdString() + ".heic", "/own"));
    // The folder is right here but the name is no id; a missing path also gives no id.
    EXPECT_FALSE(ownWallpaperID(std::string("/own/holiday.heic"), "/own"));
    EXPECT_FALSE(ownWallpaperID(std::nullopt, "/own"));
}

TEST(RecordRules, TheStageBackdropFallsBackFromColourToWallpaperToGrey) {
    RecordSettings s;
    s.background = RecordSettings::Background::color;
    s.backdrop = "0047BB";
    // std::get throws if the variant holds the other type, so these lines check the kind of
    // backdrop as well as its value.
    EXPECT_EQ(std::get<QColor>(StageIcon::backdrop(s, std::nullopt)), QColor(0x00, 0x47, 0xBB));
    s.background = RecordSettings::Background::image;
    QImage wall(4, 4, QImage::Format_RGB32);
    wall.fill(Qt::green);
    // The picture passed in is returned as it is, and the colour still stored in the settings is
    // ignored.
    EXPECT_EQ(std::get<QImage>(StageIcon::backdrop(s, wall)), wall);
    // With no picture at hand the result is plain grey, not the stored colour, because the
    // background kind isn't a colour.
    EXPECT_EQ(std::get<QColor>(StageIcon::backdrop(s, std::nullopt)), QColor(Qt::gray));
}

// The first argument is the computer's sound, the second the microphone; mixing them up would swap
// the two middle results.
TEST(RecordRules, TwoSwitchesMakeOneSoundChoice) {
    EXPECT_EQ(soundOf(false, false), Sound::none);
    EXPECT_EQ(soundOf(true, false), Sound::system);
    EXPECT_EQ(soundOf(false, true), Sound::microphone);
    EXPECT_EQ(soundOf(true, true), Sound::both);
}

TEST(RecordRules, TheSoundCardShowsALabelAListOrTheWarning) {
    const Device built{"built", "Built-in", "laptopcomputer"};
    const Device pods{"pods", "AirPods Pro", "airpods.pro"};
    const Device virt{"virtual", "Virtual Micro", "waveform", true};
    const Device usb{"usb", "USB Mic", "mic"};
    // Makes the last device the system default, unlike the card tests, where it is the first. That
    // is how the default row and the label can be told apart. A chosen id always brings the same
    // stored name, which the view needs for a microphone that isn't plugged in.
    auto input = [](Sound sound, std::vector<Device> devices, std::optional<std::string> chosen = {}) {
        SoundCardView::Input in;
        in.settings.sound = sound;
        in.settings.microphoneID = chosen;
        if (chosen) in.settings.microphoneName = "Shure MV7";
        in.devices = std::move(devices);
        // back() on an empty list is undefined, so without devices the default id and name stay
        // unset.
        if (!in.devices.empty()) {
            in.defaultID = in.devices.back().id;
            in.defaultName = in.devices.back().name;
        }
        in.level = 0.4;
        return in;
    };
    using Block = SoundCardView::Block;

    // Both off: "Без звука", dimmed; one device and nothing chosen: the label.
    SoundCardView v = soundCardView(input(Sound::none, {built}));
    EXPECT_EQ(v.header, QStringLiteral("Без звука"));
    // The microphone is off in this choice, so its block is dimmed; the list further down dims the
    // same way with system sound only.
    EXPECT_EQ(v.opacity, 0.45);
    EXPECT_EQ(v.block, Block::label);
    EXPECT_EQ(v.label, QStringLiteral("Built-in"));
    EXPECT_EQ(v.labelIcon, QStringLiteral("laptopcomputer"));
    EXPECT_FALSE(v.systemState);
    // No microphone at all.
    v = soundCardView(input(Sound::both, {}));
    EXPECT_EQ(v.label, QStringLiteral("Нет микрофона"));
    EXPECT_EQ(v.labelIcon, QStringLiteral("mic"));
    EXPECT_FALSE(v.microphoneState);
    EXPECT_EQ(v.systemState, QStringLiteral("Всё, что играет"));

    // One device and an unplugged choice: default row, the device, the unplugged row.
    v = soundCardView(input(Sound::both, {built}, "mv7"));
    EXPECT_EQ(v.block, Block::list);
    // One default row, one device and one row for the missing microphone.
    ASSERT_EQ(v.rows.size(), 3u);
    EXPECT_EQ(v.rows[0].title, QStringLiteral("Как в системе"));
    EXPECT_EQ(v.rows[0].hint, QStringLiteral("Сейчас: Built-in"));
    EXPECT_FALSE(v.rows[0].on);
    EXPECT_EQ(v.rows[2].title, QStringLiteral("Shure MV7"));
    EXPECT_EQ(v.rows[2].hint, QStringLiteral("Не подключён"));
    EXPECT_TRUE(v.rows[2].warns);
    // The missing microphone stays the chosen one, so the user sees what was picked although the
    // sound comes from the default for now.
    EXPECT_TRUE(v.rows[2].on);
    EXPECT_EQ(v.microphoneState, QStringLiteral("С системного"));
    EXPECT_FALSE(v.scrolls);

    // The default row takes the default device's symbol, the label the first device's.
    v = soundCardView(input(Sound::both, {built, pods}));
    // The default is the last device, so the icon is that of the pods and not of the first row's
    // device.
    EXPECT_EQ(v.rows[0].icon, QStringLiteral("airpods.pro"));
    EXPECT_TRUE(v.rows[0].on);
    // Four devices fit; four and an unplugged one scroll.
    EXPECT_FALSE(soundCardView(input(Sound::both, {built, pods, virt, usb})).scrolls);
    v = soundCardView(input(Sound::both, {built, pods, virt, usb}, "mv7"));
    EXPECT_TRUE(v.scrolls);
    EXPECT_EQ(v.rows.size(), 6u);

    // Refused access: the warning replaces the list while the microphone is on; the tile's
    // texts go refused, then not asked, then unplugged.
    SoundCardView::Input refused = input(Sound::both, {built, pods}, "mv7");
    refused.refused = true;
    // Refused access also means not allowed, so both flags are set; the not-asked case below
    // clears only this one.
    refused.allowed = false;
    v = soundCardView(refused);
    EXPECT_EQ(v.block, Block::warning);
    EXPECT_EQ(v.microphoneState, QStringLiteral("Нет доступа"));
    // With the microphone off the warning gives way to the dimmed list, but the tile goes on
    // saying that access is refused.
    refused.settings.sound = Sound::system;
    v = soundCardView(refused);
    EXPECT_EQ(v.block, Block::list);
    EXPECT_EQ(v.opacity, 0.45);
    EXPECT_EQ(v.microphoneState, QStringLiteral("Нет доступа"));
    SoundCardView::Input notAsked = input(Sound::both, {built, pods}, "mv7");
    notAsked.allowed = false;
    v = soundCardView(notAsked);
    // The chosen microphone is unplugged too, yet the permission text comes first.
    EXPECT_EQ(v.microphoneState, QStringLiteral("Спросим при записи"));
    // Without permission there is no level at all, which is not the same as a level of 0; with it,
    // the input's 0.4 passes through.
    EXPECT_FALSE(v.level);
    EXPECT_EQ(soundCardView(input(Sound::both, {built})).level, 0.4);
}

}  // namespace
}  // namespace orvane
