/*
 * Decides whether an HTTP reply may follow a redirect. guard installs a handler on the reply; on a
 * redirect it resolves the target, tests it with allows and the optional check, then follows or
 * aborts.
 */
#include "app/sources/redirect_rule.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

// An explicit port wins, so https without a port equals https with 443. Other schemes without a
// port give -1.
int portOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

}  // namespace

bool RedirectRule::allows(const QUrl& asked, const QUrl& to, std::span<const QString> handoffHosts) {
    if (!asked.isValid() || !to.isValid() || to.isRelative() || to.host().isEmpty()) return false;
    if (asked.scheme().compare(to.scheme(), Qt::CaseInsensitive) != 0) return false;
    if (portOf(asked) != portOf(to)) return false;
    // QUrl keeps host names in lower case and addresses in one spelling.
    const QString host = to.host();
    if (host == asked.host()) return true;
    // A handoff host widens the choice of host alone; scheme and port were already required to
    // match, so https to http is refused even here.
    return std::any_of(handoffHosts.begin(), handoffHosts.end(),
                       [&](const QString& h) { return host.compare(h, Qt::CaseInsensitive) == 0; });
}

void RedirectRule::guard(HttpReply& reply, const QUrl& asked, std::function<void()> refused,
                         std::function<bool(const QUrl&)> check, std::span<const QString> handoffHosts) {
    // The host names are copied because a span does not own them and the handler runs after guard
    // has returned.
    reply.redirected = [&reply, asked, refused = std::move(refused), check = std::move(check),
                        hosts =
                            std::vector<QString>(handoffHosts.begin(), handoffHosts.end())](const QUrl& to) {
        // The reply hands over the target resolved against the address it was at.
        const QUrl target = reply.url().resolved(to);
        // Compared with the address first asked for, not the previous hop, so a chain of redirects
        // cannot drift step by step.
        if (allows(asked, target, hosts) && (!check || check(target))) {
            reply.followRedirect();
            return;
        }
        if (refused) refused();
        reply.abort();
    };
}

}  // namespace orvane
