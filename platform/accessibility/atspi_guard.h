#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// Keeps calls on the accessibility bus that Qt's AT-SPI bridge cannot serve away from it: the
// bridge reads the arguments a method declares without checking that the call carries them, and
// serves an interface's methods and properties on any object, whether the object has that
// interface or not, and reads cells and text ranges past the object's own; such a call from any
// tool on that bus would otherwise end the program. The bridge's objects are put behind a guard
// that hands on only what the addressed object itself declares, with the declared arguments and
// within its table and text, and answers everything else with a D-Bus error.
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
    // What one object declares: its interfaces, and their methods by (interface, method).
    struct Declared {
        std::set<std::string> interfaces;
        std::map<std::pair<std::string, std::string>, Method> methods;
    };
    // The interfaces and methods an introspection document declares (a whole one, or the bare
    // list of interfaces a virtual object gives), with their "in" arguments; a document that
    // cannot be read adds nothing.
    static void readDeclared(const std::string& introspection, Declared& into);

    // One call as it comes: how many arguments it carries and their signature; `first` is its
    // first argument when that is a string (the interface a Get or Set asks about).
    struct Call {
        std::string interface;
        std::string method;
        std::string signature;
        int arguments = 0;
        std::string first;
        std::vector<int> numbers;  // its int32 arguments, in order
    };
    struct Refusal {
        std::string error;  // the D-Bus error name
        std::string text;
    };
    // What a call to an object that declares `declared` is answered with instead of reaching the
    // bridge; none hands it on.
    static std::optional<Refusal> refusal(const Call& call, const Declared& declared);

    // How far the addressed object's table, children and text reach.
    struct Reach {
        int rows = 0;
        int columns = 0;
        int children = 0;
        int characters = 0;
    };
    // What a declared call that names a cell, child or text offset the object does not have is
    // answered with: the bridge would read past the object's table or text. None hands it on.
    static std::optional<Refusal> outOfReach(const Call& call, const Reach& reach);
    // Whether `outOfReach` has anything to say about calls of this interface and method.
    static bool reaches(const std::string& interface, const std::string& method);
};

}  // namespace orvane
