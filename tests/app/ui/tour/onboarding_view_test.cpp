/*
 * Tests the tour's view through real key, click and drag events, and the model functions that turn
 * its state into texts and flags. In the view tests, input travels from the view to recorded
 * actions, and a test then writes the state itself where a controller would, so what is asked for
 * and what is shown are checked apart. The model tests need neither view nor recorder: they set a
 * state and read what the functions return for it. The motion override is shared by the whole
 * process, so the fixture sets it before each view test and clears it afterwards.
 */
#include "app/ui/tour/onboarding_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include "app/ui/kit/rows.h"
#include "app/ui/tour/tour_model.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/ui/tour/tour_testing.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

using Step = OnboardingState::Step;
using testing::RecordedActions;

class OnboardingViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        offscreenApplication();
        // Set before the view is built, so nothing in it starts out animated; the shake test turns
        // motion back on for itself.
        ReducedMotion::setForTesting(true);
        recorded.state = &state;
        view = std::make_unique<OnboardingView>(state, mosaic, recorded.actions());
        view->show();
    }
    void TearDown() override {
        // The view goes first, while the state and mosaic it was given still exist and the motion
        // override still holds.
        view.reset();
        ReducedMotion::setForTesting(std::nullopt);
    }

    // Sends the press synchronously, so recorded calls can be read on the next line. Without `to`
    // the view gets it directly; with `to` it starts at that control and reaches the view if the
    // control leaves it unhandled.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* to = nullptr) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(to ? to : view.get(), &press);
    }

    // Takes the first indicator not hidden within the view, since more than one may exist at a
    // time. With none visible the name is empty, which fails the comparison with a step label.
    QString indicatorName() {
        for (auto* w : view->findChildren<tour::StepIndicator*>())
            if (w->isVisibleTo(view.get())) return w->accessibleName();
        return {};
    }

    // Looks among the widgets now shown, by accessible name, which is also what a screen reader
    // would read. Null means that no shown widget of this type has that name, and one test relies
    // on this to prove a button absent.
    template <class T>
    T* find(const QString& title) {
        for (T* w : testing::shown<T>(*view))
            if (w->accessibleName() == title) return w;
        return nullptr;
    }

    // Drags `files` over the view and, when `drop`, lets go; returns whether the drop was taken.
    bool drag(const QStringList& files, bool drop) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& f : files) urls.push_back(QUrl::fromLocalFile(f));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(300, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        // A drag that leaves counts as not taken, so the result says something about the view only
        // when `drop` is true.
        if (!drop) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(view.get(), &leave);
            return false;
        }
        QDropEvent event(QPointF(300, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    }

    // Made before the widgets below.
    QApplication& app = offscreenApplication();
    // Declared before the view, which refers to it, so that it is also destroyed after it. Access
    // starts as not yet asked; tests that need another answer set it.
    OnboardingState state{[] { return CameraAccess::notDetermined; }};
    // A plain member lent to the view. The view must not delete it, though it shows it as its
    // picture band.
    MosaicView mosaic;
    RecordedActions recorded;
    std::unique_ptr<OnboardingView> view;
};

TEST_F(OnboardingViewTest, FooterButtonsIndicatorAndReturnFollowTheStepAndCameraAccess) {
    struct Case {
        Step step;
        CameraAccess camera;
        std::vector<QString> buttons;
        const char* onReturn;
    };
    // Refused and restricted access must offer the same four buttons. Return follows the page's
    // main action, so it asks for the camera only while access is undecided and finishes only on
    // the last page.
    const Case cases[] = {
        {Step::welcome, CameraAccess::authorized, {"Дальше"}, "next"},
        {Step::camera, CameraAccess::notDetermined, {"Назад", "Включить камеру"}, "askCamera"},
        {Step::camera, CameraAccess::authorized, {"Назад", "Дальше"}, "next"},
        {Step::camera,
         CameraAccess::denied,
         {"Перезапустить Orvane", "Открыть своё видео", "Назад", "Продолжить без камеры"},
         "next"},
        {Step::camera,
         CameraAccess::restricted,
         {"Перезапустить Orvane", "Открыть своё видео", "Назад", "Продолжить без камеры"},
         "next"},
        {Step::look, CameraAccess::authorized, {"Назад", "Дальше"}, "next"},
        {Step::video, CameraAccess::authorized, {"Выбрать видео…", "Назад", "Дальше"}, "next"},
        {Step::controls, CameraAccess::authorized, {"Назад", "Поехали"}, "finish"},
    };
    for (const Case& c : cases) {
        state.setStep(c.step);
        state.setCamera(c.camera);
        // The enum counts from zero and the label from one, so the first page reads as step 1 of
        // 5.
        const int position = static_cast<int>(c.step) + 1;
        EXPECT_EQ(testing::buttonTitles(*view), c.buttons) << position;
        EXPECT_EQ(indicatorName(), QString("Шаг %1 из 5").arg(position));
        recorded.calls.clear();
        key(Qt::Key_Return);
        key(Qt::Key_BracketLeft, Qt::ControlModifier);
        std::vector<std::string> want{c.onReturn};
        // The welcome page has nothing before it, so Ctrl+[ must record nothing there; on the
        // other pages it adds "back" after Return's action.
        if (c.step != Step::welcome) want.push_back("back");
        EXPECT_EQ(recorded.calls, want) << position;
    }
    // No privacy pane exists here: its button is left out, its warning kept.
    EXPECT_EQ(find<tour::CapsuleButton>("Открыть Настройки"), nullptr);
}

// The picture band is 330 points tall on the tour's pages, the tall one of the keys and the pause
// lesson included: that page rises into the band's faded edge, short of its caption. Only the
// refused camera's page, too tall for any rise, takes room from the band; no page runs into the
// footer.
TEST_F(OnboardingViewTest, ThePictureBandKeepsItsHeightOnTallPages) {
    const struct {
        Step step;
        CameraAccess camera;
        bool wholeBand;
    } pages[] = {{Step::welcome, CameraAccess::authorized, true},
                 {Step::controls, CameraAccess::authorized, true},
                 {Step::look, CameraAccess::authorized, true},
                 {Step::camera, CameraAccess::denied, false}};
    for (const auto& page : pages) {
        SCOPED_TRACE(static_cast<int>(page.step));
        state.setStep(page.step);
        state.setCamera(page.camera);
        // The condition is never met, so this just runs events for the whole 50 and lets the
        // layout settle before anything is measured.
        testing::runEventsUntil([] { return false; }, 50);
        if (page.wholeBand) {
            EXPECT_EQ(mosaic.geometry(), QRect(0, 0, 720, 330));
        }
        // The caption is found through the model's own title for this state, so the test holds no
        // second copy of the texts.
        const QString title = tour::page(state).title;
        QWidget* titleText = nullptr;
        QRect texts;  // of the page now shown
        for (QWidget* w : testing::shown<QWidget>(*view)) {
            // The title is noted before the check below, so its own rectangle joins the union.
            // After it come the shown widgets with the same parent; those listed before the title
            // are not counted.
            if (w->accessibleName() == title) titleText = w;
            if (titleText && w->parentWidget() == titleText->parentWidget())
                texts |= QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size());
        }
        ASSERT_NE(titleText, nullptr);
        // The caption sits 14 points above the band's bottom edge.
        EXPECT_GE(titleText->mapTo(view.get(), QPoint(0, 0)).y(), mosaic.height() - 14);
        // The limit is 496. QRect::bottom() is the last row inside the rectangle, so texts that
        // end flush with a height of 496 report 495.
        EXPECT_LE(texts.bottom(), 560 - 28 - 36);
    }
}

TEST_F(OnboardingViewTest, KeysReachTheWindowFromAFocusedControlAndEscapeEndsFromAnyPage) {
    state.setStep(Step::look);
    auto* chip = find<tour::LookChip>("ASCII");
    ASSERT_NE(chip, nullptr);
    // Return on a focused chip must move the tour on and not choose that look: the expected calls
    // hold "next" and no "choose".
    key(Qt::Key_Return, Qt::NoModifier, chip);
    key(Qt::Key_Escape, Qt::NoModifier, chip);
    key(Qt::Key_Escape);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"next", "escape", "escape"}));
}

TEST_F(OnboardingViewTest, ClicksCallTheirActionsAndTheSwitchWaitsForTheController) {
    // A repeated tour is what offers the close button clicked below.
    state.setReshow(true);
    state.setCamera(CameraAccess::authorized);
    state.setStep(Step::look);
    testing::click(*find<tour::PlainButton>("Закрыть"));
    testing::click(*find<tour::LookChip>("ASCII"));
    // The click has only asked for the look. The selection stays on the old chip until the state
    // is written, as the next line does in the controller's place.
    EXPECT_TRUE(find<tour::LookChip>("Без эффекта")->selected());
    state.setLook(OnboardingState::looks()[3]);
    EXPECT_TRUE(find<tour::LookChip>("ASCII")->selected());
    auto* camera = find<CapsuleSwitch>("Камера");
    ASSERT_NE(camera, nullptr);
    testing::click(*camera);
    // The switch still shows on although "setCamera off" was requested; it turns only when the
    // state says so. A switch that flipped itself would be wrong whenever the request was not
    // carried out.
    EXPECT_TRUE(camera->isOn());
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"escape", "choose glyphs", "setCamera off"}));
    state.setCameraOn(false);
    EXPECT_FALSE(camera->isOn());

    state.setStep(Step::camera);
    state.setCamera(CameraAccess::denied);
    recorded.calls.clear();
    testing::click(*find<tour::CapsuleButton>("Перезапустить Orvane"));
    testing::click(*find<tour::CapsuleButton>("Открыть своё видео"));
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"restart", "pickVideo"}));
}

TEST_F(OnboardingViewTest, ARefusedDropShakesTheZoneOnceAndOnlyTheVideoPageTakesFiles) {
    // Elsewhere a drop is refused unseen and the hover stays off.
    EXPECT_FALSE(drag({"/tmp/a.mp4"}, true));
    EXPECT_TRUE(recorded.videos.empty());
    // Both reports are "off": a file over a page that takes none must not light the drop zone even
    // for a moment.
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"dragging off", "dragging off"}));

    state.setStep(Step::video);
    recorded.calls.clear();
    drag({"/tmp/a.mp4"}, false);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"dragging on", "dragging off"}));
    EXPECT_FALSE(state.dropHover());

    // The first file decides for the whole drop. The text file is the one offered and refused, and
    // the playable b.mp4 behind it is not tried.
    EXPECT_FALSE(drag({"/tmp/notes.txt", "/tmp/b.mp4"}, true));
    EXPECT_EQ(recorded.videos, (std::vector<std::string>{"/tmp/notes.txt"}));
    EXPECT_EQ(view->shakes(), 1);
    EXPECT_FALSE(drag({"/tmp/picture.png"}, true));
    // Each refusal adds one shake, and the accepted file below must leave the count at 2.
    EXPECT_EQ(view->shakes(), 2);
    EXPECT_TRUE(drag({"/tmp/b.mp4"}, true));
    EXPECT_EQ(view->shakes(), 2);
    EXPECT_FALSE(state.dropHover());
}

TEST_F(OnboardingViewTest, TheShakeSwingsTwiceAndRestsInPlace) {
    // Undoes the fixture's reduced motion, under which there would be no swing to measure.
    ReducedMotion::setForTesting(false);
    state.setStep(Step::video);
    // Read before the refusal is written, so the swing starts at this moment or just after it.
    const double start = motionNow();
    // The refusals are a count, so adding one makes a new value each time, even when the same file
    // is refused again.
    state.setRejected(state.rejected() + 1);
    EXPECT_NEAR(view->shakeAt(start + 10), 0, 1e-9);
    double widest = 0;
    // Samples the swing in steps of 0.005. A sample may miss the exact peak of 8, so the check
    // below asks for more than 7.
    for (double t = 0; t < 0.35; t += 0.005) widest = std::max(widest, std::abs(view->shakeAt(start + t)));
    EXPECT_GT(widest, 7);
    EXPECT_NEAR(tour::shakeOffset(3), 0, 1e-9);
    EXPECT_NEAR(tour::shakeOffset(0.125), 8, 1e-9);
}

TEST(TourModelTest, PagesTellTheCameraStateAndTheVideoInPlace) {
    OnboardingState s([] { return CameraAccess::notDetermined; });
    s.setStep(Step::camera);
    EXPECT_EQ(tour::page(s).title, "Покажи себя");
    EXPECT_EQ(tour::page(s).hints[1].text,
              "Пока камера включена, рядом с ней горит зелёный огонёк — как наверху этого окна.");
    EXPECT_FALSE(tour::page(s).cameraStatus);
    // Restricted access brings up the status line but keeps the invitation as the title; the title
    // changes once access is granted, and again when the switch is then turned off.
    s.setCamera(CameraAccess::restricted);
    EXPECT_TRUE(tour::page(s).cameraStatus);
    EXPECT_EQ(tour::page(s).title, "Покажи себя");
    s.setCamera(CameraAccess::authorized);
    EXPECT_EQ(tour::page(s).title, "Готово — это ты");
    EXPECT_FALSE(tour::page(s).cameraStatus);
    s.setCameraOn(false);
    EXPECT_EQ(tour::page(s).title, "Окнам нечего показать");

    s.setStep(Step::video);
    EXPECT_EQ(tour::page(s).title, "Подойдёт и видео");
    s.setVideoName(QStringLiteral("clip.mov"));
    EXPECT_EQ(tour::page(s).title, "Твоё видео — из окон");

    s.setStep(Step::controls);
    EXPECT_EQ(tour::lessonText(s), "Нажми — это пауза.");
    // Two flags are needed for three texts: one says whether the picture is paused now, the other
    // remembers that pausing was tried. After the pause is lifted the second stays set, so the
    // text does not fall back to the first instruction.
    s.setTriedPause(true);
    s.setLessonPaused(true);
    EXPECT_EQ(tour::lessonText(s), "Получилось: всё замерло. Нажми ещё раз — продолжится.");
    s.setLessonPaused(false);
    EXPECT_EQ(tour::lessonText(s), "Продолжается. Так же и снимается пауза.");
}

TEST(TourModelTest, TheBandTheSwitchAndTheLightFollowWhatThePictureIs) {
    // The rows below fill these fields by position, so a new field must be added at the same place
    // in each row.
    struct Case {
        const char* what;
        Step step;
        CameraAccess camera;
        bool cameraOn, demo;
        std::optional<QString> video;
        bool hover;
        // Expected:
        double opacity;
        // Null means that no pill is expected.
        const char* pill;
        bool compact, cameraOff, drop, cameraSwitch, lit;
    };
    // In these rows the light is on exactly when access is granted, the switch is on, and neither
    // a demo nor a video replaces the live picture. The switch is shown with access granted, no
    // video set and any page but the welcome one. The drop zone belongs to the video page until a
    // video is named, and dims the picture to 0.35, or 0.6 under a hovering file. Looks are
    // compact on the controls page and once the video page has its video.
    const Case cases[] = {
        {"not asked",
         Step::camera,
         CameraAccess::notDetermined,
         true,
         true,
         {},
         false,
         1,
         "play.rectangle",
         false,
         false,
         false,
         false,
         false},
        {"live",
         Step::camera,
         CameraAccess::authorized,
         true,
         false,
         {},
         false,
         1,
         nullptr,
         false,
         false,
         false,
         true,
         true},
        {"welcome",
         Step::welcome,
         CameraAccess::authorized,
         true,
         false,
         {},
         false,
         1,
         nullptr,
         false,
         false,
         false,
         false,
         true},
        {"off",
         Step::camera,
         CameraAccess::authorized,
         false,
         false,
         {},
         false,
         1,
         nullptr,
         false,
         true,
         false,
         true,
         false},
        {"off with clip",
         Step::camera,
         CameraAccess::authorized,
         false,
         true,
         {},
         false,
         1,
         "play.rectangle",
         false,
         false,
         false,
         true,
         false},
        {"waiting",
         Step::video,
         CameraAccess::authorized,
         true,
         false,
         {},
         false,
         0.35,
         nullptr,
         false,
         false,
         true,
         true,
         true},
        {"hovering",
         Step::video,
         CameraAccess::denied,
         true,
         false,
         {},
         true,
         0.6,
         nullptr,
         false,
         false,
         true,
         false,
         false},
        {"video set", Step::video, CameraAccess::authorized, true, false, "a.mov", false, 1, "film", true,
         false, false, false, false},
        {"name off its page", Step::controls, CameraAccess::authorized, true, false, "a.mov", false, 1,
         nullptr, true, false, false, false, false},
        {"controls",
         Step::controls,
         CameraAccess::authorized,
         true,
         false,
         {},
         false,
         1,
         nullptr,
         true,
         false,
         false,
         true,
         true},
        {"look",
         Step::look,
         CameraAccess::authorized,
         true,
         false,
         {},
         false,
         1,
         nullptr,
         false,
         false,
         false,
         true,
         true},
    };
    for (const Case& c : cases) {
        // A fresh state for each row, so no flag or name carries over from the row before.
        OnboardingState s([] { return CameraAccess::notDetermined; });
        s.setStep(c.step);
        s.setCamera(c.camera);
        s.setCameraOn(c.cameraOn);
        s.setDemo(c.demo);
        s.setVideoName(c.video);
        s.setDropHover(c.hover);
        const tour::Band b = tour::band(s);
        // An exact comparison, so the band must return these very constants and not a value
        // computed close to them.
        EXPECT_EQ(b.opacity, c.opacity) << c.what;
        // A missing pill is compared as an empty symbol, so one check covers both its absence and
        // its kind.
        EXPECT_EQ(b.pill ? b.pill->symbol : QString(), c.pill ? QString(c.pill) : QString()) << c.what;
        EXPECT_EQ(b.compactLooks, c.compact) << c.what;
        EXPECT_EQ(b.cameraOff, c.cameraOff) << c.what;
        EXPECT_EQ(b.dropZone, c.drop) << c.what;
        EXPECT_EQ(tour::cameraSwitchShown(s), c.cameraSwitch) << c.what;
        EXPECT_EQ(tour::lit(s), c.lit) << c.what;
        // The name depends on the demo flag alone: the rows with a video of the user's own still
        // expect the camera wording.
        EXPECT_EQ(b.accessibleName, c.demo ? "Пример: тебя собирают окна" : "Твоя камера через окна")
            << c.what;
    }
    OnboardingState s([] { return CameraAccess::authorized; });
    s.setStep(Step::video);
    s.setVideoName(QStringLiteral("clip.mov"));
    // The pill is read without a check, which holds because the state is on the video page with a
    // name set; on another page the same name gives no pill.
    EXPECT_EQ(tour::band(s).pill->text, "clip.mov · потом — в меню камеры на панели");
    EXPECT_EQ(tour::dropZoneTexts(true).title, "Отпускай");
    EXPECT_EQ(tour::dropZoneTexts(false).symbol, "film.stack");
}

// Without any camera the camera page says none was found, the switch stays in place but cannot
// be turned, the band's label says the same, and on the video page the drop zone is not covered.
TEST(TourModelTest, WithoutACameraThePagesSaySoAndTheSwitchCannotTurn) {
    OnboardingState s([] { return CameraAccess::authorized; });
    s.setStep(Step::camera);
    EXPECT_FALSE(tour::page(s).noCamera);
    EXPECT_TRUE(tour::cameraSwitchEnabled(s));
    // Access stays granted here, so a missing camera is told apart from a refused one.
    s.setCameraFound(false);
    s.setCameraOn(false);
    EXPECT_TRUE(tour::page(s).noCamera);
    EXPECT_TRUE(tour::cameraSwitchShown(s));
    EXPECT_FALSE(tour::cameraSwitchEnabled(s));
    EXPECT_TRUE(tour::band(s).cameraOff);
    EXPECT_TRUE(tour::band(s).cameraMissing);
    s.setStep(Step::video);
    EXPECT_TRUE(tour::band(s).dropZone);
    EXPECT_FALSE(tour::band(s).cameraOff) << "the label would lie over the drop zone";
    // The camera is still missing, but the notice belongs to the camera page and must not follow
    // the user to other pages.
    s.setStep(Step::look);
    EXPECT_FALSE(tour::page(s).noCamera);
}

}  // namespace
}  // namespace orvane
