#pragma once

#include <QColor>
#include <QImage>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace orvane {

class SnapshotWriter;

// The grey behind every rendered view.
QColor snapshotBackground();

// Has `widget`'s pictures drawn over a clear background instead of the snapshot grey: for a view
// that stands on its own over the desktop rather than on a dark popover.
void snapshotOverClear(QWidget& widget);

// Lays `widget` out at its fitting size and draws it at one pixel per point over the snapshot
// grey (or clear, see above), without ever putting it on a screen. Main thread only.
QImage renderOffscreen(QWidget& widget);

// Hosts `view` off-screen and, `delay` seconds later (so pictures it loads can arrive), draws
// it at its fitting size and writes it through `writer` as `name`; then, with logging on,
// prints "<name> snapshot in <folder>", drops the view and calls `done`. Returns at once.
void snapshotLater(std::unique_ptr<QWidget> view, std::string name, SnapshotWriter& writer, double delay,
                   std::function<void()> done);
// The same for a view whose pictures come from the background: once the delay is over, the
// picture waits until `ready` holds, at most a minute more on a busy machine.
void snapshotLater(std::unique_ptr<QWidget> view, std::string name, SnapshotWriter& writer, double delay,
                   std::function<void()> done, std::function<bool()> ready);

}  // namespace orvane
