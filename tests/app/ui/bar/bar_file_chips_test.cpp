/*
 * Checks the bar's file and sound chips: their texts, the warning for a heavy recording, and the
 * cards they open. Settings go into the model and the chips must follow by themselves. Which card
 * is open is decided by the one active control in the shared bar state, so clicks and direct calls
 * to setActive have to end in the same place. The last test draws both chips beside the source,
 * style, stage and light chips.
 */
#include "app/ui/bar/bar_file_chips.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/desk_style.h"
#include "app/ui/bar/bar_light_module.h"
#include "app/ui/bar/bar_source_chips.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;
using Sound = RecordSettings::Sound;

// Each test gets a fresh model with in-memory defaults and a temporary preset folder. The model
// and the state outlive the chips, which the tests create as locals or as children of local
// widgets.
class FileChipsTest : public ::testing::Test {
protected:
    FileChipsTest() {
        testing::widgetApplication();
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        model = std::make_unique<AppModel>(std::move(env));
    }

    // Starts from the model's current settings, so fields not named here keep their values.
    // Leaving out the sound sets it back to the computer's sound and does not keep the previous
    // one.
    void take(RecordSettings::Quality quality, std::int64_t fps, Sound sound = Sound::system) {
        RecordSettings r = model->recordSettings();
        r.quality = quality;
        r.fps = fps;
        r.sound = sound;
        model->setRecordSettings(r);
    }

    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    ControlBarState state;
};

TEST(FileChipTextTest, SizeAndRateReadShort) {
    EXPECT_EQ(fileChipText(Size{3840, 2160}, 30), "4K · 30");
    EXPECT_EQ(fileChipText(Size{1920, 1080}, 60), "1080p · 60");
    // The shorter side gives the name: this upright picture is 1920 high and still reads 1080p.
    EXPECT_EQ(fileChipText(Size{1080, 1920}, 24), "1080p · 24");
}

TEST(SoundChipTextTest, TitleIconAndHintForEachSound) {
    struct Case {
        Sound sound;
        QString title, icon, hint;
    };
    const std::vector<Case> cases{
        {Sound::none, "Без звука", "waveform.slash", "Звук: Без звука — что попадёт в файл"},
        {Sound::system, "Звук компьютера", "waveform", "Звук: Звук компьютера — что попадёт в файл"},
        {Sound::microphone, "Микрофон", "mic", "Звук: Микрофон — что попадёт в файл"},
        // The chip's title is shorter; the tooltip names the sound in full.
        {Sound::both, "Звук + микрофон", "waveform.badge.mic",
         "Звук: Звук компьютера и микрофон — что попадёт в файл"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const ChipContent content = soundChipContent(c.sound);
        EXPECT_EQ(content.control, Control::soundCard);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(soundChipIcon(c.sound), c.icon);
        EXPECT_EQ(content.hint, c.hint);
        // The list of titles is the same, in the same order, whichever sound is chosen.
        EXPECT_EQ(content.titles,
                  (std::vector<QString>{"Без звука", "Звук компьютера", "Микрофон", "Звук + микрофон"}));
    }
}

TEST_F(FileChipsTest, TheFileChipWarnsOfAHeavyTakeAndFollowsTheSettings) {
    // Made without a parent, so the test itself has to own it.
    std::unique_ptr<FileChip> file(fileChip(state, *model));
    take(RecordSettings::Quality::social, 30);
    EXPECT_FALSE(file->heavy());  // light even on a weak machine
    EXPECT_EQ(file->toolTip(), "Файл: качество и кадров в секунду");
    const QString light = file->text();
    // Only the rate is checked here, which leaves the size in front of it open.
    EXPECT_TRUE(light.endsWith(" · 30"));

    take(RecordSettings::Quality::uhd, 60);
    EXPECT_TRUE(file->heavy());  // eight times the reference rate: heavy everywhere
    EXPECT_TRUE(file->text().endsWith(" · 60"));
    EXPECT_EQ(file->toolTip(), "Тяжело для этого компьютера — выбери 30 FPS или «Соцсети»");
}

TEST_F(FileChipsTest, OneCardAtATimeFollowsTheActiveControl) {
    QWidget bar;
    FileChip* file = fileChip(state, *model, &bar);
    ControlChip* sound = soundChip(state, *model, &bar);
    // There is no layout, so the chips are placed by hand side by side: the file chip covers 0 to
    // 90 and the sound chip 90 to 240.
    file->setGeometry(0, 0, 90, 48);
    sound->setGeometry(90, 0, 150, 48);
    // Each chip keeps its popover in a child object, so these references hold for as long as the
    // bar and its chips live.
    BarPopover& filePopover = file->findChild<ChipPopover*>()->popover();
    BarPopover& soundPopover = sound->findChild<ChipPopover*>()->popover();

    testing::click(*sound);
    EXPECT_EQ(state.active(), Control::soundCard);
    EXPECT_TRUE(soundPopover.isShown());
    // Making the file the active control closes the sound card and opens the file card.
    state.setActive(Control::file);
    EXPECT_FALSE(soundPopover.isShown());
    EXPECT_TRUE(filePopover.isShown());
    // A click on the chip whose card is open clears the active control, and the card closes with
    // it.
    testing::click(*file);
    EXPECT_FALSE(state.active());
    EXPECT_FALSE(filePopover.isShown());

    // The sound chip takes up the new setting even though its card is closed.
    take(RecordSettings::Quality::social, 30, Sound::both);
    EXPECT_EQ(sound->content().title, "Звук + микрофон");
    EXPECT_EQ(sound->toolTip(), "Звук: Звук компьютера и микрофон — что попадёт в файл");
}

// The chips of both bar states in rows, drawn for looking at.
TEST_F(FileChipsTest, RowsOfTheChipsAtTwoSteps) {
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    std::filesystem::create_directories(out.toStdString());
    // The camera is listed before it is chosen as the source, so the id "cam" already stands for a
    // known device.
    model->setCameras({{"cam", "FaceTime HD Camera"}});
    model->setSource(SourceChoice::camera("cam"));
    model->setStyle(DeskStyle::ID::office98);
    take(RecordSettings::Quality::uhd, 60, Sound::both);
    auto defaults = std::make_shared<InMemoryDefaults>();
    // The model is shared by both passes, while the bar state and the widgets are new in each.
    // Whatever differs between the pictures therefore has to be set again in every pass, as the
    // light and the setup are below.
    for (const int step : {0, 2}) {
        ControlBarState s;
        auto m = s.size();
        m.step = step;
        s.setSize(m);
        // Declared after the state, so the row and the chips it owns are gone before the state
        // they refer to.
        QWidget row;
        forceScheme(row, Scheme::dark);
        markBarSpace(row);
        // The null arguments stand where menus would go; this test draws the chips and never
        // clicks them.
        std::vector<QWidget*> chips{sourceChip(s, *model, nullptr, &row),
                                    styleChip(s, *model, nullptr, &row),
                                    stageChip(s, *model, nullptr, &row),
                                    new LightModule(s, *model, nullptr, defaults, &row),
                                    fileChip(s, *model, &row),
                                    soundChip(s, *model, &row)};
        int x = 0;
        for (QWidget* c : chips) {
            c->setGeometry(x, 0, c->sizeHint().width(), c->sizeHint().height());
            // Advances by the width the chip really took, since setGeometry keeps a widget within
            // its minimum and maximum size.
            x += c->width();
        }
        row.setFixedSize(x, 48);
        // The file chip is lit; the light is on at step 0; the setup greys the style chip at step 2.
        model->setRecordSetup(step == 2);
        // Changes a copy of the current light, so its other settings stay as they are.
        LightSettings light = model->light();
        light.on = step == 0;
        model->setLight(light);
        s.setActive(Control::file);
        const QImage image = renderOffscreen(row);
        EXPECT_EQ(image.height(), 48);
        image.save(out + QString("/bar-source-file-chips-step%1.png").arg(step));
    }
}

}  // namespace
}  // namespace orvane
