/*
 * Grabs keys on the root window and turns their presses into handler calls on the main queue. Key
 * events come in two ways, through the reader thread's own connection and through a Qt event
 * filter, and both end in take(), which matches the key, drops auto-repeats and posts the handler.
 * The mutex guards the handler and the grab table, which the reader and the callers share. The
 * connection, root window and NumLock mask are set before the reader starts and stay as they are
 * until it is joined. A null connection_ marks a registrar that refuses everything.
 */
#include "platform/hotkeys/hot_keys_xcb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;
// The modifier bits a hot key is told apart by; the locks and the pointer buttons are not.
constexpr std::uint16_t kModifierBits = 0xff;

// XCB hands out replies, events and errors from malloc, so they are released with free; a null
// pointer is fine, as unique_ptr then skips the deleter.
template <class T>
std::unique_ptr<T, decltype(&std::free)> own(T* p) {
    return std::unique_ptr<T, decltype(&std::free)>(p, &std::free);
}

// One keysym may sit on several keys, so all its keycodes are returned; the library's list ends
// with XCB_NO_SYMBOL. Empty when no key gives the keysym.
std::vector<std::uint8_t> keycodesOf(xcb_key_symbols_t* symbols, std::uint32_t keysym) {
    std::vector<std::uint8_t> out;
    auto codes = own(xcb_key_symbols_get_keycode(symbols, keysym));
    if (!codes) return out;
    for (const xcb_keycode_t* c = codes.get(); *c != XCB_NO_SYMBOL; ++c) out.push_back(*c);
    return out;
}

// The modifier bit that NumLock sets on this server (usually Mod2).
std::uint16_t findNumLockMask(xcb_connection_t* c, xcb_key_symbols_t* symbols) {
    const std::vector<std::uint8_t> numLock = keycodesOf(symbols, kNumLockKeysym);
    if (numLock.empty()) return 0;
    auto reply = own(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!reply) return 0;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // The mapping is eight rows of perModifier keycodes, and the row number is the modifier's bit.
    // With 4 per row, a NumLock code at index 17 is in row 4, giving the mask 1 << 4 = 16.
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < perModifier; ++i)
            for (std::uint8_t code : numLock)
                if (map[mod * perModifier + i] == code) return std::uint16_t(1u << mod);
    return 0;
}

// The registrar's bits differ from X's: kControl | kAlt is 3 here and becomes 4 | 8 = 12, with Alt
// taken as Mod1.
std::uint16_t xMask(std::uint16_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & HotKeyRegistrar::kControl) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotKeyRegistrar::kAlt) mask |= XCB_MOD_MASK_1;
    return mask;
}

}  // namespace

class XcbHotKeyRegistrar::OwnWindowKeys final : public QAbstractNativeEventFilter {
public:
    explicit OwnWindowKeys(const XcbHotKeyRegistrar& registrar) : registrar_(registrar) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The message is an XCB event only under this type name, so the name is tested before
        // take() casts it. Returning true keeps Qt from processing the press further.
        return type == "xcb_generic_event_t" && registrar_.take(message, releases_);
    }

private:
    const XcbHotKeyRegistrar& registrar_;
    Releases releases_;
};

XcbHotKeyRegistrar::XcbHotKeyRegistrar() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that too has to be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The pipe does not block, so neither wake() nor the reader can hang on it.
    if (screen == nullptr || ::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    root_ = screen->root;
    symbols_ = xcb_key_symbols_alloc(c);
    numLockMask_ = findNumLockMask(c, symbols_);
    // Started last, because run() uses the connection, the symbols, the NumLock mask and the pipe
    // without a lock.
    reader_ = std::thread([this] { run(); });
}

XcbHotKeyRegistrar::~XcbHotKeyRegistrar() {
    // The filter refers to this registrar, so Qt must let go of it before anything it uses is torn
    // down.
    if (ownWindowKeys_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(ownWindowKeys_.get());
    if (connection_ == nullptr) return;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [h, grab] : grabs_) ungrab(grab);
        grabs_.clear();
    }
    xcb_flush(connection_);
    // Closing the write end tells the reader to stop.
    ::close(wakePipe_[1]);
    // The reader uses the symbols, the connection and the pipe's read end until it returns, so all
    // three outlive the join.
    if (reader_.joinable()) reader_.join();
    ::close(wakePipe_[0]);
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
}

void XcbHotKeyRegistrar::installHandler(Handler handler) {
    {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    // A later call replaces only the handler, as a second filter would see each press again. If
    // there was no application object yet, the next call tries once more to install the filter.
    if (connection_ == nullptr || ownWindowKeys_) return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        ownWindowKeys_ = std::make_unique<OwnWindowKeys>(*this);
        app->installNativeEventFilter(ownWindowKeys_.get());
    }
}

// X compares a grab's modifiers exactly, so each lock state needs a grab of its own. With NumLock
// on 16 and CapsLock on 2 the variants are 0, 2, 16 and 18; without a NumLock mask, 0 and 2.
std::vector<std::uint16_t> XcbHotKeyRegistrar::lockVariants() const {
    std::set<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLockMask_ != 0) {
        variants.insert(numLockMask_);
        variants.insert(std::uint16_t(numLockMask_ | XCB_MOD_MASK_LOCK));
    }
    return {variants.begin(), variants.end()};
}

std::optional<HotKeyRegistrar::Handle> XcbHotKeyRegistrar::registerHotKey(std::uint32_t keysym,
                                                                          std::uint16_t modifiers,
                                                                          std::uint32_t number) {
    if (connection_ == nullptr) return std::nullopt;
    Grab grab{number, xMask(modifiers), keycodesOf(symbols_, keysym)};
    if (grab.keycodes.empty()) return std::nullopt;

    // Every variant is tried; the key counts as registered when its plain form was granted,
    // the lock variants being a courtesy another program may hold.
    // All grabs go out before the first answer is awaited: one round trip to the server, not one
    // for each variant (the launch installs several keys while the first picture waits).
    std::vector<std::pair<xcb_void_cookie_t, bool>> sent;
    for (std::uint8_t code : grab.keycodes) {
        for (std::uint16_t lock : lockVariants())
            sent.emplace_back(xcb_grab_key_checked(connection_, 1, root_, std::uint16_t(grab.mask | lock),
                                                   code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                              lock == 0);
    }
    bool granted = false;
    for (const auto& [cookie, plain] : sent) {
        // Every answer is collected, even after a grant, since XCB keeps the error of a checked
        // request until it is asked for.
        auto error = own(xcb_request_check(connection_, cookie));
        if (!error && plain) granted = true;
    }
    if (!granted) {
        // Some lock variants may have been granted although the plain form was not; they are given
        // back so that a refusal leaves no grab behind.
        ungrab(grab);
        xcb_flush(connection_);
        return std::nullopt;
    }
    Handle h;
    {
        // Taken only now, so the reader can go on matching other keys during the round trip.
        std::lock_guard lock(mutex_);
        h = next_++;
        grabs_.emplace(h, std::move(grab));
    }
    // Waiting for the answers may have moved key events from the socket into XCB's queue, where
    // the reader's poll() cannot see them.
    wake();
    return h;
}

void XcbHotKeyRegistrar::unregisterHotKey(Handle handle) {
    if (connection_ == nullptr) return;
    std::lock_guard lock(mutex_);
    auto it = grabs_.find(handle);
    if (it == grabs_.end()) return;
    ungrab(it->second);
    grabs_.erase(it);
    // Ungrabbing only queues requests; without the flush the server could keep the key grabbed
    // until something else is sent.
    xcb_flush(connection_);
}

// Walks the same keycodes and lock variants as the registration did. The caller flushes.
void XcbHotKeyRegistrar::ungrab(const Grab& grab) {
    for (std::uint8_t code : grab.keycodes)
        for (std::uint16_t lock : lockVariants())
            xcb_ungrab_key(connection_, code, root_, std::uint16_t(grab.mask | lock));
}

void XcbHotKeyRegistrar::wake() {
    const char byte = 1;
    // A failed write to a full pipe loses nothing: the bytes already there wake the reader.
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &byte, 1);
}

std::optional<std::uint32_t> XcbHotKeyRegistrar::match(std::uint8_t keycode, std::uint16_t state) const {
    // Control with both locks on arrives as 4 | 2 | 16 = 22 and is reduced to 4, the mask stored
    // for Control alone. Shift is kept, so Control with Shift gives 5 and does not match.
    const std::uint16_t mods = state & kModifierBits & ~std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask_);
    std::lock_guard lock(mutex_);
    for (const auto& [h, grab] : grabs_) {
        if (grab.mask != mods) continue;
        for (std::uint8_t code : grab.keycodes)
            if (code == keycode) return grab.number;
    }
    return std::nullopt;
}

bool XcbHotKeyRegistrar::take(const void* message, Releases& releases) const {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off before the type
    // is compared.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_RELEASE) {
        const auto* e = static_cast<const xcb_key_release_event_t*>(message);
        // Noted for every key, hot or not, and passed on, so windows still see the release.
        releases[e->detail] = e->time;
        return false;
    }
    if (type != XCB_KEY_PRESS) return false;
    const auto* e = static_cast<const xcb_key_press_event_t*>(message);
    const auto number = match(e->detail, e->state);
    // False leaves the press to its usual receiver.
    if (!number) return false;
    // A held key is one press, however long it repeats.
    if (const auto r = releases.find(e->detail); r != releases.end() && r->second == e->time) return true;
    // Copied so that the mutex is not held while posting, and so that the queued call needs
    // nothing from this registrar.
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    // Ahead of whatever the main thread has queued: a press waits for nothing else.
    const bool handed = handler && MainQueue::postUrgent([handler, n = *number] { handler(n); });
    if (!handed && Log::enabled())
        Log::print("hotkey: a press of hot key " + std::to_string(*number) +
                   " came while the program could not take it");
    return true;
}

void XcbHotKeyRegistrar::run() {
    const int xfd = xcb_get_file_descriptor(connection_);
    Releases releases;
    for (;;) {
        // The queue is emptied before sleeping, because events XCB has already read no longer make
        // the socket readable.
        while (auto event = own(xcb_poll_for_event(connection_))) {
            if (take(event.get(), releases)) continue;
            if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY)
                xcb_refresh_keyboard_mapping(symbols_,
                                             reinterpret_cast<xcb_mapping_notify_event_t*>(event.get()));
        }
        if (xcb_connection_has_error(connection_)) return;
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // The time-out also picks up events that a reply on the main thread read into the queue.
        if (::poll(fds, 2, 250) < 0 && errno != EINTR) return;
        if (fds[1].revents & (POLLHUP | POLLERR)) return;
        if (fds[1].revents & POLLIN) {
            char buffer[64];
            // Reads away pending wake-ups, up to 64 at a time; 0 means the write end is closed.
            if (::read(wakePipe_[0], buffer, sizeof buffer) == 0) return;
        }
    }
}

}  // namespace orvane
