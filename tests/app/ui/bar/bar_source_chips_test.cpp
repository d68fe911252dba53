/*
 * Checks the source, style and stage chips of the bar: the texts and icons they derive from the
 * model, how they draw and fit their titles, and how they open their cards. The text functions are
 * tested directly with a table of cases, the chips as real widgets on a scratch model. Model
 * changes must show in a chip as soon as the setter returns. Cards go through the bar state's
 * active control: a click sets or clears it, the popover follows, and closing the popover clears
 * it in turn.
 */
#include "app/ui/bar/bar_source_chips.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/desk_style.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/cards/record_stage_card.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;

// Chips made in a test are handed this model and state, and as locals of the test they are gone
// before either is destroyed.
class SourceChipsTest : public ::testing::Test {
protected:
    // The application has to exist before any widget is made. Settings are kept in memory and
    // presets in a temporary folder, so a test starts from defaults and leaves the user's own
    // alone.
    SourceChipsTest() {
        testing::widgetApplication();
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        model = std::make_unique<AppModel>(std::move(env));
    }

    // Declared before the model so that it is destroyed after it: the folder still exists while
    // the model shuts down.
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    ControlBarState state;
};

TEST(SourceChipTextTest, IconTitleAndHintFollowThePauseTheSourceAndTheCameras) {
    // No camera has the id "z", which one case uses for a source whose camera is gone.
    const std::vector<CameraInfo> cameras{{"a", "FaceTime HD Camera"},
                                          {"b", "Лоджия  камера"},
                                          {"c", "Camera"},
                                          {"d", "  CAMERA"},
                                          {"e", "Camera Hub"}};
    struct Case {
        const char* name;
        bool paused;
        SourceChoice source;
        QString icon, title, hint;
    };
    // Pause outranks the source, so a paused camera and a paused video read the same. Otherwise a
    // camera's title drops a final "camera" or "камера" in any case, together with the spaces
    // before it: "FaceTime HD Camera" becomes "FaceTime HD". If that would leave nothing, as with
    // "  CAMERA", the name stays whole, spaces included.
    const std::vector<Case> cases{
        {"paused camera", true, SourceChoice::camera("a"), "video.slash.fill", "Камера выключена",
         "Камера выключена"},
        {"paused video", true, SourceChoice::video("/x/clip.mov"), "video.slash.fill", "Камера выключена",
         "Камера выключена"},
        {"trailing word", false, SourceChoice::camera("a"), "video.circle.fill", "FaceTime HD",
         "FaceTime HD Camera"},
        {"russian, any case, wide space", false, SourceChoice::camera("b"), "video.circle.fill", "Лоджия",
         "Лоджия  камера"},
        {"the word alone stays", false, SourceChoice::camera("c"), "video.circle.fill", "Camera", "Camera"},
        {"nothing left: whole name", false, SourceChoice::camera("d"), "video.circle.fill", "  CAMERA",
         "  CAMERA"},
        {"word not at the end", false, SourceChoice::camera("e"), "video.circle.fill", "Camera Hub",
         "Camera Hub"},
        {"camera gone", false, SourceChoice::camera("z"), "video.circle.fill", "Камера", "Камера"},
        {"video file", false, SourceChoice::video("/home/me/Видео/clip.final.mov"), "film", "clip.final.mov",
         "clip.final.mov"},
        {"test picture", false, SourceChoice::test(), "checkerboard.rectangle", "Тестовая картинка",
         "Тестовая картинка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sourceIcon(c.paused, c.source), c.icon);
        EXPECT_EQ(sourceTitle(c.paused, c.source, cameras), c.title);
        // The hint keeps the full camera name even where the title is shortened.
        EXPECT_EQ(sourceHint(c.paused, c.source, cameras), c.hint);
    }
}

TEST_F(SourceChipsTest, TheStageTitleNamesTheStyleAndTheStageForErasAndTodaysDesk) {
    // The settings are changed in a copy and written back whole, so the other fields keep their
    // values.
    RecordSettings r = model->recordSettings();
    r.stage = RecordSettings::Stage::tidy;
    model->setRecordSettings(r);
    model->setStyle(DeskStyle::ID::office98);
    ChipContent era = stageChipContent(*model);
    EXPECT_EQ(era.control, Control::stage);
    EXPECT_EQ(era.title, "Дискета · без значков");
    EXPECT_EQ(era.label, era.title);
    EXPECT_EQ(era.hint, "В файле: сколько стола попадёт в дубль — Без значков");
    // Every style with every stage, in table order.
    EXPECT_EQ(era.titles.size(), DeskStyle::all().size() * 4);
    EXPECT_NE(std::find(era.titles.begin(), era.titles.end(), era.title), era.titles.end());

    // The stage is still tidy, but today's desk words it differently: "без файлов" here, "без
    // значков" for the era above.
    model->setStyle(DeskStyle::ID::today);
    ChipContent today = stageChipContent(*model);
    EXPECT_EQ(today.title, "Мой стол · без файлов");
    EXPECT_EQ(today.hint, "В файле: сколько стола попадёт в дубль — Без файлов");

    ChipContent style = styleChipContent(*model);
    EXPECT_EQ(style.control, Control::style);
    EXPECT_EQ(style.title, "Мой стол");
    // Unlike the stage chip, the style chip sets no separate label.
    EXPECT_FALSE(style.label);
    EXPECT_EQ(style.titles.size(), DeskStyle::all().size());
    EXPECT_EQ(style.hint, QString("Стиль: окна и стол, всегда на экране — ") +
                              QString::fromStdString(DeskStyle::named(DeskStyle::ID::today).title));
}

// The stage chip's label in three parts: the style's name in the secondary ink, " · " fainter,
// and the stage word in the chip's own ink; each part at its colour's opacity, once.
TEST_F(SourceChipsTest, TheStageLabelDrawsItsNameDotAndWordInTheirOwnInks) {
    model->setStyle(DeskStyle::ID::today);
    std::unique_ptr<ControlChip> chip(stageChip(state, *model, nullptr));
    // The expected brightness below assumes white ink on a dark scheme, so the test must not
    // depend on the system's.
    forceScheme(*chip, Scheme::dark);
    const ChipLook look = chip->look();
    // The measurements hold only for an unlit chip that shows its whole title in parts; in another
    // look the columns and opacities would differ.
    ASSERT_TRUE(look.parted);
    ASSERT_EQ(look.title, ChipLook::Title::whole);
    ASSERT_FALSE(look.lit);
    chip->resize(chip->sizeHint());
    QImage image(chip->size(), QImage::Format_ARGB32_Premultiplied);
    // On black, the grey value of white ink is its opacity times 255, so pixels can be compared
    // with opacities directly.
    image.fill(Qt::black);
    // Leaving out the window background flag keeps the black ground from being painted over.
    chip->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    // The brightest pixel of the columns from `from` to `to`: a glyph's stem at full cover.
    const auto brightest = [&](double from, double to) {
        int most = 0;
        // Rounding the start up and the end down leaves out columns that a part covers only
        // partly.
        for (int x = int(std::ceil(from)); x < int(to); ++x)
            for (int y = 0; y < image.height(); ++y) most = std::max(most, qGray(image.pixel(x, y)));
        return most;
    };
    // The scan runs from the right edge and skips columns darker than 20, which count as padding.
    int end = image.width() - 1;  // the word's last inked column
    while (end > 0 && brightest(end, end + 1) < 20) --end;
    const QFont regular = kitFont(look.fontSize), medium = kitFont(look.fontSize, KitWeight::medium);
    // Widths are measured in the font each part is drawn with, medium for the word and regular for
    // the rest, because the parts are located by subtracting them from the right end.
    const double word = textWidth(medium, "как на экране"), dot = textWidth(regular, " · ");
    const double name = textWidth(regular, "Мой стол");
    // The margins of one to three pixels keep a neighbour's ink out of each range; without them
    // the brighter word could be taken for the dot.
    const int wordInk = brightest(end - word + 3, end - 1);
    const int dotInk = brightest(end - word - dot + 2, end - word - 1);
    const int nameInk = brightest(end - word - dot - name + 2, end - word - dot - 1);
    // Unlit: the word at 0.62, the name at 0.5 and the dot at 0.3 × 0.62 of white.
    EXPECT_NEAR(wordInk, 0.62 * 255, 25);
    EXPECT_NEAR(nameInk, 0.5 * 255, 25);
    EXPECT_NEAR(dotInk, 0.186 * 255, 20);
}

TEST_F(SourceChipsTest, ChipsFollowTheModelAtOnce) {
    model->setCameras({{"a", "Desk Camera"}});
    model->setSource(SourceChoice::camera("a"));
    std::unique_ptr<ControlChip> source(sourceChip(state, *model, nullptr));
    EXPECT_EQ(source->content().title, "Desk");
    EXPECT_EQ(source->toolTip(), "Desk Camera");
    model->setPaused(true);
    EXPECT_EQ(source->content().title, "Камера выключена");
    model->setPaused(false);
    // The source still names camera "a", which is now missing from the list, so the title falls
    // back to the general word.
    model->setCameras({});
    EXPECT_EQ(source->content().title, "Камера");

    std::unique_ptr<ControlChip> style(styleChip(state, *model, nullptr));
    model->setStyle(DeskStyle::ID::noughties);
    EXPECT_EQ(style->content().title, "Болванка");
    EXPECT_TRUE(style->isEnabled());
    // Greyed out and inert while the take is set up.
    model->setRecordSetup(true);
    EXPECT_FALSE(style->isEnabled());
    model->setRecordSetup(false);
    EXPECT_TRUE(style->isEnabled());
}

// The program's own source titles show whole at every step that shows a title; a long camera
// name is still cut in the middle, in the same frame.
TEST_F(SourceChipsTest, OwnSourceTitlesAreNeverCut) {
    std::unique_ptr<ControlChip> source(sourceChip(state, *model, nullptr));
    for (int step = 0; step <= 3; ++step) {
        SCOPED_TRACE(step);
        // Changes just the step in a copy of the current metrics, leaving the other sizes as they
        // are.
        ControlBarState::Metrics size = state.size();
        size.step = step;
        state.setSize(size);
        model->setSource(SourceChoice::test());
        EXPECT_EQ(source->shownTitle(), "Тестовая картинка");
        // The width with the program's own title is the reference: the long camera name must be
        // cut to fit it, not widen the chip.
        const int width = source->sizeHint().width();
        model->setPaused(true);
        EXPECT_EQ(source->shownTitle(), "Камера выключена");
        model->setPaused(false);
        model->setCameras({{"a", "A Camera With A Very Long Name From Its Maker"}});
        model->setSource(SourceChoice::camera("a"));
        EXPECT_TRUE(source->shownTitle().contains(QChar(0x2026)));
        EXPECT_EQ(source->sizeHint().width(), width);
        // Empties the list so that the next step starts without the long name.
        model->setCameras({});
    }
}

TEST_F(SourceChipsTest, TheStageChipOpensAndClosesItsCardThroughTheActiveControl) {
    QWidget bar;
    // The chip has both a parent and a unique_ptr. It is declared after the bar, so it is deleted
    // first and leaves its parent's children; the other way round it would be deleted twice.
    std::unique_ptr<ControlChip> stage(stageChip(state, *model, nullptr, &bar));
    stage->setGeometry(0, 0, stage->sizeHint().width(), 48);
    auto* popover = stage->findChild<ChipPopover*>();
    ASSERT_NE(popover, nullptr);

    // The click changes the active control and the popover follows it, so both are checked after
    // each click.
    testing::click(*stage);
    EXPECT_EQ(state.active(), Control::stage);
    EXPECT_TRUE(popover->popover().isShown());
    testing::click(*stage);
    EXPECT_FALSE(state.active());
    EXPECT_FALSE(popover->popover().isShown());

    // Another control's card replaces it; the chip's click while another is active takes over.
    // (Past the moment in which a click right after a close is taken as the closing click.)
    state.setActive(Control::file);
    QThread::msleep(300);
    testing::click(*stage);
    EXPECT_EQ(state.active(), Control::stage);
    // Closing the popover itself clears the control.
    popover->popover().close();
    EXPECT_FALSE(state.active());
}

TEST_F(SourceChipsTest, TheStageCardsWayToTheStyleCardLeavesTheSetupFirst) {
    QWidget bar;
    bar.resize(600, 64);
    ControlBarMenus menus(*model, {});
    // The menus get their anchor and state before the chip is made, as the chip is built on them.
    menus.anchor = &bar;
    menus.state = &state;
    int cancels = 0;
    QObject::connect(model.get(), &AppModel::onSetupCancel, [&] { ++cancels; });
    // No unique_ptr this time: the chip belongs to the bar and is deleted with it.
    ControlChip* stage = stageChip(state, *model, &menus, &bar);
    stage->setGeometry(0, 8, stage->sizeHint().width(), 48);
    // Setting the active control is enough to open the card, without a click on the chip.
    state.setActive(Control::stage);
    BarPopover& popover = stage->findChild<ChipPopover*>()->popover();
    ASSERT_TRUE(popover.isShown());
    auto* line = popover.card()->findChild<StyleLine*>();
    ASSERT_NE(line, nullptr);
    // The line gets its preferred size explicitly, so the click does not depend on the card having
    // been laid out.
    line->resize(line->sizeHint());

    testing::click(*line);
    EXPECT_FALSE(state.active());
    EXPECT_FALSE(popover.isShown());
    // The setup must be cancelled exactly once, and already by the time the click returns.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(menus.stylePopover(), nullptr);  // not yet: the normal bar comes back first
    // The style card opens later, from the event loop, so each poll processes pending events
    // before looking; without that the wait could not succeed.
    EXPECT_TRUE(testing::eventually([&] {
        QCoreApplication::processEvents();
        return menus.stylePopover() && menus.stylePopover()->isShown();
    }));
    EXPECT_EQ(state.active(), Control::style);
}

}  // namespace
}  // namespace orvane
