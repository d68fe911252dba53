/*
 * Checks the hot keys at two levels: the rules of installing, holding, dispatching and releasing
 * against a fake registrar, then the real X registrar with key presses sent through XTEST to a
 * private Xvfb server. Both levels go through the same process-wide registrar pointer, so a test
 * sets it before installing a key and clears it while the registrar still exists. Quitting is
 * observed through a replaced exit function, so the test process lives on. The case where the
 * program's own window holds the keyboard needs a real QApplication, so one test starts another of
 * this file in a child process and judges its output.
 */
#include "app/shell/hot_keys.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dispatch/fake_main_queue.h"
#include "platform/dispatch/shutdown.h"
#include "platform/hotkeys/hot_keys_fake.h"
#include "platform/hotkeys/hot_keys_xcb.h"
#include "platform/log/log.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/key_presses.h"
#include "tests/support/x_application.h"

namespace orvane {
namespace {

using Registration = FakeHotKeyRegistrar::Registration;
constexpr std::uint16_t kControlAlt = HotKeyRegistrar::kControl | HotKeyRegistrar::kAlt;

// The registrar and the exit function are process-wide. TearDown clears both while the fake is
// still alive, since members are destroyed only after it, and so that no later test calls into
// this one's locals.
class HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override { HotKeys::setRegistrar(&fake); }
    void TearDown() override {
        HotKeys::setRegistrar(nullptr);
        QuitHotKey::setExit(nullptr);
    }
    FakeHotKeyRegistrar fake;
};

TEST_F(HotKeysTest, AKeyTheApplicationGotItselfRunsTheHotKeyInstalledForIt) {
    std::vector<std::uint32_t> ran;
    PauseHotKey::install([&] { ran.push_back(2); });
    RecordHotKey::install([&] { ran.push_back(4); });
    EXPECT_TRUE(HotKeys::pressed(HotKeyRegistrar::kKeyR, kControlAlt));
    // Key and modifiers must both match: R with Control alone is not the Control+Alt+R installed
    // above, so the press is left to the application.
    EXPECT_FALSE(HotKeys::pressed(HotKeyRegistrar::kKeyR, HotKeyRegistrar::kControl));
    EXPECT_FALSE(HotKeys::pressed(HotKeyRegistrar::kKeyQ, kControlAlt)) << "not installed";
    // Pause goes before its key is ever pressed, so its 2 must not appear and the list ends as
    // {4}, from the one press of R that matched.
    HotKeys::uninstall(PauseHotKey::number);
    EXPECT_FALSE(HotKeys::pressed(HotKeyRegistrar::kKeyP, kControlAlt));
    EXPECT_EQ(ran, std::vector<std::uint32_t>{4});
}

TEST_F(HotKeysTest, EachInstallerRegistersItsKeyAndDispatchesByNumber) {
    std::vector<std::uint32_t> ran;
    PauseHotKey::install([&] { ran.push_back(2); });
    HUDHotKey::install([&] { ran.push_back(3); });
    RecordHotKey::install([&] { ran.push_back(4); });
    LayersHotKey::install([&] { ran.push_back(5); });
    LayerTimingHotKey::install([&] { ran.push_back(6); });
    EscapeHotKey::hold([&] { ran.push_back(9); });

    // The registrations are compared in order of installation, each as key, modifiers and the
    // number that a press later reports.
    const std::vector<Registration> expected = {
        {HotKeyRegistrar::kKeyP, kControlAlt, 2},
        {HotKeyRegistrar::kKeyF, kControlAlt, 3},
        {HotKeyRegistrar::kKeyR, kControlAlt, 4},
        {HotKeyRegistrar::kKeyL, kControlAlt, 5},
        {HotKeyRegistrar::kKeyT, kControlAlt, 6},
        {HotKeyRegistrar::kKeyEscape, HotKeyRegistrar::kNoModifiers, 9},
    };
    EXPECT_EQ(fake.active(), expected);
    // Six keys share one handler, which tells them apart by number.
    EXPECT_EQ(fake.handlersInstalled, 1);

    // The presses come in another order than the installs, so an action picked by position instead
    // of number would show up in the list.
    for (std::uint32_t n : {6u, 2u, 9u, 3u, 5u, 4u}) fake.press(n);
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{6, 2, 9, 3, 5, 4}));

    // A number with no action is consumed and does nothing.
    fake.press(7);
    EXPECT_EQ(ran.size(), 6u);
}

TEST_F(HotKeysTest, EscapeIsHeldOnceAndReleasedCleanly) {
    int first = 0, second = 0;
    // Releasing when nothing is held must not reach the registrar.
    EscapeHotKey::release();
    EXPECT_EQ(fake.unregistrations, 0);

    EscapeHotKey::hold([&] { ++first; });
    // A second hold replaces the first: one registration remains and only the newer action runs.
    EscapeHotKey::hold([&] { ++second; });
    ASSERT_EQ(fake.active().size(), 1u);
    fake.press(EscapeHotKey::number);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // The countdown's own cancel releases Escape from inside its action.
    EscapeHotKey::hold([&] {
        // The action removes itself while it is running, so the dispatcher must cope with its
        // entry vanishing during the call.
        ++second;
        EscapeHotKey::release();
    });
    fake.press(EscapeHotKey::number);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(fake.active().empty());
    fake.press(EscapeHotKey::number);
    EXPECT_EQ(second, 2);

    EscapeHotKey::release();
    // The three are the first hold replaced by the second, the second replaced by the third, and
    // the release inside the action. The release just above finds nothing held and adds none.
    EXPECT_EQ(fake.unregistrations, 3);
}

// When the registrar refuses a key, the action is still stored under its number, which the fake
// can press without a registration. Release then drops the action but unregisters nothing, as
// there is no registration to give back.
TEST_F(HotKeysTest, RefusedKeyKeepsItsActionButHoldsNoRegistration) {
    fake.refuse = true;
    int ran = 0;
    EscapeHotKey::hold([&] { ++ran; });
    EXPECT_TRUE(fake.active().empty());
    fake.press(EscapeHotKey::number);
    EXPECT_EQ(ran, 1);
    EscapeHotKey::release();
    EXPECT_EQ(fake.unregistrations, 0);
    fake.press(EscapeHotKey::number);
    EXPECT_EQ(ran, 1);
}

TEST_F(HotKeysTest, QuitLogsStopsAndExitsWithZero) {
    // Starts empty so that an exit with 0 can be told from no exit at all.
    std::optional<int> status;
    QuitHotKey::setExit([&](int s) { status = s; });
    Log::enable();
    QuitHotKey::install();
    EXPECT_EQ(fake.active(), (std::vector<Registration>{{HotKeyRegistrar::kKeyQ, kControlAlt, 1}}));

    ::testing::internal::CaptureStdout();
    fake.press(QuitHotKey::number);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quit hotkey pressed\n"), std::string::npos) << out;
    EXPECT_TRUE(Shutdown::shared().done());
    EXPECT_EQ(status, 0);
}

// Sends keys as a keyboard would, through the XTEST extension on a connection of its own.
class FakeKeyboard {
public:
    FakeKeyboard() : c_(xcb_connect(nullptr, nullptr)) {
        // xcb_connect returns a connection object even when it fails, so the error is asked for
        // separately. Leaving here keeps symbols_ null, which is what ok() reports; the destructor
        // still has to disconnect.
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        symbols_ = xcb_key_symbols_alloc(c_);
    }
    ~FakeKeyboard() {
        if (symbols_) xcb_key_symbols_free(symbols_);
        xcb_disconnect(c_);
    }
    bool ok() const { return symbols_ != nullptr; }

    // Presses the keys in order and releases them in reverse.
    void chord(std::initializer_list<std::uint32_t> keysyms) {
        // All codes are looked up before anything is sent, so a keysym missing from the keyboard
        // map ends the chord without leaving a modifier pressed.
        std::vector<xcb_keycode_t> codes;
        for (std::uint32_t k : keysyms) {
            xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols_, k);
            ASSERT_NE(list, nullptr);
            // A keysym may sit on several keys; the first will do. The list is allocated by the
            // library and freed here.
            codes.push_back(list[0]);
            std::free(list);
        }
        for (xcb_keycode_t code : codes) send(XCB_KEY_PRESS, code);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) send(XCB_KEY_RELEASE, *it);
        xcb_aux_sync();
    }

private:
    void send(std::uint8_t type, xcb_keycode_t code) {
        // For a fake key event the time is a delay, and XCB_CURRENT_TIME is zero, so the event is
        // sent at once.
        xcb_test_fake_input(c_, type, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
    }
    // Asking for the input focus and waiting for the reply is a round trip: it flushes the queued
    // requests, and the server has handled them by the time chord() returns.
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t* symbols_ = nullptr;
};

constexpr std::uint32_t kCapsLock = 0xffe5;

// Drains the main queue until `done` or a generous deadline; true when done.
template <class Done>
bool drainUntil(FakeMainQueue& main, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        main.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asks once more, so that a condition met by the last drain before the deadline still counts.
    return done();
}

TEST(XcbHotKeys, ControlAltQReachesTheQuitActionOnAPrivateXServer) {
    testing::XvfbServer x(640, 480);
    ASSERT_TRUE(x.ok()) << x.error();
    FakeMainQueue main;
    // The fake queue is in place before the registrar exists and is put back only after the inner
    // block has destroyed it.
    MainQueue* before = MainQueue::setShared(&main);
    std::optional<int> status;
    int escapes = 0;
    {
        XcbHotKeyRegistrar registrar;
        ASSERT_TRUE(registrar.connected());
        HotKeys::setRegistrar(&registrar);
        QuitHotKey::setExit([&](int s) { status = s; });
        Log::enable();
        QuitHotKey::install();
        EscapeHotKey::hold([&] { ++escapes; });
        EscapeHotKey::release();

        FakeKeyboard keyboard;
        ASSERT_TRUE(keyboard.ok());
        ::testing::internal::CaptureStdout();
        // Escape goes first, so once the quit has fired, an Escape still grabbed would have had
        // its chance to be counted.
        keyboard.chord({HotKeyRegistrar::kKeyEscape});
        keyboard.chord({testing::kControlL, testing::kAltL, HotKeyRegistrar::kKeyQ});
        const bool fired = drainUntil(main, [&] { return status.has_value(); });
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(fired);
        EXPECT_EQ(status, 0);
        EXPECT_NE(out.find("quit hotkey pressed\n"), std::string::npos) << out;
        // Escape was released before it was pressed.
        EXPECT_EQ(escapes, 0);

        // With CapsLock on the key still fires.
        status.reset();
        ::testing::internal::CaptureStdout();
        // One press and release switches the lock on, and its modifier bit then accompanies the
        // next chord. X matches a key grab's modifiers exactly, so a grab for Control+Alt alone
        // would miss it. The same chord below switches the lock off again.
        keyboard.chord({kCapsLock});
        keyboard.chord({testing::kControlL, testing::kAltL, HotKeyRegistrar::kKeyQ});
        EXPECT_TRUE(drainUntil(main, [&] { return status.has_value(); }));
        keyboard.chord({kCapsLock});
        ::testing::internal::GetCapturedStdout();

        HotKeys::setRegistrar(nullptr);
        QuitHotKey::setExit(nullptr);
    }
    MainQueue::setShared(before);
}

constexpr const char* kOwnWindowChild = "ORVANE_HOT_KEYS_X_CHILD";

// While a window of the program holds the keyboard, the system-wide grab cannot fire and the
// press comes to the program's own connection. It still counts once, even when a filter
// installed after the application's (a chooser, a card) takes every key it sees.
TEST(XcbHotKeys, APressThatComesToTheProgramsOwnWindowCountsOnce) {
    // The variable is set only for the child, so this test never starts a further child from
    // within one.
    if (std::getenv(kOwnWindowChild)) GTEST_SKIP() << "the scenario itself runs in the child";
    testing::XvfbServer x(640, 480);
    ASSERT_TRUE(x.ok()) << x.error();
    const auto [status, output] =
        testing::runTestChild("XcbHotKeysChild.OwnWindowHoldsTheKeyboard", kOwnWindowChild);
    EXPECT_EQ(status, 0) << output;
    // Status 0 alone is not enough: a run whose test was skipped, or whose filter matched nothing,
    // also ends with 0 but reports 0 tests passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Takes every key press that reaches the application.
class TakesEveryKey final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::KeyPress; }
};

// Hands hot keys on, as the application's own filter does.
class HandsHotKeysOn final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return HotKeys::takesWindowKey(event); }
};

// The counterpart of drainUntil for the child, which has no fake main queue to drain and lets
// testing::settle() do the waiting work.
template <class Done>
bool settleUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) testing::settle();
    return done();
}

TEST(XcbHotKeysChild, OwnWindowHoldsTheKeyboard) {
    if (!std::getenv(kOwnWindowChild)) GTEST_SKIP() << "started by XcbHotKeys";
    QApplication& app = testing::xApplication();
    int presses = 0;
    {
        XcbHotKeyRegistrar registrar;
        ASSERT_TRUE(registrar.connected());
        HotKeys::setRegistrar(&registrar);
        RecordHotKey::install([&] { ++presses; });
        HandsHotKeysOn application;
        app.installEventFilter(&application);
        TakesEveryKey chooser;
        // Qt asks the filter installed last first, so this one swallows each KeyPress before the
        // application's filter could see it. Events of other types pass through to that filter.
        app.installEventFilter(&chooser);

        QWidget window;
        window.setGeometry(0, 0, 200, 200);
        window.show();
        ASSERT_TRUE(settleUntil([&] { return window.isVisible(); }));
        window.grabKeyboard();
        testing::settle();
        const auto record =
            std::vector<std::uint32_t>{testing::kControlL, testing::kAltL, HotKeyRegistrar::kKeyR};
        ASSERT_TRUE(testing::pressKeys(record));
        EXPECT_TRUE(settleUntil([&] { return presses == 1; })) << presses;
        // The next press is a press of its own, not a repeat of the last.
        ASSERT_TRUE(testing::pressKeys(record));
        EXPECT_TRUE(settleUntil([&] { return presses == 2; })) << presses;

        // Once the window lets go, the system-wide grab takes the key, once.
        window.releaseKeyboard();
        // Gives the release time to take effect before the keys are sent, as they come from
        // outside this window.
        testing::settle();
        ASSERT_TRUE(testing::pressKeys(record));
        EXPECT_TRUE(settleUntil([&] { return presses == 3; })) << presses;
        // A duplicate could arrive late, after the count has already reached 3, so more rounds are
        // served before the final check.
        for (int i = 0; i < 10; ++i) testing::settle();
        EXPECT_EQ(presses, 3);

        // The application outlives this block, so both filters come off it, and the registrar
        // pointer is cleared, before the locals they refer to are destroyed.
        app.removeEventFilter(&chooser);
        app.removeEventFilter(&application);
        HotKeys::setRegistrar(nullptr);
    }
}

}  // namespace
}  // namespace orvane
