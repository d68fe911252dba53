/*
 * Gets the desktop's background picture from the X server. `captureDesktopWindows` composes the
 * shown windows of desktop type, `readRootPixmap` copies the pixmap that the root window's
 * `_XROOTPMAP_ID` property names, and `watchRootPixmap` calls back when that property changes. The
 * two readers open a connection of their own for the call and wait on it for replies; the watch
 * uses Qt's connection, because its events have to come through Qt's event loop. Both readers copy
 * 32-bit pixels and force them opaque.
 */
#include "platform/screens/root_pixmap.h"

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/screens/x_connection.h"

namespace orvane {

namespace {

// xcb allocates replies with malloc, so they must go back through `free`, not `delete`.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Connection {
    xcb_connection_t* c = nullptr;
    // `xcb_connect` returns an object even when connecting fails, and that one has to be
    // disconnected too; null only means no attempt was made.
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

// Depth counts the meaningful bits, not the storage: depth 24 commonly takes 32 bits per pixel. An
// unlisted depth gives 0, which fails the callers' test for 32.
int bitsPerPixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel;
    return 0;
}

// Opens the display's connection into `connection` and gives its default screen's root window.
std::optional<xcb_window_t> connectToDefaultRoot(Connection& connection) {
    int number = 0;
    connection.c = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(connection.c)) return std::nullopt;
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection.c));
    // `number` is the screen part of the display name: for ":0.1" it is 1, and one step reaches
    // the second root. Running out of screens leaves `rem` at 0.
    for (int i = 0; i < number && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) return std::nullopt;
    return roots.data->root;
}

// With `onlyIfExists`, a name no client has ever interned gives XCB_ATOM_NONE instead of creating
// the atom; a failed request gives the same.
xcb_atom_t atomNamed(xcb_connection_t* c, std::string_view name, bool onlyIfExists) {
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Serves for lists of atoms as well as windows, since both are 32-bit values. The length limit
// counts 4-byte units, so at most 4096 entries are read, while the value length is in bytes, hence
// the division. A missing property has format 0 and gives an empty list.
std::vector<xcb_window_t> windowList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<xcb_window_t>(values, values + std::max(0, n));
}

// Its pixels under `area` drawn into `out` (whose origin is the area's), when it is shown.
void drawWindow(xcb_connection_t* c, const xcb_setup_t* setup, xcb_window_t root, xcb_window_t window,
                const QRect& area, QImage& out) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // The server refuses to read the image of a window that is not viewable, which also covers a
    // mapped window inside an unmapped parent.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    // The geometry's own x and y are relative to the parent, which may be a window manager's
    // frame; translating the window's origin gives its place on the root.
    Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (!geometry || !place) return;
    const QRect frame(place->dst_x, place->dst_y, geometry->width, geometry->height);
    // Three origins meet here: `cut` is in root coordinates, the request wants window coordinates,
    // and `out` starts at the area's corner. For an area at x 100 and a window at x 300, the copy
    // starts at column 0 of the window and lands at column 200 of `out`.
    const QRect cut = frame.intersected(area);
    // The rows are copied as they come, so only pixels already stored as 32-bit little-endian
    // words are taken.
    if (cut.isEmpty() || (geometry->depth != 24 && geometry->depth != 32) ||
        bitsPerPixel(setup, geometry->depth) != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(cut.x() - frame.x()),
                      static_cast<std::int16_t>(cut.y() - frame.y()), static_cast<std::uint16_t>(cut.width()),
                      static_cast<std::uint16_t>(cut.height()), ~0u),
        nullptr));
    if (!image) return;
    const std::size_t rowBytes = static_cast<std::size_t>(cut.width()) * 4;
    // Rows of 32-bit pixels need no padding, so width times 4 is the exact step. Checking the
    // length first keeps the copy below inside the reply.
    if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < rowBytes * cut.height()) return;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    for (int y = 0; y < cut.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(cut.y() - area.y() + y)) + (cut.x() - area.x());
        std::memcpy(line, data + y * rowBytes, rowBytes);
        // The top byte is undefined padding at depth 24 and may be alpha at depth 32; Format_RGB32
        // expects 0xff there.
        for (int x = 0; x < cut.width(); ++x) line[x] |= 0xff000000u;
    }
}

class RootPixmapWatch final : public QAbstractNativeEventFilter {
public:
    RootPixmapWatch(xcb_window_t root, xcb_atom_t atom, std::function<void()> changed)
        : root_(root), atom_(atom), changed_(std::move(changed)) {}

    // Returns false on each path, even after calling back, so that Qt and other filters still get
    // the event.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The type says what `message` points to; the casts below hold only for xcb events.
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client; masking it lets both kinds match.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->window == root_ && notify->atom == atom_ && changed_) changed_();
        return false;
    }

private:
    xcb_window_t root_;
    xcb_atom_t atom_;
    std::function<void()> changed_;
};

}  // namespace

std::optional<QImage> captureDesktopWindows(const QRect& area) {
    if (area.isEmpty()) return std::nullopt;
    Connection connection;
    const auto rootWindow = connectToDefaultRoot(connection);
    if (!rootWindow) return std::nullopt;
    xcb_connection_t* c = connection.c;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_window_t root = *rootWindow;
    const xcb_atom_t typeAtom = atomNamed(c, "_NET_WM_WINDOW_TYPE", true);
    const xcb_atom_t desktopAtom = atomNamed(c, "_NET_WM_WINDOW_TYPE_DESKTOP", true);
    // If either name is unknown to the server, no window can have been marked as a desktop.
    if (typeAtom == XCB_ATOM_NONE || desktopAtom == XCB_ATOM_NONE) return std::nullopt;

    // The window manager's clients, and the root's own children where none runs.
    std::vector<xcb_window_t> candidates = windowList(c, root, atomNamed(c, "_NET_CLIENT_LIST", true));
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        candidates.insert(candidates.end(), children, children + xcb_query_tree_children_length(tree.get()));
    }
    QImage out(area.size(), QImage::Format_RGB32);
    if (out.isNull()) return std::nullopt;
    // Parts of the area that no desktop window covers stay black.
    out.fill(Qt::black);
    bool found = false;
    std::vector<xcb_window_t> seen;
    for (const xcb_window_t window : candidates) {
        // A client that is also a direct child of the root appears in both lists and is drawn only
        // once.
        if (std::find(seen.begin(), seen.end(), window) != seen.end()) continue;
        seen.push_back(window);
        const auto types = windowList(c, window, typeAtom);
        // A window may list several types, so the desktop type counts wherever it stands in the
        // list.
        if (std::find(types.begin(), types.end(), desktopAtom) == types.end()) continue;
        drawWindow(c, setup, root, window, area, out);
        found = true;
    }
    if (!found) return std::nullopt;
    return out;
}

std::unique_ptr<QAbstractNativeEventFilter> watchRootPixmap(std::function<void()> changed) {
    xcb_connection_t* c = qtXConnection();
    if (!c || !QCoreApplication::instance()) return nullptr;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return nullptr;
    // Creates the atom if needed, so the watch can start before any program has set a root pixmap.
    const xcb_atom_t atom = atomNamed(c, "_XROOTPMAP_ID", false);
    if (atom == XCB_ATOM_NONE) return nullptr;
    // Adds property changes to what this client already hears of the root window.
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, screen->root), nullptr));
    // The request replaces this client's whole event mask on the root; without the current bits,
    // events already selected on Qt's connection would stop arriving.
    const std::uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    // No reply is awaited, so the request could otherwise sit in the output buffer.
    xcb_flush(c);
    auto watch = std::make_unique<RootPixmapWatch>(screen->root, atom, std::move(changed));
    // The application does not own the filter. The caller must keep the returned object for as
    // long as it wants calls; destroying it removes it from the application.
    QCoreApplication::instance()->installNativeEventFilter(watch.get());
    return watch;
}

std::optional<QImage> readRootPixmap(const QRect& area) {
    Connection connection;
    const auto rootWindow = connectToDefaultRoot(connection);
    if (!rootWindow) return std::nullopt;
    xcb_connection_t* c = connection.c;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_window_t root = *rootWindow;

    const xcb_atom_t atom = atomNamed(c, "_XROOTPMAP_ID", true);
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    // A property of another type comes back with its real type and no value, and a missing one
    // with type none, so type, format and length are checked before the id is read.
    if (!property || property->type != XCB_ATOM_PIXMAP || property->format != 32 ||
        xcb_get_property_value_length(property.get()) < 4)
        return std::nullopt;
    xcb_pixmap_t pixmap = 0;
    std::memcpy(&pixmap, xcb_get_property_value(property.get()), sizeof pixmap);
    if (pixmap == XCB_NONE) return std::nullopt;

    // The setter may have freed the pixmap while leaving the property behind.
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    if (!geometry) return std::nullopt;
    // The result covers only this part: an area 400 wide at x 1800 on a pixmap 1920 wide gives an
    // image 120 wide. `captureDesktopWindows`, in contrast, returns the full size of its area.
    const QRect cut = area.intersected(QRect(0, 0, geometry->width, geometry->height));
    if (cut.isEmpty()) return std::nullopt;
    if ((geometry->depth != 24 && geometry->depth != 32) || bitsPerPixel(setup, geometry->depth) != 32 ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;

    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, static_cast<std::int16_t>(cut.x()),
                      static_cast<std::int16_t>(cut.y()), static_cast<std::uint16_t>(cut.width()),
                      static_cast<std::uint16_t>(cut.height()), ~0u),
        nullptr));
    // The pixmap belongs to another client and can still vanish between the geometry request and
    // this one.
    if (!image) return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(cut.width()) * 4;
    if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < rowBytes * cut.height())
        return std::nullopt;
    QImage out(cut.size(), QImage::Format_RGB32);
    if (out.isNull()) return std::nullopt;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    for (int y = 0; y < cut.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        std::memcpy(line, data + y * rowBytes, rowBytes);
        // The pad byte is not alpha: the picture is opaque.
        for (int x = 0; x < cut.width(); ++x) line[x] |= 0xff000000u;
    }
    return out;
}

}  // namespace orvane
