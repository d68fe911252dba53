#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <span>

#include "platform/net/http.h"

namespace orvane {

// The one redirect rule of every download: a server may move a request within itself, but
// never hand it (and what its address carries, a bot token for one) to another host, nor to
// another scheme or port.
struct RedirectRule {
    RedirectRule() = delete;

    // Whether `to` keeps the scheme, host and port of `asked` (a missing port counts as the
    // scheme's own), or goes to one of `handoffHosts` over the same scheme and port.
    static bool allows(const QUrl& asked, const QUrl& to, std::span<const QString> handoffHosts = {});

    // Lets `reply` follow each redirect that `allows` passes for the address that was asked and
    // that `check`, when given, accepts too; any other calls `refused` and aborts the reply.
    static void guard(HttpReply& reply, const QUrl& asked, std::function<void()> refused,
                      std::function<bool(const QUrl&)> check = {},
                      std::span<const QString> handoffHosts = {});
};

}  // namespace orvane
