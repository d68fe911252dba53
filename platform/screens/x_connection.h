#pragma once

#include <xcb/xcb.h>

#include <QGuiApplication>

namespace orvane {

// Qt's own connection to the X server: null before the application exists and off X.
inline xcb_connection_t* qtXConnection() {
    if (qGuiApp == nullptr) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace orvane
