#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace orvane {

// Keeps malformed calls on the accessibility bus away from Qt's AT-SPI bridge, which reads the
// arguments a method declares without checking that the call carries them: a `GetAll`, or a
// `Get` or `GetChildAtIndex` with too few arguments, from any tool on that bus would otherwise
// end the program. The bridge's objects are put behind a guard that refuses such calls with a
// D-Bus error and hands every other call on unchanged.
class AtSpiGuard {
public:
    // Watches for the bridge to come up (now or later) and guards it. Main thread, after the
    // application object exists.
    static void install();

    // What a method takes: how many arguments, and their D-Bus signatures one after another.
    struct Method {
        int arguments = 0;
        std::string signature;
    };
    // The methods of the bridge's interfaces, by (interface, method).
    using Declared = std::map<std::pair<std::string, std::string>, Method>;
    // The methods an introspection document declares (a whole one, or the bare list of
    // interfaces a virtual object gives), with their "in" arguments; a document that cannot be
    // read adds nothing.
    static void readDeclared(const std::string& introspection, Declared& into);

    struct Refusal {
        std::string error;  // the D-Bus error name
        std::string text;
    };
    // What a call is answered with instead of reaching the bridge; none hands it on. `arguments`
    // is how many the call carries.
    static std::optional<Refusal> refusal(const std::string& interface, const std::string& method,
                                          int arguments, const Declared& declared);
};

}  // namespace orvane
