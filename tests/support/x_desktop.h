#pragma once

// What a whole-program test does on the X screen from outside the program: waits, runs tools,
// lists and moves windows, clicks and reads pixels through the X server, and finds controls by
// their accessible names on the accessibility bus.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/private_bus.h"
#include "tests/support/wait_scale.h"

namespace orvane::testing {

// Tries `done` every 200 ms, as each try asks the X server or reads a file, until it holds or
// `seconds` have passed.
template <class F>
bool poll(F done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kWaitScale);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// Lets the program settle for `seconds` (longer in instrumented builds, which run slower).
inline void linger(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds * kWaitScale));
}

inline std::optional<std::filesystem::path> onPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0)
            return std::filesystem::path(dir) / name;
    return std::nullopt;
}

// A shell command's standard output.
inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A window of the tree with its place on the screen.
struct XWindow {
    std::string id;
    int depth = 0;
    std::string line;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Every window under the root, with its depth in the tree and its absolute rectangle.
inline std::vector<XWindow> windowTree() {
    std::vector<XWindow> out;
    std::stringstream lines(run("xwininfo -root -tree 2>/dev/null"));
    static const std::regex window(
        R"(^(\s*)(0x[0-9a-f]+) .*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, window)) continue;
        out.push_back({m[2], static_cast<int>(m[1].length()), line, std::stoi(m[5]), std::stoi(m[6]),
                       std::stoi(m[3]), std::stoi(m[4])});
    }
    return out;
}

// The program's windows that are mapped and viewable, top-level ones only.
inline std::vector<XWindow> shownWindows() {
    std::vector<XWindow> out;
    const auto tree = windowTree();
    if (tree.empty()) return out;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return out;
    }
    for (const XWindow& w : tree) {
        if (w.depth != tree.front().depth || w.line.find("\"orvane\"") == std::string::npos) continue;
        const auto id = static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16));
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(w);
        std::free(attributes);
    }
    xcb_disconnect(c);
    return out;
}

// The program's item inside a system tray (trayer's window): a window of the program below it.
inline std::optional<XWindow> trayItem() {
    const auto tree = windowTree();
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (tree[i].line.find("\"trayer\"") == std::string::npos &&
            tree[i].line.find("\"panel\"") == std::string::npos)
            continue;
        for (std::size_t j = i + 1; j < tree.size() && tree[j].depth > tree[i].depth; ++j)
            if (tree[j].line.find("orvane") != std::string::npos && tree[j].width > 4) return tree[j];
    }
    return std::nullopt;
}

// Where the root's child that holds the window `id` (itself or its window manager's frame)
// stands among the root's children in `tree`, topmost 0.
inline std::optional<int> stackPlace(const std::vector<XWindow>& tree, const std::string& id) {
    int place = -1;
    for (const XWindow& w : tree) {
        if (w.depth == tree.front().depth) ++place;
        if (w.id == id) return place;
    }
    return std::nullopt;
}

// The control bar's panel where it stands at home on a screen of this size: centred, its
// bottom 40 points above the screen's.
inline std::optional<XWindow> controlBarAtHome(int screenWidth, int screenHeight) {
    for (const XWindow& w : shownWindows())
        if (std::abs(w.x + w.width / 2 - screenWidth / 2) <= 1 &&
            std::abs(w.y + w.height - (screenHeight - 40)) <= 1 && w.width < screenWidth)
            return w;
    return std::nullopt;
}

// The program's viewable windows at any depth of the tree (a window manager's frame holds the
// titled ones), by id, at least `minHeight` tall and `minWidth` wide; with `bypassingOnly`, only
// those that bypass the window manager (cards, menus).
inline std::set<std::string> viewableProgramWindows(int minHeight = 0, int minWidth = 0, bool bypassingOnly = false) {
    std::set<std::string> ids;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return ids;
    }
    for (const XWindow& w : windowTree()) {
        if (w.line.find("\"orvane\"") == std::string::npos || w.height < minHeight || w.width < minWidth) continue;
        const auto id = static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16));
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            (!bypassingOnly || attributes->override_redirect))
            ids.insert(w.id);
        std::free(attributes);
    }
    xcb_disconnect(c);
    return ids;
}

// Someone holds an active grab of the keyboard (an open card does): a grab of our own is refused.
inline bool keyboardHeldElsewhere() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool held = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    std::free(reply);
    xcb_disconnect(c);
    return held;
}

// Waits for an open card of the program (a viewable window that bypasses the window manager, at
// least 400 by 200) and then for the keyboard to be held. The probe takes the keyboard for a
// moment, and a card whose grab came in that moment would go without it (Qt does not try again):
// nothing is probed until the card is mapped and has had a moment for its grab.
inline bool openCardHoldsTheKeyboard(double seconds = 30) {
    const auto cardShown = [] { return !viewableProgramWindows(200, 400, true).empty(); };
    if (!poll(cardShown, seconds)) return false;
    linger(0.5);
    return poll(keyboardHeldElsewhere, seconds);
}

// The root's child that holds `window`: its window manager's frame, or the window itself.
inline xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t window) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (int depth = 0; depth < 8; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) break;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) break;
        window = parent;
    }
    return window;
}

// Moves a top-level window as the window system would at the end of a drag.
inline void moveWindow(const XWindow& w, int x, int y) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(c, static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16)),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
}

// A click of the left button at (x, y) through XTEST, on X screen `screen` of the display.
inline bool clickAt(int x, int y, int screen = 0) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && roots.rem; ++i) xcb_screen_next(&roots);
    if (roots.rem == 0) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = roots.data->root;
    // A warp crosses to another X screen, which a faked motion does not.
    if (screen > 0)
        xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    else
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

// The screen's pixels in a rectangle, as 0xRRGGBB.
inline std::vector<std::uint32_t> pixelsIn(int x, int y, int width, int height) {
    std::vector<std::uint32_t> out;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return out;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* image = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
        nullptr);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (image && xcb_get_image_data_length(image) >= static_cast<int>(count * 4)) {
        const std::uint8_t* bgrx = xcb_get_image_data(image);
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(bgrx[i * 4 + 2] << 16 | bgrx[i * 4 + 1] << 8 | bgrx[i * 4]);
    }
    std::free(image);
    xcb_disconnect(c);
    return out;
}

// Sets the root window's background to each colour in turn, `perSecond` a second (at once with
// 0), as desktop programs do: one pixmap of the screen's size a colour, which outlives the
// connection as a desktop program's does. False without a display.
inline bool setRootBackgrounds(const std::vector<std::uint32_t>& colours, int perSecond = 0) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    static constexpr char name[] = "_XROOTPMAP_ID";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom) {
        xcb_disconnect(c);
        return false;
    }
    std::map<std::uint32_t, xcb_pixmap_t> pixmaps;
    for (const std::uint32_t colour : colours) {
        if (pixmaps.contains(colour)) continue;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, screen->width_in_pixels,
                          screen->height_in_pixels);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        xcb_free_gc(c, gc);
        pixmaps[colour] = pixmap;
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_PIXMAP, 32, 1,
                            &pixmaps[colours[i]]);
        xcb_flush(c);
        if (perSecond > 0 && i + 1 < colours.size())
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 / perSecond));
    }
    std::free(atom);
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

// Saves the screen as a picture into the folder named by ORVANE_SHOTS, when it is set; with
// ImageMagick's import, else with ffmpeg's X11 grab.
inline void screenshot(const std::string& name) {
    const char* shots = std::getenv("ORVANE_SHOTS");
    if (!shots) return;
    const std::string file = std::string(shots) + "/" + name + ".png";
    if (onPath("import")) {
        run("import -window root " + file);
    } else if (const char* display = std::getenv("DISPLAY"); display && onPath("ffmpeg")) {
        run("ffmpeg -loglevel error -y -f x11grab -i '" + std::string(display) + "' -frames:v 1 " + file);
    }
}

// A session bus of the test's own in DBUS_SESSION_BUS_ADDRESS, with Qt's accessibility on, so
// that a program started meanwhile shows its controls on that bus's accessibility bus. Both
// variables are unset and the bus stopped when the object goes.
//
// The accessibility bus's launcher puts its socket at a fixed path under the runtime folder
// (the home's cache without one), and writes its address on the root window of its display:
// sessions sharing either take over each other's bus, and the program and the test then talk to
// different ones. Each session's launcher has a runtime folder of its own and no display.
class AccessibleSession {
public:
    AccessibleSession() : bus_(runtime_.path) {
        if (runtime_.path.empty()) {
            error_ = "no runtime folder";
            return;
        }
        if (!onPath("dbus-daemon") || !onPath("gdbus")) {
            error_ = "no dbus-daemon or gdbus";
            return;
        }
        if (!bus_.ok()) {
            error_ = "dbus-daemon did not start";
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    }
    ~AccessibleSession() {
        if (!ok()) return;
        ::unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    AccessibleSession(const AccessibleSession&) = delete;
    AccessibleSession& operator=(const AccessibleSession&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    struct RuntimeFolder {
        RuntimeFolder() {
            char name[] = "/tmp/orvane-a11y-XXXXXX";
            if (::mkdtemp(name)) path = name;
        }
        ~RuntimeFolder() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    };

    RuntimeFolder runtime_;  // made before the bus, gone after it
    PrivateBus bus_;
    std::string error_;
};

// The accessibility bus of the session bus in DBUS_SESSION_BUS_ADDRESS, read with `gdbus`; the
// program's controls are found there by their accessible names.
class AccessibilityBus {
public:
    struct Node {
        std::string bus;
        std::string path;
    };
    struct Extents {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    AccessibilityBus() {
        const std::string out =
            run("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
                "org.a11y.Bus.GetAddress 2>/dev/null");
        std::smatch m;
        if (std::regex_search(out, m, std::regex(R"(\('([^']+)',\))"))) address_ = m[1];
    }
    bool ok() const { return !address_.empty(); }

    // The first accessible of any application on the bus with exactly this name, and this role
    // when one is given.
    std::optional<Node> find(const std::string& name, const std::string& role = {}) const {
        for (const Node& application : applications())
            if (auto found = findUnder(application, name, role, 0)) return found;
        return std::nullopt;
    }
    // A window of any application on the bus by its name (its title).
    std::optional<Node> window(const std::string& title) const {
        for (const Node& application : applications())
            for (const Node& w : children(application))
                if (name(w) == title) return w;
        return std::nullopt;
    }
    std::string name(const Node& node) const {
        const std::string out = call(node.bus, node.path, "org.freedesktop.DBus.Properties.Get",
                                     "org.a11y.atspi.Accessible Name");
        std::smatch m;
        if (std::regex_search(out, m, std::regex(R"(<'(.*)'>)"))) return m[1];
        return {};
    }
    // Its role as the bridge names it ("push button", "check box").
    std::string role(const Node& node) const {
        const std::string out = call(node.bus, node.path, "org.a11y.atspi.Accessible.GetRoleName");
        std::smatch m;
        if (std::regex_search(out, m, std::regex(R"(\('(.*)',\))"))) return m[1];
        return {};
    }
    // The names of its actions, in their order.
    std::vector<std::string> actions(const Node& node) const {
        const std::string out = call(node.bus, node.path, "org.a11y.atspi.Action.GetActions");
        std::vector<std::string> names;
        static const std::regex action(R"(\('([^']*)', '[^']*', '[^']*'\))");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), action); it != std::sregex_iterator();
             ++it)
            names.push_back((*it)[1]);
        return names;
    }
    // Runs the action of this name; false when it has none such or the call failed.
    bool act(const Node& node, const std::string& action) const {
        const std::vector<std::string> names = actions(node);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == action)
                return call(node.bus, node.path, "org.a11y.atspi.Action.DoAction", std::to_string(i))
                           .find("true") != std::string::npos;
        return false;
    }
    // The first accessible under `root` (not `root` itself) with exactly this name, and this
    // role when one is given.
    std::optional<Node> findIn(const Node& root, const std::string& name,
                               const std::string& role = {}) const {
        for (const Node& child : children(root))
            if (auto found = findUnder(child, name, role, 1)) return found;
        return std::nullopt;
    }
    // The first accessible under `root` for each of these names and roles (an empty role
    // matches any), found in one walk through the tree, level by level: the nearest first.
    struct Wanted {
        std::string name;
        std::string role;
    };
    std::vector<std::optional<Node>> findEachIn(const Node& root, const std::vector<Wanted>& wanted) const {
        std::vector<std::optional<Node>> found(wanted.size());
        std::size_t left = wanted.size();
        std::vector<Node> level = children(root);
        for (int depth = 1; depth <= 12 && left > 0 && !level.empty(); ++depth) {
            std::vector<Node> next;
            for (const Node& node : level) {
                const std::string named = name(node);
                std::optional<std::string> itsRole;
                for (std::size_t i = 0; i < wanted.size(); ++i) {
                    if (found[i] || wanted[i].name != named) continue;
                    if (!wanted[i].role.empty() && !itsRole) itsRole = role(node);
                    if (wanted[i].role.empty() || *itsRole == wanted[i].role) {
                        found[i] = node;
                        --left;
                    }
                }
                if (left == 0) break;
                for (Node& child : children(node)) next.push_back(std::move(child));
            }
            level = std::move(next);
        }
        return found;
    }
    // The names and roles of everything under `root`, depth first.
    std::vector<std::pair<std::string, std::string>> namedUnder(const Node& root) const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Node& child : children(root)) {
            out.emplace_back(name(child), role(child));
            for (auto& below : namedUnder(child)) out.push_back(std::move(below));
        }
        return out;
    }
    // The names of its children, in their order.
    std::vector<std::string> childNames(const Node& node) const {
        std::vector<std::string> names;
        for (const Node& child : children(node)) names.push_back(name(child));
        return names;
    }
    // Its states as the bridge names them ("enabled", "showing", "checked"…).
    std::vector<std::string> states(const Node& node) const {
        static const char* const kNames[] = {
            "invalid",         "active",      "armed",       "busy",       "checked",    "collapsed",
            "defunct",         "editable",    "enabled",     "expandable", "expanded",   "focusable",
            "focused",         "has-tooltip", "horizontal",  "iconified",  "modal",      "multi-line",
            "multiselectable", "opaque",      "pressed",     "resizable",  "selectable", "selected",
            "sensitive",       "showing",     "single-line", "stale",      "transient",  "vertical",
            "visible"};
        const std::string out = call(node.bus, node.path, "org.a11y.atspi.Accessible.GetState");
        std::smatch m;
        std::vector<std::string> names;
        if (!std::regex_search(out, m, std::regex(R"(\[uint32 (\d+), (\d+)\])"))) return names;
        const unsigned long low = std::stoul(m[1]);
        for (std::size_t bit = 0; bit < std::size(kNames); ++bit)
            if (low & (1ul << bit)) names.push_back(kNames[bit]);
        return names;
    }
    bool has(const Node& node, const std::string& state) const {
        const std::vector<std::string> all = states(node);
        return std::find(all.begin(), all.end(), state) != all.end();
    }
    // Sets an editable text's whole content, as an assistive tool does.
    bool setText(const Node& node, const std::string& text) const {
        return call(node.bus, node.path, "org.a11y.atspi.EditableText.SetTextContents", "\"'" + text + "'\"")
                   .find("true") != std::string::npos;
    }
    // Where it stands on the screen.
    std::optional<Extents> extents(const Node& node) const {
        const std::string out = call(node.bus, node.path, "org.a11y.atspi.Component.GetExtents", "0");
        std::smatch m;
        if (!std::regex_search(out, m, std::regex(R"(\(\((-?\d+), (-?\d+), (\d+), (\d+)\),\))")))
            return std::nullopt;
        return Extents{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }

private:
    std::string call(const std::string& bus, const std::string& path, const std::string& method,
                     const std::string& arguments = {}) const {
        return run("gdbus call --address '" + address_ + "' --dest '" + bus + "' --object-path '" + path +
                   "' --method " + method + " " + arguments + " 2>/dev/null");
    }
    std::optional<Node> findUnder(const Node& node, const std::string& wanted, const std::string& wantedRole,
                                  int depth) const {
        if (depth > 0 && name(node) == wanted && (wantedRole.empty() || role(node) == wantedRole))
            return node;
        if (depth > 12) return std::nullopt;
        for (const Node& child : children(node))
            if (auto found = findUnder(child, wanted, wantedRole, depth + 1)) return found;
        return std::nullopt;
    }
    // The applications' roots; the registry's desktop, which lists them again, is left out.
    std::vector<Node> applications() const {
        std::vector<Node> out;
        const std::string names =
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames");
        static const std::regex unique(R"('(:[0-9.]+)')");
        for (auto it = std::sregex_iterator(names.begin(), names.end(), unique); it != std::sregex_iterator();
             ++it) {
            Node root{(*it)[1], "/org/a11y/atspi/accessible/root"};
            if (role(root) == "application") out.push_back(std::move(root));
        }
        return out;
    }
    std::vector<Node> children(const Node& node) const {
        std::vector<Node> out;
        const std::string listed = call(node.bus, node.path, "org.a11y.atspi.Accessible.GetChildren");
        static const std::regex child(R"(\('(:[0-9.]+)', (?:objectpath )?'([^']+)'\))");
        for (auto it = std::sregex_iterator(listed.begin(), listed.end(), child);
             it != std::sregex_iterator(); ++it)
            out.push_back({(*it)[1], (*it)[2]});
        return out;
    }

    std::string address_;
};

// Clicks the middle of the control with this accessible name, as the user would; false when no
// such control shows within 30 seconds.
inline bool clickNamed(const std::string& name) {
    AccessibilityBus bus;
    if (!bus.ok()) return false;
    std::optional<AccessibilityBus::Extents> where;
    const bool found = poll(
        [&] {
            const auto node = bus.find(name);
            if (node) where = bus.extents(*node);
            return where && where->width > 0;
        },
        30);
    return found && clickAt(where->x + where->width / 2, where->y + where->height / 2);
}

}  // namespace orvane::testing
