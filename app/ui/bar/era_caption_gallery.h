#pragma once

#include <memory>

class QWidget;

namespace orvane {

class AppModel;

// The view of the bar export's "eras-caption" picture: the era caption bound to `model`, padded
// by 12 points on every edge. Main thread only.
std::unique_ptr<QWidget> makeEraCaptionPicture(AppModel& model);

}  // namespace orvane
