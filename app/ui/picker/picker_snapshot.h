#pragma once

#include <string>

namespace orvane {

class AppModel;

// The model's take and light settings of one named picker picture: the light is off except in
// the lit states (white, or the colour look "dusk" for "setup-neon"), and the setup states put
// the frame and area of their kind. A name it does not know leaves the take settings alone.
void applyPickerSnapshotState(const std::string& name, AppModel& model);

}  // namespace orvane
