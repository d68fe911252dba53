#include "app/stage/window_level.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane {

namespace {

struct Entry {
    QWidget* window;
    int level;
};

// Shown windows in stacking order, bottom to top; levels never decrease along the list.
std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

xcb_connection_t* connection() {
    if (qGuiApp == nullptr) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    static std::map<std::string, xcb_atom_t> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    xcb_atom_t a = XCB_ATOM_NONE;
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
        a = reply->atom;
        free(reply);
    }
    cache[name] = a;
    return a;
}

// A window manager that follows the extended hints owns the stacking of managed windows; it
// is asked to restack rather than told.
bool hasWindowManager(xcb_connection_t* c) {
    static const bool found = [c] {
        const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
        auto cookie = xcb_get_property(c, 0, rootWindow(c), check, XCB_ATOM_WINDOW, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        const bool present = reply != nullptr && xcb_get_property_value_length(reply) >= 4;
        free(reply);
        return present;
    }();
    return found;
}

// Puts `window` directly below `sibling`, or at the very top without one.
void restack(QWidget* window, QWidget* sibling) {
    xcb_connection_t* c = connection();
    // Platforms without a window server (offscreen) have no stacking to keep.
    if (c == nullptr) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t below =
        sibling ? static_cast<xcb_window_t>(sibling->winId()) : xcb_window_t{XCB_WINDOW_NONE};
    if (hasWindowManager(c)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom(c, "_NET_RESTACK_WINDOW");
        event.data.data32[0] = 2;  // a request from a pager: applied as asked
        event.data.data32[1] = below;
        event.data.data32[2] = below != XCB_WINDOW_NONE ? XCB_STACK_MODE_BELOW : XCB_STACK_MODE_ABOVE;
        xcb_send_event(c, 0, rootWindow(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else if (below != XCB_WINDOW_NONE) {
        const std::uint32_t values[] = {below, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
        const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    xcb_flush(c);
}

void erase(QWidget* window) {
    auto& entries = registry();
    std::erase_if(entries, [window](const Entry& e) { return e.window == window; });
}

}  // namespace

void WindowStacking::prepare(QWidget* window) {
    xcb_connection_t* c = connection();
    if (c == nullptr) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_STICKY"),
                                 atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 4, states);
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

void WindowStacking::showAtLevel(QWidget* window, WindowLevel level) {
    erase(window);
    auto& entries = registry();
    const int n = levelNumber(level);
    auto above = std::find_if(entries.begin(), entries.end(), [n](const Entry& e) { return e.level > n; });
    QWidget* sibling = above != entries.end() ? above->window : nullptr;
    entries.insert(above, Entry{window, n});
    if (!window->isVisible()) window->show();
    restack(window, sibling);
}

void WindowStacking::setLevel(QWidget* window, WindowLevel level) {
    auto& entries = registry();
    const bool shown =
        std::any_of(entries.begin(), entries.end(), [window](const Entry& e) { return e.window == window; });
    if (shown) showAtLevel(window, level);
}

void WindowStacking::hideWindow(QWidget* window) {
    erase(window);
    window->hide();
}

void WindowStacking::forget(QWidget* window) { erase(window); }

int WindowStacking::levelOf(const QWidget* window) {
    for (const Entry& e : registry())
        if (e.window == window) return e.level;
    return levelNumber(WindowLevel::normal);
}

bool WindowStacking::compositing() {
    xcb_connection_t* c = connection();
    if (c == nullptr) return false;
    auto cookie = xcb_get_selection_owner(c, atom(c, "_NET_WM_CM_S0"));
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

}  // namespace orvane
