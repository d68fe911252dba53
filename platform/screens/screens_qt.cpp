/*
 * Reads screens, pointer and docks from Qt and the X server and turns them into model coordinates.
 * The screen list starts from Qt's screens, primary first; they are joined by output name to EDID
 * bytes fetched over RandR and by pointer to an X screen number, and later passes over the whole
 * list tell equal names and identities apart. The EDID bytes sit in a mutex-guarded cache that
 * Qt's screen signals clear. Window wrappers ask the process-wide screens for the conversion on
 * each call, so they follow a changed layout.
 */
#include "platform/screens/screens_qt.h"
#include "platform/screens/x_connection.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/base/numeric.h"

namespace orvane {

namespace {

// An EDID block starts with this fixed header and is at least 128 bytes long.
constexpr std::uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kEdidBlock = 128;

// Built from width and height because QRect's right() and bottom() name the last pixel inside, one
// short of the edge that maxX and maxY need.
Rect fromQRect(const QRect& r) { return Rect(r.x(), r.y(), r.width(), r.height()); }

// The other screens keep Qt's order. list() and qtScreen() both walk this sequence, and qtScreen()
// pairs the two results by index, so they must go on sharing it.
QList<QScreen*> screensPrimaryFirst() {
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.removeOne(primary);
        screens.prepend(primary);
    }
    return screens;
}

// xcb hands out replies as malloc'd blocks that the caller must release with free(). A null reply,
// which xcb gives on an error, is held as null and has to be tested before use.
template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
XcbReply<T> ownReply(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

// The X screen of each Qt screen. Qt lists the X screens' monitors in their roots' order, the
// primary one moved first; the primary lies on the display's default X screen.
std::map<const QScreen*, int> xScreenNumbers() {
    std::map<const QScreen*, int> out;
    xcb_connection_t* c = qtXConnection();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!c || !primary) return out;
    // Without a usable display string the default X screen is taken to be 0.
    int defaultScreen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &defaultScreen) == 0) defaultScreen = 0;
    std::free(host);
    std::vector<const QScreen*> heads;  // one screen of each X screen, in Qt's order
    // Screens on one virtual desktop are each other's siblings, so the first sibling serves as a
    // common key for all monitors of one X screen.
    auto headOf = [](const QScreen* s) {
        const QList<QScreen*> siblings = s->virtualSiblings();
        return siblings.isEmpty() ? s : siblings.front();
    };
    for (const QScreen* s : QGuiApplication::screens())
        if (std::find(heads.begin(), heads.end(), headOf(s)) == heads.end()) heads.push_back(headOf(s));
    int next = 0;
    std::map<const QScreen*, int> byHead;
    for (const QScreen* head : heads) {
        if (head == headOf(primary)) {
            byHead[head] = defaultScreen;
            continue;
        }
        // The default number already belongs to the primary's head, so the others skip it. With
        // default 1 and three heads, the primary gets 1, the next head 0, and the last one skips 1
        // and gets 2.
        if (next == defaultScreen) ++next;
        byHead[head] = next++;
    }
    for (const QScreen* s : QGuiApplication::screens()) out[s] = byHead[headOf(s)];
    return out;
}

// Builds one entry from a Qt screen and the tables fetched beforehand, so a whole list costs one
// EDID lookup and one numbering pass. `position` counts from 1 and only matters when no monitor
// name is found. The result may still share its name or identity with another screen; list()
// settles that afterwards.
ScreenInfo describe(const QScreen& screen, const ScreenSpace& space,
                    const std::map<std::string, std::vector<std::uint8_t>>& edids,
                    const std::map<const QScreen*, int>& xScreens, int position) {
    ScreenInfo info;
    info.frame = space.fromQt(fromQRect(screen.geometry()));
    info.visibleFrame = space.fromQt(fromQRect(screen.availableGeometry()));
    info.scale = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1;
    const std::string output = screen.name().toStdString();
    info.output = output;
    // A screen absent from the table keeps X screen 0, as happens for the whole list when there is
    // no X connection.
    if (auto it = xScreens.find(&screen); it != xScreens.end()) info.xScreen = it->second;
    std::optional<std::string> monitor;
    if (auto it = edids.find(output); it != edids.end()) {
        info.identity = QtScreens::identityFromEdid(it->second);
        monitor = QtScreens::nameFromEdid(it->second);
    }
    // The EDID identity goes first because it follows the monitor to another connector; the output
    // name identifies only the connector, and serves when the EDID is absent, short or has a wrong
    // header.
    if (!info.identity && !output.empty()) info.identity = QtScreens::identityFromOutputName(output);
    if (!monitor && !screen.model().trimmed().isEmpty()) monitor = screen.model().trimmed().toStdString();
    info.name = QtScreens::displayName(monitor, position);
    return info;
}

// Without a primary screen the space holds a default Rect.
ScreenSpace spaceOf(const QScreen* primary) {
    return ScreenSpace{primary ? fromQRect(primary->geometry()) : Rect()};
}

// Each method tests the QPointer first, since Qt clears it when the widget is destroyed. Frames
// include the window manager's decoration both when read and when set, so a frame that was read
// can be passed back to setFrame().
class QtScreenWindow final : public ScreenWindow {
public:
    explicit QtScreenWindow(QWidget* widget) : widget_(widget) {}

    bool isVisible() const override { return widget_ && widget_->isVisible(); }
    Rect frame() const override {
        if (!widget_) return Rect();
        return Screens::shared().space().fromQt(fromQRect(widget_->frameGeometry()));
    }
    std::optional<std::string> screenOutput() const override {
        if (!widget_ || !widget_->screen()) return std::nullopt;
        return widget_->screen()->name().toStdString();
    }
    void setFrame(const Rect& frame) override {
        if (!widget_) return;
        const Rect q = Screens::shared().space().toQt(frame);
        // The frame includes the window manager's decoration; the client area is smaller by it.
        const QRect outer = widget_->frameGeometry();
        const QRect inner = widget_->geometry();
        // Example: an outer size of 804x630 around a client area of 800x600 leaves 4 and 30 for
        // the decoration, so a requested frame of 1004x830 becomes a client area of 1000x800.
        const int width = saturatingRound<int>(q.width()) - (outer.width() - inner.width());
        const int height = saturatingRound<int>(q.height()) - (outer.height() - inner.height());
        // For a top-level widget, move() places the outer frame while resize() sets the client
        // area, so only the size has the decoration taken off. The floor of 1 keeps a frame
        // smaller than its decoration from giving an empty or negative size.
        widget_->move(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()));
        widget_->resize(std::max(1, width), std::max(1, height));
    }

private:
    QPointer<QWidget> widget_;
};

}  // namespace

std::vector<ScreenInfo> QtScreens::list() const {
    std::vector<ScreenInfo> out;
    if (qGuiApp == nullptr) return out;
    const ScreenSpace s = spaceOf(QGuiApplication::primaryScreen());
    const auto edids = edidByOutput();
    int position = 0;
    const auto xScreens = xScreenNumbers();
    for (const QScreen* screen : screensPrimaryFirst())
        out.push_back(describe(*screen, s, edids, xScreens, ++position));
    // Two monitors of one model tell themselves apart by their outputs.
    std::map<std::string, int> uses;
    // Counting finishes before any name changes, so the first twin gets its output appended as
    // well as the later ones: two screens named "A" become "A (DP-1)" and "A (DP-2)".
    for (const ScreenInfo& screen : out) ++uses[screen.name];
    for (ScreenInfo& screen : out)
        if (uses[screen.name] > 1 && !screen.output.empty()) screen.name += " (" + screen.output + ")";
    // Separate X screens may each have an output of one name and no EDID; the later ones take
    // their place among the twins, so each display keeps an identity of its own.
    std::map<std::string, int> seen;
    for (ScreenInfo& screen : out) {
        if (!screen.identity) continue;
        // The first holder keeps the plain identity and the second gets "-2", so two screens with
        // "output-DP-1" end as "output-DP-1" and "output-DP-1-2". The suffix depends on list
        // order.
        const int place = ++seen[*screen.identity];
        if (place > 1) screen.identity = *screen.identity + "-" + std::to_string(place);
    }
    return out;
}

// Finds the Qt screen by listing afresh and comparing whole entries. An entry taken before a
// change of frame, scale or name therefore matches nothing and gives null; callers should pass a
// recent one.
QScreen* QtScreens::qtScreen(const ScreenInfo& screen) {
    if (qGuiApp == nullptr) return nullptr;
    const std::vector<ScreenInfo> listed = QtScreens().list();
    const QList<QScreen*> screens = screensPrimaryFirst();
    for (std::size_t i = 0; i < listed.size() && i < static_cast<std::size_t>(screens.size()); ++i)
        if (listed[i] == screen) return screens[static_cast<qsizetype>(i)];
    return nullptr;
}

std::optional<ScreenInfo> QtScreens::mainScreen() const {
    if (qGuiApp == nullptr) return std::nullopt;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) return std::nullopt;
    // The primary screen heads the list; the same name as there, twins told apart.
    for (const ScreenInfo& screen : list())
        if (screen.output == primary->name().toStdString()) return screen;
    // Reached when no listed entry carries the primary's output name. This description has not
    // been through the passes that tell twins apart.
    return describe(*primary, spaceOf(primary), edidByOutput(), xScreenNumbers(), 1);
}

std::optional<Point> QtScreens::pointer() const {
    if (qGuiApp == nullptr || QGuiApplication::primaryScreen() == nullptr) return std::nullopt;
    const QPoint p = QCursor::pos();
    return space().fromQt(Point{double(p.x()), double(p.y())});
}

ScreenSpace QtScreens::space() const {
    if (qGuiApp == nullptr) return {};
    return spaceOf(QGuiApplication::primaryScreen());
}

// The result is "edid-" and 16 hex digits, zero padded. Identities are meant to survive restarts,
// so a change to the hash, the bytes covered or the format would stop previously stored ones from
// matching.
std::optional<std::string> QtScreens::identityFromEdid(std::span<const std::uint8_t> edid) {
    if (edid.size() < kEdidBlock) return std::nullopt;
    for (std::size_t i = 0; i < sizeof kEdidHeader; ++i)
        if (edid[i] != kEdidHeader[i]) return std::nullopt;
    // FNV-1a over the base block: maker, product, serial and the descriptors, which is what
    // tells two monitors apart; extension blocks may change with the mode and are left out.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // FNV-1a needs the XOR before the multiplication, and relies on unsigned 64-bit overflow
    // wrapping round.
    for (std::size_t i = 0; i < kEdidBlock; ++i) {
        hash ^= edid[i];
        hash *= 0x100000001b3ULL;
    }
    char text[32];
    std::snprintf(text, sizeof text, "edid-%016llx", static_cast<unsigned long long>(hash));
    return std::string(text);
}

namespace {

// The 1 asks only for an atom that already exists, so a lookup creates nothing on the server. A
// name nobody has interned gives XCB_ATOM_NONE, as does a failed request.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto reply = ownReply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window types a window gives itself.
std::vector<xcb_atom_t> windowTypes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t typeAtom) {
    // The length counts 4-byte units, so up to 16 types are read. A missing property comes back
    // with format 0 and ends as an empty list; the value length is in bytes, hence the division by
    // 4 below.
    auto reply = ownReply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, typeAtom, XCB_ATOM_ATOM, 0, 16), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return std::vector<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
}

}  // namespace

// Walks two levels of the window tree, keeps windows typed as docks that are viewable and not
// empty, and returns their rectangles in model points. Windows can vanish between requests; their
// replies are then null and they are skipped.
std::vector<Rect> QtScreens::docks() {
    xcb_connection_t* c = qtXConnection();
    if (!c) return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t typeAtom = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    if (typeAtom == XCB_ATOM_NONE || dock == XCB_ATOM_NONE) return {};
    // A window manager wraps a window in its frame: the root's children and theirs.
    std::vector<xcb_window_t> candidates;
    auto top = ownReply(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!top) return {};
    const xcb_window_t* children = xcb_query_tree_children(top.get());
    for (int i = 0; i < xcb_query_tree_children_length(top.get()); ++i) {
        candidates.push_back(children[i]);
        auto inner = ownReply(xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr));
        if (!inner) continue;
        const xcb_window_t* grand = xcb_query_tree_children(inner.get());
        for (int j = 0; j < xcb_query_tree_children_length(inner.get()); ++j) candidates.push_back(grand[j]);
    }
    const double scale = qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->devicePixelRatio() : 1;
    const ScreenSpace space = spaceOf(QGuiApplication::primaryScreen());
    std::vector<Rect> out;
    for (const xcb_window_t w : candidates) {
        const auto types = windowTypes(c, w, typeAtom);
        if (std::find(types.begin(), types.end(), dock) == types.end()) continue;
        auto attributes =
            ownReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        // Viewable means that the window and all its ancestors are mapped, so a dock inside a
        // hidden frame is left out.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        auto geometry = ownReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        // A window's own geometry is relative to its parent, which may be a window manager's
        // frame, so the position comes from translating its 0,0 to the root.
        auto at = ownReply(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
        if (!geometry || !at || geometry->width == 0 || geometry->height == 0) continue;
        const double k = scale > 0 ? scale : 1;
        // X reports device pixels. At scale 2 on a primary of 1920x1080 points, a dock of 3840x60
        // at 0,2100 becomes 1920x30 at 0,1050 in Qt, and lands at model y 0, the bottom edge.
        out.push_back(space.fromQt(Rect(at->dst_x / k, at->dst_y / k, geometry->width / k, geometry->height / k)));
    }
    return out;
}

std::optional<std::string> QtScreens::nameFromEdid(std::span<const std::uint8_t> edid) {
    if (edid.size() < kEdidBlock) return std::nullopt;
    for (std::size_t i = 0; i < sizeof kEdidHeader; ++i)
        if (edid[i] != kEdidHeader[i]) return std::nullopt;
    // Four 18-byte descriptors from byte 54; a display descriptor starts with three zero bytes,
    // and tag 0xFC holds the name: up to 13 characters, ended by a line feed, padded with spaces.
    for (std::size_t at = 54; at + 18 <= kEdidBlock; at += 18) {
        if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 2] != 0 || edid[at + 3] != 0xFC) continue;
        std::string name;
        for (std::size_t i = at + 5; i < at + 18 && edid[i] != 0x0A; ++i)
            if (edid[i] >= 0x20 && edid[i] < 0x7F) name += static_cast<char>(edid[i]);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

// Position 2 without a monitor name gives "Экран 2".
std::string QtScreens::displayName(const std::optional<std::string>& monitor, int position) {
    if (monitor && !monitor->empty()) return *monitor;
    return "Экран " + std::to_string(position);
}

// The prefix keeps these identities from coinciding with the "edid-" ones.
std::string QtScreens::identityFromOutputName(const std::string& name) { return "output-" + name; }

std::map<std::string, std::vector<std::uint8_t>> QtScreens::edidByOutput() {
    // Asked on every look at the screens (a bar fit asks many times), each costing X round
    // trips; kept until Qt reports a change of screens, which a new monitor on an output brings.
    static std::mutex mutex;
    static std::optional<std::map<std::string, std::vector<std::uint8_t>>> kept;
    static QPointer<QGuiApplication> watched;
    std::lock_guard lock(mutex);
    if (qGuiApp == nullptr) return {};
    // The QPointer turns null when the application object dies, so a later one is noticed even at
    // the same address. The cache is then dropped and the signals are connected once for that
    // application.
    if (watched != qGuiApp) {
        watched = qGuiApp;
        kept.reset();
        const auto forget = [] {
            std::lock_guard again(mutex);
            kept.reset();
        };
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, forget);
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, forget);
        QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp, forget);
    }
    if (!kept) kept = readEdids();
    // The copy is made while the lock is still held, so a signal that clears the cache cannot
    // disturb the caller's map.
    return *kept;
}

// Sends the requests for all outputs before collecting any reply, so the waiting does not grow by
// a round trip for each output. The map holds connected outputs only; one without a readable EDID
// has an empty byte list, which the EDID parsers refuse for its length.
std::map<std::string, std::vector<std::uint8_t>> QtScreens::readEdids() {
    std::map<std::string, std::vector<std::uint8_t>> out;
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr || xcb_connection_has_error(c)) return out;
    // The connection owns this reply and caches it, so it must not be freed or wrapped in
    // ownReply().
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return out;
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (root == nullptr) return out;

    static constexpr char kEdidAtom[] = "EDID";
    auto atomCookie = xcb_intern_atom(c, 1, sizeof kEdidAtom - 1, kEdidAtom);
    auto resCookie = xcb_randr_get_screen_resources_current(c, root->root);
    auto atom = ownReply(xcb_intern_atom_reply(c, atomCookie, nullptr));
    auto res = ownReply(xcb_randr_get_screen_resources_current_reply(c, resCookie, nullptr));
    if (!res) return out;

    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(res.get());
    const xcb_atom_t edidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::vector<xcb_randr_get_output_info_cookie_t> infos;
    std::vector<xcb_randr_get_output_property_cookie_t> props;
    for (int i = 0; i < count; ++i) {
        infos.push_back(xcb_randr_get_output_info(c, outputs[i], res->config_timestamp));
        if (edidAtom != XCB_ATOM_NONE)
            props.push_back(xcb_randr_get_output_property(c, outputs[i], edidAtom, XCB_GET_PROPERTY_TYPE_ANY,
                                                          0, kEdidBlock / 4, 0, 0));
    }
    for (int i = 0; i < count; ++i) {
        auto info = ownReply(xcb_randr_get_output_info_reply(c, infos[i], nullptr));
        XcbReply<xcb_randr_get_output_property_reply_t> prop(nullptr, &std::free);
        // `props` is filled only when the atom exists, under the same test, so its indices match
        // those of `infos`. Both replies are collected before the connection check below, because
        // xcb holds unclaimed replies in memory.
        if (edidAtom != XCB_ATOM_NONE)
            prop = ownReply(xcb_randr_get_output_property_reply(c, props[i], nullptr));
        if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        // The name in the reply has no terminating zero, so its length must be passed along.
        std::string outputName(name, xcb_randr_get_output_info_name_length(info.get()));
        std::vector<std::uint8_t> edid;
        if (prop && prop->format == 8) {
            const std::uint8_t* data = xcb_randr_get_output_property_data(prop.get());
            edid.assign(data, data + xcb_randr_get_output_property_data_length(prop.get()));
        }
        out.emplace(std::move(outputName), std::move(edid));
    }
    return out;
}

std::shared_ptr<ScreenWindow> screenWindow(QWidget* widget) {
    return std::make_shared<QtScreenWindow>(widget);
}

}  // namespace orvane
