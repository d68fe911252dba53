#include "platform/screens/screens_qt.h"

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
#include <memory>
#include <mutex>

#include "core/base/numeric.h"

namespace orvane {

namespace {

// An EDID block starts with this fixed header and is at least 128 bytes long.
constexpr std::uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kEdidBlock = 128;

Rect fromQRect(const QRect& r) { return Rect(r.x(), r.y(), r.width(), r.height()); }

QList<QScreen*> screensPrimaryFirst() {
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.removeOne(primary);
        screens.prepend(primary);
    }
    return screens;
}

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
XcbReply<T> own(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

ScreenInfo describe(const QScreen& screen, const ScreenSpace& space,
                    const std::map<std::string, std::vector<std::uint8_t>>& edids) {
    ScreenInfo info;
    info.frame = space.fromQt(fromQRect(screen.geometry()));
    info.visibleFrame = space.fromQt(fromQRect(screen.availableGeometry()));
    info.scale = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1;
    const std::string output = screen.name().toStdString();
    info.output = output;
    if (auto it = edids.find(output); it != edids.end())
        info.identity = QtScreens::identityFromEdid(it->second);
    if (!info.identity && !output.empty()) info.identity = QtScreens::identityFromOutputName(output);
    const QString model = screen.model().trimmed();
    info.name = model.isEmpty()
                    ? output
                    : (model + QStringLiteral(" (") + screen.name() + QStringLiteral(")")).toStdString();
    return info;
}

ScreenSpace spaceOf(const QScreen* primary) {
    return ScreenSpace{primary ? fromQRect(primary->geometry()) : Rect()};
}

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
        const int width = saturatingRound<int>(q.width()) - (outer.width() - inner.width());
        const int height = saturatingRound<int>(q.height()) - (outer.height() - inner.height());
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
    for (const QScreen* screen : screensPrimaryFirst()) out.push_back(describe(*screen, s, edids));
    return out;
}

std::optional<ScreenInfo> QtScreens::mainScreen() const {
    if (qGuiApp == nullptr) return std::nullopt;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) return std::nullopt;
    return describe(*primary, spaceOf(primary), edidByOutput());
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

std::optional<std::string> QtScreens::identityFromEdid(std::span<const std::uint8_t> edid) {
    if (edid.size() < kEdidBlock) return std::nullopt;
    for (std::size_t i = 0; i < sizeof kEdidHeader; ++i)
        if (edid[i] != kEdidHeader[i]) return std::nullopt;
    // FNV-1a over the base block: maker, product, serial and the descriptors, which is what
    // tells two monitors apart; extension blocks may change with the mode and are left out.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < kEdidBlock; ++i) {
        hash ^= edid[i];
        hash *= 0x100000001b3ULL;
    }
    char text[32];
    std::snprintf(text, sizeof text, "edid-%016llx", static_cast<unsigned long long>(hash));
    return std::string(text);
}

std::string QtScreens::identityFromOutputName(const std::string& name) { return "output-" + name; }

std::map<std::string, std::vector<std::uint8_t>> QtScreens::edidByOutput() {
    // Asked on every look at the screens (a bar fit asks many times), each costing X round
    // trips; kept until Qt reports a change of screens, which a new monitor on an output brings.
    static std::mutex mutex;
    static std::optional<std::map<std::string, std::vector<std::uint8_t>>> kept;
    static QPointer<QGuiApplication> watched;
    std::lock_guard lock(mutex);
    if (qGuiApp == nullptr) return {};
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
    return *kept;
}

std::map<std::string, std::vector<std::uint8_t>> QtScreens::readEdids() {
    std::map<std::string, std::vector<std::uint8_t>> out;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c == nullptr || xcb_connection_has_error(c)) return out;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return out;
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (root == nullptr) return out;

    static constexpr char kEdidAtom[] = "EDID";
    auto atomCookie = xcb_intern_atom(c, 1, sizeof kEdidAtom - 1, kEdidAtom);
    auto resCookie = xcb_randr_get_screen_resources_current(c, root->root);
    auto atom = own(xcb_intern_atom_reply(c, atomCookie, nullptr));
    auto res = own(xcb_randr_get_screen_resources_current_reply(c, resCookie, nullptr));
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
        auto info = own(xcb_randr_get_output_info_reply(c, infos[i], nullptr));
        XcbReply<xcb_randr_get_output_property_reply_t> prop(nullptr, &std::free);
        if (edidAtom != XCB_ATOM_NONE) prop = own(xcb_randr_get_output_property_reply(c, props[i], nullptr));
        if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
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
