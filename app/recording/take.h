#pragma once

namespace orvane {

// The process-wide fact that a take has the application's own windows off the screen: from the
// moment the take hides them until it ends. Meanwhile nothing brings those windows back, the
// screen light is left as the take set it, and the stage preview is not drawn. Main thread only.
struct Take {
    static inline bool hidesChrome = false;
};

}  // namespace orvane
