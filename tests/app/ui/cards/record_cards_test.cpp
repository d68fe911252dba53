/*
 * Drives the recording setup cards as real widgets and checks what reaches the AppModel. A test
 * builds a scratch model, puts a card on it, finds controls by accessible name with named(),
 * clicks them, then reads recordSettings() and the control's own state. Cards are laid out through
 * renderOffscreen() before their widths are read; where a wallpaper has to load or a fade has to
 * run, the card is shown and an event loop spins under a time limit. The model is declared before
 * its card, so it outlives the card that refers to it.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include "app/desktop/own_wallpapers.h"
#include "app/desktop/wallpaper_config.h"
#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/sound/mic_level.h"
#include "app/ui/cards/card_plate.h"
#include "app/ui/cards/galleries.h"
#include "app/ui/cards/record_file_card.h"
#include "app/ui/cards/record_language_sample.h"
#include "app/ui/cards/record_setup_cards.h"
#include "app/ui/cards/record_sound_card.h"
#include "app/ui/cards/record_stage_card.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/segment.h"
#include "app/ui/kit/snapshot_writer.h"
#include "platform/audio/audio_system_fake.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"

namespace orvane {
namespace {

using Stage = RecordSettings::Stage;
using Sound = RecordSettings::Sound;
using Device = MicDevices::Device;

using testing::click;

// The shown control whose accessible name is `name`, or starts with it and its second line.
template <class W>
W* named(QWidget& root, const QString& name) {
    // Visibility is asked relative to `root`, so this works on a card that was never shown: only a
    // control hidden somewhere below `root` is skipped. A null result therefore means "absent or
    // hidden", and the tests use it to prove that a row is hidden. `root` itself is not searched.
    for (W* w : root.findChildren<W*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || !w->isVisibleTo(&root)) continue;
        const QString n = a->text(QAccessible::Name);
        // The comma keeps the prefix match honest: "4K" finds a row named "4K, 3840 × 2160" but
        // not one named "4K60". With several matches the first in child order wins.
        if (n == name || n.startsWith(name + QStringLiteral(", "))) return w;
    }
    return nullptr;
}

// mkpath() also succeeds when the folder exists, so each test can call this without caring which
// ran first. A folder that can't be made shows up later, as a failed save().
QString outputFolder() {
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    return out;
}

// Every visible one-line text of `root` is as wide as its text. The folder line is the one
// text that shortens in its middle when the folder's name is long; its tool tip has it whole.
void expectTextsUnclipped(QWidget& root) {
    for (KitLabel* label : root.findChildren<KitLabel*>()) {
        // A label whose height depends on its width can wrap, so being narrower than its size hint
        // doesn't mean that text is lost.
        if (!label->isVisibleTo(&root) || label->hasHeightForWidth()) continue;
        if (label->text().startsWith(QStringLiteral("Сохранять в: "))) continue;
        // One pixel of slack for rounding in the layout: a hint of 100 accepts a width of 99 and
        // rejects 98.
        EXPECT_GE(label->width() + 1, label->sizeHint().width()) << label->text().toStdString();
    }
}

// googletest builds a new fixture for each test, so each one gets its own temporary folder and no
// settings leak from one test to the next. The folder outlives the model, which is a local of the
// test body.
class RecordCardsTest : public ::testing::Test {
protected:
    // Qt needs the application object before the first widget is constructed, and SetUp() runs
    // before the test body. The sound card fixture inherits this.
    void SetUp() override { testing::widgetApplication(); }

    std::unique_ptr<AppModel> model() {
        auto m = testing::scratchModel(dir_);
        // A fixed setup screen keeps sizes and load texts independent of the display of the
        // machine that runs the tests.
        m->setRecordSetupScreen(AppModel::SetupScreen{{1920, 1080}, 1});
        return m;
    }

    QTemporaryDir dir_;
};

TEST_F(RecordCardsTest, TheStageCardWritesTheStageAndABackdropColourInTwoSteps) {
    auto m = model();
    // The card gets a bare pointer to this, so it has to be declared before the card and die after
    // it. Its folder lies in the temporary one.
    OwnWallpapers own(std::nullopt, nullptr, std::filesystem::path(dir_.path().toStdString()) / "own");
    StageCard card(*m, {}, &own);
    renderOffscreen(card);
    // Four tiles of 80, 6 apart, inside margins of 14.
    EXPECT_EQ(card.width(), 4 * 80 + 3 * 6 + 2 * 14);
    auto* backdrop = named<StageTile>(card, QStringLiteral("Свой фон"));
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(named<PlainButton>(card, QStringLiteral("Чёрный")),
              nullptr);  // hidden until a backdrop is chosen
    int writes = 0;
    // Counts change signals, not changed fields, so one click that saves twice is seen as 2.
    QObject::connect(m.get(), &AppModel::recordSettingsChanged, [&] { ++writes; });
    click(*backdrop);
    EXPECT_EQ(m->recordSettings().stage, Stage::backdrop);
    EXPECT_EQ(writes, 1);
    auto* black = named<PlainButton>(card, QStringLiteral("Чёрный"));
    ASSERT_NE(black, nullptr);
    // A colour dot is a plain button: held down, it draws just as at rest.
    renderOffscreen(card);
    // The press below aims at (12, 12), which is the centre only while the dot is 24 by 24.
    ASSERT_EQ(black->size(), QSize(24, 24));
    const QImage rest = black->grab().toImage();
    // The press is sent on its own, not through click(), so that the button can be grabbed while
    // it is still held.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 12), black->mapToGlobal(QPointF(12, 12)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(black, &press);
    // Without this the image comparison would prove nothing: a button that missed the press also
    // looks as it does at rest.
    ASSERT_TRUE(black->pressed());
    EXPECT_EQ(black->grab().toImage(), rest);
    // The release falls 20 pixels outside the dot, which ends the press away from it before the
    // real click further down.
    QMouseEvent away(QEvent::MouseButtonRelease, QPointF(-20, -20), black->mapToGlobal(QPointF(-20, -20)),
                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(black, &away);
    RecordSettings s = m->recordSettings();
    // Starts from a wallpaper background, so the click on black has two things to change: the
    // colour text and the kind of background.
    s.background = RecordSettings::Background::wallpaper;
    m->setRecordSettings(s);
    // Drops what the steps above have counted; only the signals of the next click matter.
    writes = 0;
    click(*black);
    EXPECT_EQ(m->recordSettings().backdrop, "0B0B0D");
    EXPECT_EQ(m->recordSettings().background, RecordSettings::Background::color);
    // One signal for the colour and one for the background kind. Folding them into a single write
    // would fail here.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(backdrop->toolTip(), QString::fromStdString(hint(Stage::backdrop)));
    const QImage picture = renderOffscreen(card);
    EXPECT_TRUE(picture.save(outputFolder() + QStringLiteral("/stage-card.png")));
}

TEST_F(RecordCardsTest, AShownStageCardDrawsTheScreensWallpaper) {
    QImage wall(1600, 900, QImage::Format_RGB32);
    for (int y = 0; y < wall.height(); ++y) {
        // The channels stay within a byte: at the last pixel, x 1599 and y 899, red is 40 + 159 =
        // 199 and blue is 200 - 149 = 51.
        for (int x = 0; x < wall.width(); ++x) wall.setPixel(x, y, qRgb(40 + x / 10, 80, 200 - y / 6));
    }
    const QString file = dir_.path() + QStringLiteral("/wall.png");
    ASSERT_TRUE(wall.save(file));
    // The configuration is shared by the whole process, so the old one is kept and put back after
    // the wait.
    const WallpaperConfig before = WallpaperConfig::current();
    WallpaperConfig config = before;
    config.override = file.toStdString();
    WallpaperConfig::install(config);

    auto m = model();
    OwnWallpapers own(std::nullopt, nullptr, std::filesystem::path(dir_.path().toStdString()) / "own");
    StageCard card(*m, {}, &own);
    card.show();
    QEventLoop loop;
    QTimer poll;
    // The picture arrives some time after show(), while events are being processed, so the test
    // polls for it rather than reading it at once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (card.wallpaper()) loop.quit();
    });
    poll.start(20);
    // On a timeout the loop just ends and the assertion below reports the missing picture. With
    // the loop as receiver, a late shot does nothing once the loop is gone.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    // Restored before the skip and the assertions, since both return from the test at once and
    // would leave the override in place for later tests.
    WallpaperConfig::install(before);
    if (!AppScreen::current()) GTEST_SKIP() << "no stage screen here";
    ASSERT_TRUE(card.wallpaper());
    // 1600 by 900 scaled to a width of 240 gives 900 × 240 / 1600 = 135 rows.
    EXPECT_EQ(card.wallpaper()->size(), QSize(240, 135));
    card.hide();
    EXPECT_TRUE(renderOffscreen(card).save(outputFolder() + QStringLiteral("/stage-card-wallpaper.png")));
}

TEST_F(RecordCardsTest, OnScreenTheBackdropRowFadesInAndOut) {
    auto m = model();
    OwnWallpapers own(std::nullopt, nullptr, std::filesystem::path(dir_.path().toStdString()) / "own");
    StageCard card(*m, {}, &own);
    card.show();
    // Looked up afresh on each call, because the answer changes from null to the button and back
    // as the row comes and goes.
    const auto black = [&] { return named<PlainButton>(card, QStringLiteral("Чёрный")); };
    // A resting row has no fade effect.
    const auto opacity = [&] {
        // The effect sits on the row, the button's parent. black() is dereferenced here, so
        // opacity() may only be called while the row is visible.
        const auto* fade = static_cast<QGraphicsOpacityEffect*>(black()->parentWidget()->graphicsEffect());
        return fade ? fade->opacity() : 1.0;
    };
    // Waits, with a generous limit, until `done` holds.
    const auto wait = [](const std::function<bool()>& done) {
        // Returns on a timeout as well and reports nothing, which is why the callers check the
        // same condition again afterwards.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done()) loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    EXPECT_EQ(black(), nullptr);
    click(*named<StageTile>(card, QStringLiteral("Свой фон")));
    ASSERT_NE(black(), nullptr);
    // Read right after the click, before wait() lets the fade run on to its end.
    EXPECT_LT(opacity(), 1);
    wait([&] { return opacity() == 1; });
    EXPECT_EQ(opacity(), 1);
    click(*named<StageTile>(card, QStringLiteral("Прозрачно")));
    EXPECT_NE(black(), nullptr);  // still fading out
    wait([&] { return black() == nullptr; });
    EXPECT_EQ(black(), nullptr);
}

TEST_F(RecordCardsTest, TheFileCardWritesItsSegmentsAndQuality) {
    auto m = model();
    FileCard card(*m);
    renderOffscreen(card);
    EXPECT_EQ(card.width(), 380);
    // Found in child order and with hidden ones included; the second is the countdown, the third
    // the taskbar choice used by the setup cards test.
    auto segments = card.findChildren<CapsuleSegment*>();
    ASSERT_EQ(segments.size(), 3);
    // The countdown "нет" stores 0.
    CapsuleSegment* countdown = segments[1];
    const auto widths = countdown->segmentWidths();
    // Aims at the middle of the first segment, past an inset of 2: with a first segment 40 wide, x
    // is 2 + 20 = 22.
    click(*countdown, QPointF(2 + widths[0] / 2, countdown->height() / 2.0));
    EXPECT_EQ(m->recordSettings().countdown, 0);
    auto* uhd = named<ChoiceRow>(card, QStringLiteral("4K"));
    ASSERT_NE(uhd, nullptr);
    click(*uhd);
    EXPECT_EQ(m->recordSettings().quality, RecordSettings::Quality::uhd);
    // The pointer from before the click is still used, so the row has to be updated in place and
    // not rebuilt.
    EXPECT_TRUE(uhd->isOn());
    // Folder buttons ask the shell.
    int opens = 0;
    QObject::connect(m.get(), &AppModel::onOpenRecordings, [&] { ++opens; });
    auto* open = named<CardButton>(card, QStringLiteral("Открыть"));
    ASSERT_NE(open, nullptr);
    click(*open);
    EXPECT_EQ(opens, 1);
    const QString path = QString::fromStdString(m->recordSettings().folderURL().string());
    EXPECT_EQ(open->parentWidget()->toolTip(), path);
    expectTextsUnclipped(card);
}

TEST_F(RecordCardsTest, TheSetupCardsStandInOrderAtTheirTopsAndShareTheModel) {
    auto m = model();
    auto view = makeSetupCards(*m);
    auto* cards = dynamic_cast<SetupCards*>(view.get());
    ASSERT_NE(cards, nullptr);
    const QImage picture = renderOffscreen(*view);
    // Stage 366, light 320, file 380, sound 300, three gaps of 24 and margins of 24.
    EXPECT_EQ(view->width(), 24 + 366 + 24 + 320 + 24 + 380 + 24 + 300 + 24);
    ASSERT_EQ(cards->cards().size(), 4u);
    EXPECT_NE(qobject_cast<StageCard*>(cards->cards()[0]), nullptr);
    EXPECT_NE(qobject_cast<FileCard*>(cards->cards()[2]), nullptr);
    EXPECT_NE(qobject_cast<SoundCard*>(cards->cards()[3]), nullptr);
    int left = 0;
    for (QWidget* card : cards->cards()) {
        // Each card sits in a plate of exactly its own size, so the position is read from the
        // plate; the card's own is relative to it.
        QWidget* plate = card->parentWidget();
        EXPECT_EQ(plate->y(), 24);
        EXPECT_EQ(plate->size(), card->size());
        EXPECT_GT(plate->x(), left);
        left = plate->x();
    }
    // A stage chosen on the stage card drops the file card's taskbar row.
    auto* file = cards->cards()[2];
    // Searches again on each call, so it holds even if the file card replaces its segments when
    // the stage changes.
    const auto dockShown = [&] { return file->findChildren<CapsuleSegment*>()[2]->isVisibleTo(file); };
    EXPECT_TRUE(dockShown());
    click(*named<StageTile>(*cards->cards()[0], QStringLiteral("Прозрачно")));
    EXPECT_EQ(m->recordSettings().stage, Stage::alpha);
    EXPECT_FALSE(dockShown());
    click(*named<StageTile>(*cards->cards()[0], QStringLiteral("Как на экране")));
    EXPECT_TRUE(dockShown());

    // The picture, as the export writes it.
    const QImage final = renderOffscreen(*view);
    EXPECT_TRUE(final.save(outputFolder() + QStringLiteral("/setup-cards.png")));
    expectTextsUnclipped(*view);
}

TEST_F(RecordCardsTest, ShownForTheExportTheSetupCardsLoadTheirPicturesAndAreWritten) {
    auto m = model();
    SnapshotWriter writer(std::filesystem::path(dir_.path().toStdString()) / "out");
    // The promised name has to be the one given to snapshotLater() and file() below.
    writer.promise("setup-cards");
    QEventLoop loop;
    bool done = false;
    snapshotLater(makeSetupCards(*m), "setup-cards", writer, 0.5, [&] {
        // Tells a finished snapshot from the 30-second limit, since both end the loop.
        done = true;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(done);
    EXPECT_EQ(writer.finish(), 0);
    // A file that is missing or unreadable loads as a null image of width 0, so this also proves
    // that the picture was written.
    EXPECT_EQ(QImage(QString::fromStdString(writer.file("setup-cards").string())).width(), 1486);
}

class SoundCardTest : public RecordCardsTest {
protected:
    // Builds a card over invented devices, the first of them being the system default.
    std::unique_ptr<SoundCard> card(AppModel& m, std::vector<Device> devices) {
        // Copied in a statement of its own: inside the call below, the vector could be moved from
        // before its first id is read.
        const std::string first = devices.empty() ? std::string() : devices.front().id;
        return std::make_unique<SoundCard>(m, std::make_unique<MicDevices>(std::move(devices), first),
                                           std::make_unique<MicLevel>(0.4), audio_);
    }
    // Shared with the card, so a test can refuse access through its own handle.
    std::shared_ptr<FakeAudioSystem> audio_ = std::make_shared<FakeAudioSystem>();
};

TEST_F(SoundCardTest, ChoosingARowSwitchesTheMicrophoneOn) {
    auto m = model();
    RecordSettings s = m->recordSettings();
    s.sound = Sound::system;
    m->setRecordSettings(s);
    auto c = card(*m, {{"built", "Built-in", "laptopcomputer"}, {"pods", "AirPods Pro", "airpods.pro"}});
    renderOffscreen(*c);
    EXPECT_EQ(c->width(), 300);
    auto* pods = named<ChoiceRow>(*c, QStringLiteral("AirPods Pro"));
    ASSERT_NE(pods, nullptr);
    click(*pods);
    EXPECT_EQ(m->recordSettings().microphoneID, "pods");
    EXPECT_EQ(m->recordSettings().microphoneName, "AirPods Pro");
    // Computer sound was on already, and choosing a device adds the microphone to it: system
    // becomes both.
    EXPECT_EQ(m->recordSettings().sound, Sound::both);
    // The same row, now chosen: a new choice moves the tick in place.
    EXPECT_TRUE(pods->isOn());
    auto* system = named<ChoiceRow>(*c, QStringLiteral("Как в системе"));
    ASSERT_NE(system, nullptr);
    click(*system);
    // The default row clears the id and the name together, so no name is left behind without its
    // device.
    EXPECT_EQ(m->recordSettings().microphoneID, std::nullopt);
    EXPECT_EQ(m->recordSettings().microphoneName, std::nullopt);
    // From no sound, a row gives the microphone alone.
    s = m->recordSettings();
    s.sound = Sound::none;
    m->setRecordSettings(s);
    // Runs pending deleteLater() calls now, so the search for "Built-in" can't return a widget
    // that is already on its way out.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    click(*named<ChoiceRow>(*c, QStringLiteral("Built-in")));
    EXPECT_EQ(m->recordSettings().sound, Sound::microphone);
    // The tiles flip their own switch only.
    auto* systemTile = named<ToggleTile>(*c, QStringLiteral("Звук компьютера"));
    ASSERT_NE(systemTile, nullptr);
    click(*systemTile);
    // The microphone was on alone, so turning the computer's sound on gives both and leaves the
    // microphone as it was.
    EXPECT_EQ(m->recordSettings().sound, Sound::both);
}

TEST_F(SoundCardTest, RefusedAccessShowsTheWarningWithoutAButton) {
    auto m = model();
    RecordSettings s = m->recordSettings();
    s.sound = Sound::both;
    m->setRecordSettings(s);
    // Set before the card is built, so the card's first view already sees the refusal.
    audio_->setAccessRefused(true);
    auto c = card(*m, {{"built", "Built-in", "laptopcomputer"}, {"pods", "AirPods Pro", "airpods.pro"}});
    renderOffscreen(*c);
    EXPECT_EQ(c->view().block, SoundCardView::Block::warning);
    bool warned = false;
    for (KitLabel* l : c->findChildren<KitLabel*>())
        warned |= l->text() == QStringLiteral("Нет доступа к микрофону");
    EXPECT_TRUE(warned);
    // findChildren() returns hidden widgets too, so the card must hold no such button at all.
    EXPECT_TRUE(c->findChildren<CardButton*>().isEmpty());
}

TEST_F(RecordCardsTest, TheSoundSamplesShowFiveStates) {
    QTemporaryDir scratch;
    auto view = makeSoundCardSamples(scratch.path().toStdString());
    const QImage picture = renderOffscreen(*view);
    EXPECT_EQ(view->width(), 24 + 5 * 300 + 4 * 24 + 24);
    const auto cards = view->findChildren<SoundCard*>();
    ASSERT_EQ(cards.size(), 5);
    // The samples are checked against the real audio system here. Where access is refused, the
    // microphone states of the first four cards can differ, so they are compared only without a
    // refusal; the fifth card's values are expected either way.
    if (!MicLevel::refused(*AudioSystem::system())) {
        EXPECT_EQ(cards[0]->view().block, SoundCardView::Block::label);
        EXPECT_EQ(cards[1]->view().block, SoundCardView::Block::list);
        EXPECT_EQ(cards[2]->view().microphoneState, QStringLiteral("С системного"));
        EXPECT_EQ(cards[2]->view().rows.back().hint, QStringLiteral("Не подключён"));
        EXPECT_TRUE(cards[3]->view().scrolls);
        EXPECT_TRUE(cards[3]->view().rows.front().on);
    }
    EXPECT_EQ(cards[4]->view().opacity, 0.45);
    EXPECT_EQ(cards[4]->view().level, 0);
    EXPECT_TRUE(picture.save(outputFolder() + QStringLiteral("/sound-cards.png")));
    expectTextsUnclipped(*view);
}

TEST_F(RecordCardsTest, TheLanguageSampleStartsWithItsFirstValuesAndItsButtonsDoNothing) {
    auto view = makeLanguageSample();
    auto* sample = dynamic_cast<LanguageSample*>(view.get());
    ASSERT_NE(sample, nullptr);
    // Taken before the clicks, so the file saved at the end shows the opening state.
    const QImage first = renderOffscreen(*view);
    EXPECT_EQ(sample->state(), LanguageSample::State{});
    EXPECT_EQ(sample->state().track, QStringLiteral("night"));
    EXPECT_TRUE(named<ChoiceRow>(*view, QStringLiteral("Night Drive"))->isOn());
    ASSERT_NE(named<ToggleTile>(*view, QStringLiteral("Тише под голос")), nullptr);
    for (const char* button : {"Начать", "Убрать", "Добавить трек…"}) {
        // Asked for as a plain QWidget, since only the name matters here and not which kind of
        // button carries it.
        QWidget* w = named<QWidget>(*view, QString::fromUtf8(button));
        ASSERT_NE(w, nullptr) << button;
        click(*w);
    }
    // The constant chip never opens.
    auto chips = view->findChildren<BarChip*>();
    ASSERT_EQ(chips.size(), 2);
    click(*chips[0]);
    EXPECT_FALSE(chips[0]->isOn());
    // Compared after the three buttons and the chip, so a change made by any of them would show
    // here.
    EXPECT_EQ(sample->state(), LanguageSample::State{});
    click(*named<ChoiceRow>(*view, QStringLiteral("Pulse")));
    EXPECT_EQ(sample->state().track, QStringLiteral("pulse"));
    // Choosing one track must also clear the tick of the other.
    EXPECT_FALSE(named<ChoiceRow>(*view, QStringLiteral("Night Drive"))->isOn());
    EXPECT_TRUE(first.save(outputFolder() + QStringLiteral("/language.png")));
    expectTextsUnclipped(*view);
}

}  // namespace
}  // namespace orvane
