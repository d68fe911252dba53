#pragma once

namespace orvane {

// Qt leaves popup windows out of the application's windows on the accessibility bus, so that
// nothing in the bar's cards and menus can be found from the application down. The application
// is shown to assistive tools with its shown popups among its windows. Installed before the
// application object is made.
class AccessibleApplication {
public:
    static void install();
};

}  // namespace orvane
