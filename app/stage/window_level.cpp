#include "app/stage/window_level.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/log.h"
#include "platform/screens/x_connection.h"

namespace orvane {

namespace {

struct Entry {
    QWidget* window;
    int level;
};

// Shown windows in stacking order, bottom to top; levels never decrease along the list.
// Never destroyed: windows of objects that live to the process's exit (the shared desk) leave it
// while the exit handlers run, in whatever order those come.
std::vector<Entry>& registry() {
    static auto* entries = new std::vector<Entry>;
    return *entries;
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

void sendRaise(xcb_connection_t* c, xcb_window_t id) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom(c, "_NET_RESTACK_WINDOW");
    event.data.data32[0] = 2;  // a request from a pager: applied as asked
    event.data.data32[1] = XCB_WINDOW_NONE;
    event.data.data32[2] = XCB_STACK_MODE_ABOVE;
    // To the window manager alone: this client listens to the root's substructure too.
    xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

// Whether the window manager stacks the window: only windows with its title bar. Frameless
// panels bypass it, because window managers put an undecorated window the size of a monitor
// into their full-screen layer, over everything else of ours.
bool managed(xcb_connection_t* c, const QWidget* window) {
    return hasWindowManager(c) && !window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
}

// The child of the root that holds the window: its window manager's frame, or itself.
xcb_window_t topAncestor(xcb_connection_t* c, xcb_window_t window) {
    const xcb_window_t root = rootWindow(c);
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (tree == nullptr) return window;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) return window;
        window = parent;
    }
    return window;
}

// The values of a property that lists windows or atoms; empty without it.
std::vector<std::uint32_t> listProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    std::vector<std::uint32_t> out;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 1024), nullptr);
    if (reply != nullptr && reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        out.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return out;
}

// The children of the root that hold windows of a type (the window manager's clients and the
// root's own children), in no order.
std::vector<xcb_window_t> holdersOfType(xcb_connection_t* c, const std::vector<xcb_window_t>& stack,
                                        const char* type) {
    const xcb_atom_t wanted = atom(c, type);
    const xcb_atom_t typeAtom = atom(c, "_NET_WM_WINDOW_TYPE");
    std::vector<xcb_window_t> candidates = listProperty(c, rootWindow(c), atom(c, "_NET_CLIENT_LIST"));
    candidates.insert(candidates.end(), stack.begin(), stack.end());
    std::vector<xcb_window_t> out;
    for (const xcb_window_t window : candidates) {
        const auto types = listProperty(c, window, typeAtom);
        if (std::find(types.begin(), types.end(), wanted) == types.end()) continue;
        const xcb_window_t holder = topAncestor(c, window);
        // Only shown ones count: a window manager keeps empty panels of its own unmapped.
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, holder), nullptr);
        const bool shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (shown && std::find(out.begin(), out.end(), holder) == out.end()) out.push_back(holder);
    }
    return out;
}

// The children of the root, bottom first.
std::vector<xcb_window_t> rootStack(xcb_connection_t* c) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, rootWindow(c)), nullptr);
    if (tree == nullptr) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    out.assign(children, children + xcb_query_tree_children_length(tree));
    free(tree);
    return out;
}

struct DockCache {
    std::vector<xcb_window_t> docks;
    std::chrono::steady_clock::time_point lookedUp;
    bool stale = true;
};
DockCache& dockCache() {
    static DockCache cache;
    return cache;
}

// The lowest of the desktop's panels and trays (dock windows) in the stack, which our windows
// under the status-bar level stay below, as the other platform's menu bar stays above them;
// none without one.
std::optional<xcb_window_t> lowestDock(xcb_connection_t* c, const std::vector<xcb_window_t>& stack) {
    // Asking every window costs a round trip each: panels are looked up again when a window is
    // mapped, and at most once a second otherwise.
    DockCache& cache = dockCache();
    const auto now = std::chrono::steady_clock::now();
    if (cache.stale || now - cache.lookedUp > std::chrono::seconds(1)) {
        cache.docks = holdersOfType(c, stack, "_NET_WM_WINDOW_TYPE_DOCK");
        cache.lookedUp = now;
        cache.stale = false;
    }
    const auto& docks = cache.docks;
    for (const xcb_window_t window : stack)
        if (std::find(docks.begin(), docks.end(), window) != docks.end()) return window;
    return std::nullopt;
}

bool belowDocks(int level) { return level < levelNumber(WindowLevel::statusBar); }

// Puts a window that bypasses the window manager directly below the shown window at `above`
// (the frame of a managed one), or on top of everything without one.
void placeBypassing(xcb_connection_t* c, QWidget* window, std::size_t above) {
    const auto& entries = registry();
    const auto id = static_cast<xcb_window_t>(window->winId());
    // A window hidden behind our back keeps its entry, and its place in the stack is anywhere.
    while (above < entries.size() && !entries[above].window->isVisible()) ++above;
    if (above < entries.size()) {
        QWidget* sibling = entries[above].window;
        auto siblingId = static_cast<xcb_window_t>(sibling->winId());
        if (managed(c, sibling)) siblingId = topAncestor(c, siblingId);
        const std::uint32_t values[] = {siblingId, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else if (const auto dock =
                   belowDocks(WindowStacking::levelOf(window)) ? lowestDock(c, rootStack(c)) : std::nullopt) {
        const std::uint32_t values[] = {*dock, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
        const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
}

// Brings the shown window at `index` and every shown window above it back into level order.
void restackFrom(std::size_t index) {
    xcb_connection_t* c = qtXConnection();
    // Platforms without a window server (offscreen) have no stacking to keep.
    if (c == nullptr) return;
    const auto& entries = registry();
    if (index >= entries.size()) return;
    QWidget* window = entries[index].window;
    if (!managed(c, window)) {
        placeBypassing(c, window, index + 1);
        xcb_flush(c);
        return;
    }
    // Window managers read a sibling loosely (some lower a window "below X" to the bottom of
    // its layer) and keep our managed windows in one layer: raising each of them from this one
    // upwards in order leaves our order on top of that layer, below the windows that bypass the
    // window manager. Those of lower levels go back under the raised ones, top down.
    for (std::size_t i = index; i < entries.size(); ++i)
        if (managed(c, entries[i].window))
            sendRaise(c, static_cast<xcb_window_t>(entries[i].window->winId()));
    for (std::size_t i = index; i-- > 0;)
        if (!managed(c, entries[i].window)) placeBypassing(c, entries[i].window, i + 1);
    xcb_flush(c);
}

void scheduleKeepOrder();

// One more look at the order a moment later, when the window manager was asked too recently.
void askAgainLater() {
    static bool pending = false;
    if (pending || qGuiApp == nullptr) return;
    pending = true;
    QTimer::singleShot(300, qGuiApp, [] {
        pending = false;
        scheduleKeepOrder();
    });
}

// Puts the shown windows back into level order where anything (a window manager raising a
// window it was asked to activate or that was clicked, a compositor's or another program's
// restack, Qt's own raise) has broken it. Windows that bypass the window manager are moved
// directly, one at a time, next to their neighbours in the order; managed ones out of order
// among themselves are asked for again. Returns after at most one move per window.
void keepOrder() {
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr) return;
    const auto& entries = registry();
    const std::size_t n = entries.size();
    if (n == 0) return;
    for (std::size_t pass = 0; pass <= n; ++pass) {
        const std::vector<xcb_window_t> stack = rootStack(c);
        std::map<xcb_window_t, int> position;
        for (std::size_t i = 0; i < stack.size(); ++i) position[stack[i]] = static_cast<int>(i);
        std::vector<int> at(n, -1);
        std::vector<xcb_window_t> top(n, XCB_WINDOW_NONE);
        for (std::size_t i = 0; i < n; ++i) {
            QWidget* w = entries[i].window;
            if (!w->isVisible() || !w->testAttribute(Qt::WA_WState_Created)) continue;
            auto id = static_cast<xcb_window_t>(w->winId());
            if (managed(c, w)) id = topAncestor(c, id);
            if (auto found = position.find(id); found != position.end()) {
                at[i] = found->second;
                top[i] = id;
            }
        }
        // Managed windows among themselves.
        int highest = -1;
        for (std::size_t i = 0; i < n; ++i) {
            if (at[i] < 0 || !managed(c, entries[i].window)) continue;
            if (at[i] < highest) {
                // A window manager that keeps the order its own way is asked at most a few
                // times a second, never in a loop with it.
                static auto lastAsked = std::chrono::steady_clock::time_point{};
                const auto now = std::chrono::steady_clock::now();
                if (now - lastAsked < std::chrono::milliseconds(250)) {
                    askAgainLater();
                    break;
                }
                lastAsked = now;
                for (std::size_t j = i; j < n; ++j)
                    if (managed(c, entries[j].window))
                        sendRaise(c, static_cast<xcb_window_t>(entries[j].window->winId()));
                xcb_flush(c);
                // The window manager answers later; its restack brings this back.
                break;
            }
            highest = at[i];
        }
        // The first window that bypasses the window manager and stands out of its place: over
        // the desktop's panels, or out of level order.
        bool moved = false;
        const std::optional<xcb_window_t> dock = lowestDock(c, stack);
        const int dockAt = dock ? position[*dock] : static_cast<int>(stack.size());
        // A window manager raises a clicked or activated window of ours to the top of its layer,
        // which can be over the panels: the level order comes first, and those above it follow
        // it over the panels until it is back under them.
        std::optional<int> lowerOverPanels;
        for (std::size_t i = 0; i < n && !moved; ++i) {
            if (at[i] > dockAt && !lowerOverPanels) lowerOverPanels = static_cast<int>(i);
            if (at[i] < 0 || managed(c, entries[i].window) || !belowDocks(entries[i].level) || at[i] < dockAt ||
                (lowerOverPanels && *lowerOverPanels < static_cast<int>(i)))
                continue;
            const std::uint32_t values[] = {*dock, XCB_STACK_MODE_BELOW};
            xcb_configure_window(c, static_cast<xcb_window_t>(entries[i].window->winId()),
                                 XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            moved = true;
        }
        for (std::size_t i = 0; i < n && !moved; ++i) {
            if (at[i] < 0 || managed(c, entries[i].window)) continue;
            int below = -1;
            std::size_t belowIndex = n;
            for (std::size_t j = 0; j < i; ++j)
                if (at[j] > below) {
                    below = at[j];
                    belowIndex = j;
                }
            int above = static_cast<int>(stack.size());
            std::size_t aboveIndex = n;
            for (std::size_t j = i + 1; j < n; ++j)
                if (at[j] >= 0 && at[j] < above) {
                    above = at[j];
                    aboveIndex = j;
                }
            if (below < at[i] && at[i] < above) continue;
            const auto id = static_cast<xcb_window_t>(entries[i].window->winId());
            if (belowIndex < n) {
                const std::uint32_t values[] = {top[belowIndex], XCB_STACK_MODE_ABOVE};
                xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            } else if (aboveIndex < n) {
                const std::uint32_t values[] = {top[aboveIndex], XCB_STACK_MODE_BELOW};
                xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            }
            moved = true;
        }
        xcb_flush(c);
        if (!moved) return;
    }
}

// Restacks reported by the X server (the root's children: frames, and our windows that bypass
// the window manager). Moves keep a window's neighbour and are left alone: stage windows move
// every frame. A report that neither moves nor resizes is a restack even with the neighbour
// last seen: the window can have been raised back over the window that had been put above it.
bool restacked(const xcb_configure_notify_event_t& e) {
    struct Seen {
        xcb_window_t above;
        std::int16_t x, y;
        std::uint16_t width, height;
    };
    static std::map<xcb_window_t, Seen> seen;
    const Seen now{e.above_sibling, e.x, e.y, e.width, e.height};
    auto [it, added] = seen.emplace(e.window, now);
    if (added) return true;
    const Seen before = std::exchange(it->second, now);
    const bool moved = before.x != now.x || before.y != now.y || before.width != now.width ||
                       before.height != now.height;
    return before.above != now.above || !moved;
}

void scheduleKeepOrder() {
    static bool pending = false;
    if (pending || qGuiApp == nullptr) return;
    pending = true;
    QTimer::singleShot(0, qGuiApp, [] {
        pending = false;
        keepOrder();
    });
}

// Windows shown as the desktop, outside the level order.
std::vector<QWidget*>& desktopWindows() {
    static auto* windows = new std::vector<QWidget*>;
    return *windows;
}

// Puts a desktop window just above the topmost of the desktop's own windows, or at the bottom.
void lowerToDesktop(xcb_connection_t* c, QWidget* window) {
    const std::vector<xcb_window_t> stack = rootStack(c);
    const auto desktops = holdersOfType(c, stack, "_NET_WM_WINDOW_TYPE_DESKTOP");
    const auto id = static_cast<xcb_window_t>(window->winId());
    std::optional<xcb_window_t> top;
    for (const xcb_window_t w : stack)
        if (w != id && std::find(desktops.begin(), desktops.end(), w) != desktops.end()) top = w;
    if (top) {
        const std::uint32_t values[] = {*top, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
        const std::uint32_t values[] = {XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    xcb_flush(c);
}

// A window manager ignores restack requests for a window it has not managed yet and then
// stacks the new window as it likes; once the window is mapped the order is asked for again.
// Any later restack that breaks the order is undone.
class MapWatch final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const int kind = event->response_type & 0x7F;
        if (kind == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (xcb_connection_t* c = qtXConnection();
                c != nullptr && configure->event == rootWindow(c) && restacked(*configure))
                scheduleKeepOrder();
            return false;
        }
        if (kind != XCB_MAP_NOTIFY) return false;
        const xcb_window_t mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
        const auto& entries = registry();
        bool ours = false;
        for (std::size_t i = 0; i < entries.size() && !ours; ++i)
            if (entries[i].window->internalWinId() == static_cast<WId>(mapped)) {
                restackFrom(i);
                ours = true;
            }
        for (QWidget* w : desktopWindows())
            if (w->internalWinId() == static_cast<WId>(mapped)) {
                // Mapping put it on top; it goes back down.
                if (xcb_connection_t* c = qtXConnection()) lowerToDesktop(c, w);
                ours = true;
            }
        // Another program's window: it may be a panel.
        if (!ours) dockCache().stale = true;
        scheduleKeepOrder();
        return false;
    }
};

void watchMaps() {
    static bool installed = false;
    if (installed || qGuiApp == nullptr) return;
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr) return;
    installed = true;
    // Restacks of the root's children are told to every client that asks, beside Qt's own
    // choice of the root's events, which is kept.
    const xcb_window_t root = rootWindow(c);
    if (xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr)) {
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        free(attributes);
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    // Lives as long as the process: the application keeps a pointer to it.
    static MapWatch watch;
    qGuiApp->installNativeEventFilter(&watch);
}

void erase(QWidget* window) {
    auto& entries = registry();
    std::erase_if(entries, [window](const Entry& e) { return e.window == window; });
    std::erase(desktopWindows(), window);
}

bool listed(const QWidget* window) {
    const auto& entries = registry();
    return std::any_of(entries.begin(), entries.end(), [window](const Entry& e) { return e.window == window; });
}

// A window that bypasses the window manager is mapped where it stands in the stack, and Qt
// raises a tool window to the top of everything as it shows it, just before mapping it: it goes
// to its place between the two (as its show event is sent), so it is never seen over the windows
// of higher levels, a dialog's included. It watches one show and leaves: stage windows take
// events every frame.
class MapPlacer final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        watched->removeEventFilter(this);
        auto* window = static_cast<QWidget*>(watched);
        xcb_connection_t* c = qtXConnection();
        if (c == nullptr || !window->isWindow()) return false;
        const auto& desktops = desktopWindows();
        if (std::find(desktops.begin(), desktops.end(), window) != desktops.end()) {
            lowerToDesktop(c, window);
            return false;
        }
        if (managed(c, window)) return false;
        const auto& entries = registry();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].window == window) {
                placeBypassing(c, window, i + 1);
                break;
            }
        return false;
    }
};

void placeAsMapped(QWidget* window) {
    // Lives as long as the process; a window shown again is watched again.
    static auto* placer = new MapPlacer;
    window->installEventFilter(placer);
}

// Marks the window transient for its whole group: WM_TRANSIENT_FOR names the root window, as
// window managers read it.
void makeGroupTransient(QWidget* window) {
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr || !hasWindowManager(c)) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
    if (tree == nullptr) return;
    const xcb_window_t root = tree->root;
    free(tree);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &root);
    xcb_flush(c);
}

// Dialogs are the toolkit's own windows (file and colour choosers, alerts), opened from many
// places: they are put in the level order as they show rather than by each caller. Over the
// window they belong to (their parent's, else the one with the keyboard), and never under the
// modal panels' level, so the stage's windows, which bypass the window manager, stay below them.
class DialogWatch final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType()) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog == nullptr || !dialog->isWindow()) return false;
        if (type == QEvent::Hide) {
            erase(dialog);
            return false;
        }
        // A caller that placed it itself keeps its place.
        if (listed(dialog)) return false;
        QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : QApplication::activeWindow();
        int level = levelNumber(WindowLevel::modalPanel);
        if (owner != nullptr && owner != dialog)
            level = std::clamp(WindowStacking::levelOf(owner), level, levelNumber(WindowLevel::popUpMenu) - 1);
        // Not mapped yet: the window manager reads its states at the map, and the map is watched
        // to put it in its place then.
        WindowStacking::prepare(dialog);
        watchMaps();
        auto& entries = registry();
        auto above = std::find_if(entries.begin(), entries.end(), [level](const Entry& e) { return e.level > level; });
        entries.insert(above, Entry{dialog, level});
        if (!dialog->property(kWatched).toBool()) {
            dialog->setProperty(kWatched, true);
            connect(dialog, &QObject::destroyed, [dialog] { erase(dialog); });
        }
        // Qt names the dialog's owner (or its own hidden leader) as the window it is transient
        // for as it maps it. A window manager raises a stage window it maps on top of its layer,
        // over the dialog, until the program restacks it; a dialog transient for the program's
        // whole group is kept above the group's windows as they are raised, so it is made one
        // once it is mapped. A window-modal dialog keeps its owner: made the group's, it would
        // take the keyboard from every window of the program.
        if (dialog->windowModality() != Qt::WindowModal)
            QTimer::singleShot(0, dialog, [dialog] {
                if (dialog->isVisible()) makeGroupTransient(dialog);
            });
        return false;
    }

private:
    static constexpr const char* kWatched = "orvaneStackedDialog";
};

}  // namespace

void WindowStacking::prepare(QWidget* window) {
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr) return;
    const Qt::WindowFlags flags = window->windowFlags();
    if (hasWindowManager(c) && !window->isVisible() && flags.testFlag(Qt::FramelessWindowHint) &&
        !flags.testFlag(Qt::X11BypassWindowManagerHint)) {
        // Changing the hints in place keeps the native window.
        window->overrideWindowFlags(flags | Qt::X11BypassWindowManagerHint);
        if (QWindow* handle = window->windowHandle()) handle->setFlags(window->windowFlags());
    }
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
    const auto index = static_cast<std::size_t>(above - entries.begin());
    entries.insert(above, Entry{window, n});
    if (!window->isVisible()) {
        // A window manager drops the window's states when it is hidden; they are asked again.
        prepare(window);
        watchMaps();
        placeAsMapped(window);
        window->show();
    }
    restackFrom(index);
}

void WindowStacking::keepDialogsAbove() {
    static DialogWatch* watch = nullptr;
    if (watch != nullptr || qApp == nullptr) return;
    watch = new DialogWatch;
    watch->setParent(qApp);
    qApp->installEventFilter(watch);
}

void WindowStacking::showAsDesktop(QWidget* window) {
    erase(window);
    desktopWindows().push_back(window);
    if (!window->isVisible()) {
        prepare(window);
        watchMaps();
        placeAsMapped(window);
        window->show();
    }
    if (xcb_connection_t* c = qtXConnection()) lowerToDesktop(c, window);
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

bool WindowStacking::windowManagerRuns() {
    xcb_connection_t* c = qtXConnection();
    return c != nullptr && hasWindowManager(c);
}

bool WindowStacking::compositing() {
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr) return false;
    auto cookie = xcb_get_selection_owner(c, atom(c, "_NET_WM_CM_S0"));
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

void WindowStacking::noteTranslucency() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (Log::enabled() && !compositing())
            Log::print("stage: no compositing window manager; translucent windows are drawn opaque");
    });
}

}  // namespace orvane
