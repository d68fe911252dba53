#pragma once

#include <QRect>
#include <vector>

class QWidget;

namespace orvane {

// The bounding shape of real top-level windows on the X server. Without a compositing
// manager a translucent window shows its transparent pixels black; cutting it to what it
// draws lets the desktop show everywhere else. Main thread only.
class WindowShape {
public:
    // Cuts the window to `rects` (window pixels, may overlap); none at all hides every pixel.
    // False when there is no X server or it lacks the shape extension.
    static bool cut(QWidget* window, const std::vector<QRect>& rects);
};

}  // namespace orvane
