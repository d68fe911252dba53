#include "platform/screens/root_pixmap.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvane {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Connection {
    xcb_connection_t* c = nullptr;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

int bitsPerPixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel;
    return 0;
}

}  // namespace

std::optional<QImage> readRootPixmap(const QRect& area) {
    Connection connection;
    int number = 0;
    connection.c = xcb_connect(nullptr, &number);
    xcb_connection_t* c = connection.c;
    if (xcb_connection_has_error(c)) return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < number && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) return std::nullopt;
    const xcb_window_t root = roots.data->root;

    static constexpr char name[] = "_XROOTPMAP_ID";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (!property || property->type != XCB_ATOM_PIXMAP || property->format != 32 ||
        xcb_get_property_value_length(property.get()) < 4)
        return std::nullopt;
    xcb_pixmap_t pixmap = 0;
    std::memcpy(&pixmap, xcb_get_property_value(property.get()), sizeof pixmap);
    if (pixmap == XCB_NONE) return std::nullopt;

    // The setter may have freed the pixmap while leaving the property behind.
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    if (!geometry) return std::nullopt;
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
