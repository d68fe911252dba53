#pragma once

class QWidget;

namespace orvane {

// Lets the user close a top-level window from the keyboard, with Escape and Control+W (by key
// position, so in any layout), and, when no window manager runs to give it a frame, with a
// close button of its own in its top right corner. The keys and the button close the window as
// its frame's close button would (`QWidget::close`). Call once, after the window's flags are set.
// A window whose Escape means something else of its own (the tour ends with its fade) keeps
// Escape with `EscapeKey::window`.
enum class EscapeKey { closes, window };
void makeClosable(QWidget* window, EscapeKey escapeKey = EscapeKey::closes);

}  // namespace orvane
