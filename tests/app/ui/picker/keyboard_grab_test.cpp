#include "app/ui/picker/keyboard_grab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/keyboard/keyboard_grabber_fake.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

// A grab of a window through a fake grabber; the test moves time and runs what falls due.
class KeyboardGrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        before_ = MainQueue::setShared(&queue_);
        KeyboardGrab::setGrabber(&grabber);
        window = std::make_unique<QWidget>();
        grab = std::make_unique<KeyboardGrab>(window.get(), [this] { ++failures; });
    }
    void TearDown() override {
        grab.reset();
        window.reset();
        KeyboardGrab::setGrabber(nullptr);
        queue_.drain();
        MainQueue::setShared(before_);
    }
    void run(double seconds) {
        for (double t = 0; t < seconds; t += 0.01) {
            clock_.advance(0.01);
            queue_.drain();
        }
    }
    std::uint64_t id() const { return static_cast<std::uint64_t>(window->winId()); }

    FakeKeyboardGrabber grabber;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<KeyboardGrab> grab;
    int failures = 0;

private:
    FakeClock clock_;
    FakeMainQueue queue_{clock_};
    MainQueue* before_ = nullptr;
};

TEST_F(KeyboardGrabTest, ARefusedGrabIsAskedAgainUntilItHolds) {
    grabber.refusals = 2;
    grab->take();
    EXPECT_FALSE(grab->held());
    run(0.2);
    ASSERT_TRUE(grab->held());
    EXPECT_EQ(grabber.holder(), id());
    EXPECT_EQ(grabber.requests, (std::vector<std::uint64_t>{id(), id(), id()}));
    // Taking again while held asks nothing more.
    grab->take();
    EXPECT_EQ(grabber.requests.size(), 3u);

    grab->release();
    EXPECT_FALSE(grab->held());
    EXPECT_FALSE(grabber.holder());
    grab->release();
    EXPECT_EQ(grabber.ungrabs, 1);
    EXPECT_EQ(failures, 0);
}

// A window that counts the keys it is given.
class KeyCounter : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

// The grab hands no key on: keys that reach another window before it holds are for its owner,
// which watches every window, to take. The window keeps what comes to it.
TEST_F(KeyboardGrabTest, KeysOfOtherWindowsStayWhereTheyArrive) {
    window.reset();
    grab.reset();
    window = std::make_unique<KeyCounter>();
    grab = std::make_unique<KeyboardGrab>(window.get(), [this] { ++failures; });
    auto* target = static_cast<KeyCounter*>(window.get());
    KeyCounter other;
    auto press = [&](QWidget& to, int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&to, &event);
    };
    grabber.refusals = 3;
    grab->take();
    press(other, Qt::Key_2);
    press(*target, Qt::Key_Return);
    run(0.5);
    ASSERT_TRUE(grab->held());
    press(other, Qt::Key_3);
    EXPECT_EQ(other.keys, (std::vector<int>{Qt::Key_2, Qt::Key_3}));
    EXPECT_EQ(target->keys, (std::vector<int>{Qt::Key_Return}));
}

TEST_F(KeyboardGrabTest, AGrabRefusedForTwoSecondsFailsOnce) {
    grabber.refusals = -1;
    grab->take();
    run(5);
    EXPECT_FALSE(grab->held());
    EXPECT_EQ(grabber.requests.size(), 40u);
    EXPECT_EQ(failures, 1);
}

TEST_F(KeyboardGrabTest, AReleaseStopsTheRetriesAndNoWindowSystemIsNoFailure) {
    grabber.refusals = -1;
    grab->take();
    grab->release();
    run(5);
    EXPECT_EQ(grabber.requests.size(), 1u);
    EXPECT_EQ(grabber.ungrabs, 0) << "nothing was held";

    grabber.unavailable = true;
    grab->take();
    run(5);
    EXPECT_FALSE(grab->held());
    EXPECT_EQ(failures, 0);
}

// The window's grab goes when the window does.
TEST_F(KeyboardGrabTest, AGrabEndsWithItsOwner) {
    grab->take();
    ASSERT_TRUE(grab->held());
    grab.reset();
    EXPECT_FALSE(grabber.holder());
}

}  // namespace
}  // namespace orvane
