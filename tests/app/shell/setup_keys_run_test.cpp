// The take setup's keys in the running program on the bare X server while another window of the
// program is open: the note that the last take lost frames, left unanswered, does not keep
// Return from starting the next take.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/model/record_settings.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/app/shell/take_run_on_x.h"
#include "tests/support/key_presses.h"
#include "tests/support/x_desktop.h"

namespace orvane::setup_keys_run {
namespace {

using testing::kAltL;
using testing::kControlL;
using testing::kEscape;
using testing::kReturn;
using testing::poll;
using testing::pressKeys;

class SetupKeysRun : public testing::TakeRunOnXTest {
protected:
    SetupKeysRun() : TakeRunOnXTest(1280, 720) {}

    void SetUp() override {
        TakeRunOnXTest::SetUp();
        if (IsSkipped()) return;
        // A take as on the screen, without sound, so no sound server is needed.
        JsonFileDefaults defaults(defaultsFile());
        RecordSettings settings = RecordSettings::load(defaults);
        settings.stage = RecordSettings::Stage::desktop;
        settings.sound = RecordSettings::Sound::none;
        settings.save(defaults);
        defaults.synchronize();
    }

    // Gives the window the keyboard's focus, as a click on it would on the bare server.
    static void focus(xcb_window_t window) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c)) {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
            xcb_flush(c);
        }
        xcb_disconnect(c);
        testing::linger(0.5);
    }

    std::size_t count(const std::string& part) const {
        const std::string text = out();
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    // Ctrl+Alt+R opens the setup; Return in it starts the take. With `focusOn`, the setup finds
    // the keyboard held by another program (a menu held open) and gets no grab of its own, and
    // that window of the program has the focus when Return comes.
    ::testing::AssertionResult startWithReturn(std::size_t takesBefore,
                                               std::optional<xcb_window_t> focusOn = std::nullopt) {
        std::size_t setups = count("record setup: open on ");
        if (!pressKeys({kControlL, kAltL, 'r'})) return ::testing::AssertionFailure() << "no keys";
        xcb_connection_t* holder = nullptr;
        // Whoever asks for the keyboard first after the key has it: on a busy machine the setup
        // can be first. It is then closed and opened again until this client holds the keyboard.
        for (int attempt = 0; focusOn && attempt < 3; ++attempt) {
            holder = xcb_connect(nullptr, nullptr);
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(holder)).data->root;
            const bool held = poll([&] {
                auto* reply = xcb_grab_keyboard_reply(
                    holder, xcb_grab_keyboard(holder, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                    nullptr);
                const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
                std::free(reply);
                return taken;
            }, 5);
            if (held) break;
            xcb_disconnect(holder);
            holder = nullptr;
            const std::size_t cancels = count("record setup: cancelled");
            if (!poll([&] { return count("record setup: open on ") > setups; }, 60) || !pressKeys({kEscape}) ||
                !poll([&] { return count("record setup: cancelled") > cancels; }, 30))
                return ::testing::AssertionFailure() << "the setup that took the keyboard did not close\n" << out();
            setups = count("record setup: open on ");
            if (!pressKeys({kControlL, kAltL, 'r'})) return ::testing::AssertionFailure() << "no keys";
        }
        if (focusOn && !holder) return ::testing::AssertionFailure() << "the keyboard was never free\n" << out();
        if (!poll([&] { return count("record setup: open on ") > setups; }, 60))
            return ::testing::AssertionFailure() << "the setup did not open\n" << out();
        if (holder) {
            const bool refused = waitFor("picker: the keyboard could not be taken", 30);
            xcb_disconnect(holder);
            if (!refused) return ::testing::AssertionFailure() << "the setup took the keyboard\n" << out();
            focus(*focusOn);
        } else {
            // The setup takes the keyboard once its panels are mapped.
            poll(testing::keyboardHeldElsewhere, 10);
        }
        testing::linger(1);
        if (!pressKeys({kReturn})) return ::testing::AssertionFailure() << "no keys";
        if (!poll([&] { return count("record: starting ") > takesBefore; }, 30))
            return ::testing::AssertionFailure() << "Return started no take\n" << out();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(SetupKeysRun, ReturnStartsATakeWhileTheNoteOfLostFramesIsOpen) {
    start({});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    ASSERT_TRUE(startWithReturn(0));
    // The program stands still for a while in the middle of the take: the frames of that time
    // are lost, and the take ends with the note.
    testing::linger(1.5);
    ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
    // Real seconds, not stretched for an instrumented build: past its watchdog's limit the
    // program would end itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_EQ(::kill(pid_, SIGCONT), 0);
    testing::linger(1.5);
    ASSERT_TRUE(pressKeys({kControlL, kAltL, 'r'}));
    // Finishing the take after the stop can take long on a busy or instrumented build.
    ASSERT_TRUE(waitFor("dropped frames", 180)) << out();
    ASSERT_TRUE(poll([] { return !testing::viewableProgramWindows(80).empty(); }, 30));
    testing::linger(1);
    testing::screenshot("setup-keys-note");

    // The note: the program's window of an alert's size about the middle of the screen (the
    // stage's windows are drawn on its overlay).
    std::optional<xcb_window_t> note;
    for (const testing::XWindow& w : testing::shownWindows())
        if (w.width > 200 && w.width < 600 && w.height > 100 && w.height < 400 && w.y + w.height < 500)
            note = static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16));
    ASSERT_TRUE(note.has_value()) << testing::run("xwininfo -root -children");
    EXPECT_TRUE(startWithReturn(1, note));
    testing::screenshot("setup-keys-take");
}

}  // namespace
}  // namespace orvane::setup_keys_run
