/*
 * Runs a table of address pairs through RedirectRule::allows, each with or without a list of
 * handoff hosts. A target passes when scheme, host and port match those of the asked address, or
 * when it is https on the default port of a listed host.
 */
#include "app/sources/redirect_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

TEST(RedirectRuleTest, OnlyTheAskedOriginOrANamedHandoffHostPasses) {
    // The spans made in the loop point into this vector, so it has to outlive them.
    const std::vector<QString> handoff{QStringLiteral("files.example.net")};
    struct Case {
        const char* asked;
        const char* to;
        bool handoffs;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{
             {"https://example.com/a", "https://example.com/b?x=1", false, true},
             {"https://example.com/a", "https://EXAMPLE.com:443/b", false, true},
             {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", false, true},
             {"https://example.com/a", "https://other.org/a", false, false},
             {"https://example.com/a", "https://example.com.other.org/a", false, false},
             {"https://example.com/a", "https://sub.example.com/a", false, false},
             {"https://example.com/a", "https://example.com:8443/a", false, false},
             {"https://example.com/a", "http://example.com/a", false, false},
             {"http://127.0.0.1:8080/a", "https://127.0.0.1:8080/a", false, false},
             {"http://127.0.0.1:8080/a", "http://localhost:8080/a", false, false},
             {"http://127.0.0.1:8080/a", "http://127.0.0.2:8080/a", false, false},
             {"http://127.0.0.1:8080/a", "http://[::1]:8080/a", false, false},
             {"https://example.com/a", "/b", false, false},
             {"https://example.com/a", "https://files.example.net/a", false, false},
             {"https://example.com/a", "https://files.example.net/a", true, true},
             {"https://example.com/a", "https://FILES.example.net:443/a", true, true},
             {"https://example.com/a", "http://files.example.net/a", true, false},
             {"https://example.com/a", "https://files.example.net:444/a", true, false},
         }) {
        // An empty span means that no host is listed, so files.example.net is refused in one row
        // and passes in the next.
        const auto hosts = c.handoffs ? std::span<const QString>(handoff) : std::span<const QString>();
        EXPECT_EQ(
            RedirectRule::allows(QUrl(QString::fromLatin1(c.asked)), QUrl(QString::fromLatin1(c.to)), hosts),
            c.allowed)
            << c.asked << " -> " << c.to;
    }
}

}  // namespace
}  // namespace orvane
