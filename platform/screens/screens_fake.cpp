/*
 * Looks up the main screen by index, checking the bounds first.
 */
#include "platform/screens/screens_fake.h"

namespace orvane {

std::optional<ScreenInfo> FakeScreens::mainScreen() const {
    if (!mainIndex || *mainIndex >= screens.size()) return std::nullopt;
    return screens[*mainIndex];
}

}  // namespace orvane
