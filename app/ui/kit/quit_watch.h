#pragma once

namespace orvane {

// Qt closes every shown window while the application quits (on a termination signal too); such
// a close is no user's, and a panel must not store itself as closed for it. `watchQuit` starts
// watching (once, on the main thread, with the application made); `quitting` says whether the
// application's quit is under way.
void watchQuit();
bool quitting();

}  // namespace orvane
