#include "app/ui/tour/onboarding_window.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QToolButton>
#include <QWidget>

#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/ui/tour/tour_testing.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

class OnboardingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        offscreenApplication();
        ReducedMotion::setForTesting(true);
        tour.placement = [] { return QRect(1000, 200, 1200, 800); };
        tour.onClose = [this] { ++closed; };
    }
    void TearDown() override { ReducedMotion::setForTesting(std::nullopt); }

    // Made before the window's mosaic.
    QApplication& app = offscreenApplication();
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    OnboardingWindow tour{defaults};
    testing::RecordedActions recorded;
    int closed = 0;
};

TEST_F(OnboardingWindowTest, OpensFramelessAtItsSizeCentredOnThePlacementAndKnowsARepeat) {
    EXPECT_EQ(tour.window(), nullptr);
    tour.show(recorded.actions());
    QWidget* w = tour.window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(tour.isVisible());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->size(), QSize(720, 560));
    EXPECT_EQ(w->geometry().topLeft(), QPoint(1000 + 600 - 360, 200 + 400 - 280));
    EXPECT_EQ(tour.mosaic().parentWidget(), w);
    EXPECT_FALSE(tour.state().reshow());

    // Shown again after a finished tour: a new window, the same mosaic, and "Закрыть" offered.
    bool done = false;
    tour.close([&] { done = true; });
    ASSERT_TRUE(testing::runEventsUntil([&] { return done; }));
    defaults->set("onboardingDone", true);
    tour.show(recorded.actions());
    EXPECT_NE(tour.window(), w);
    EXPECT_TRUE(tour.state().reshow());
    EXPECT_EQ(tour.mosaic().parentWidget(), tour.window());
    testing::runEventsUntil([] { return false; }, 50);
    EXPECT_EQ(tour.mosaic().parentWidget(), tour.window());
}

TEST_F(OnboardingWindowTest, CloseFadesHidesRestoresAndRunsItsFollowUpOnce) {
    int followed = 0;
    tour.close([&] { ++followed; });
    EXPECT_EQ(followed, 1);

    tour.show(recorded.actions());
    tour.close([&] { ++followed; });
    EXPECT_EQ(followed, 1);
    EXPECT_TRUE(tour.isVisible());
    ASSERT_TRUE(testing::runEventsUntil([&] { return followed == 2; }));
    EXPECT_FALSE(tour.isVisible());
    EXPECT_EQ(tour.window()->windowOpacity(), 1);
    testing::runEventsUntil([] { return false; }, 600);
    EXPECT_EQ(followed, 2);
    // Ending from inside is the controller's to store, and no user close was reported.
    EXPECT_FALSE(defaults->getBool("onboardingDone"));
    EXPECT_EQ(closed, 0);
}

TEST_F(OnboardingWindowTest, AUserCloseStoresTheTourAsDoneAndTellsTheControllerOnce) {
    tour.show(recorded.actions());
    tour.window()->close();
    EXPECT_EQ(defaults->getBool("onboardingDone"), true);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(tour.isVisible());
    EXPECT_FALSE(tour.mosaic().isOff());
}

// Without a window manager (as here) the frameless window carries the close button the other
// windows get; it closes the window as the frame's button would, while Escape stays the tour's
// own way out, with its fade.
TEST_F(OnboardingWindowTest, WithoutAWindowManagerItHasTheCloseButtonAndEscapeStaysTheTours) {
    tour.show(recorded.actions());
    QWidget* w = tour.window();
    auto* button = w->findChild<QToolButton*>(QStringLiteral("ownCloseButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Закрыть"));
    EXPECT_GE(button->geometry().left(), 720 - 40);
    EXPECT_LE(button->geometry().top(), 10);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &escape);
    EXPECT_EQ(recorded.calls, std::vector<std::string>{"escape"});
    EXPECT_TRUE(tour.isVisible());
    EXPECT_EQ(closed, 0);

    button->click();
    EXPECT_FALSE(tour.isVisible());
    EXPECT_EQ(defaults->getBool("onboardingDone"), true);
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace orvane
