#include "app/model/desk_style.h"

namespace orvane {

void DeskStyle::save(ID id, UserDefaults& defaults) { defaults.set("vibe", toString(id)); }

void DeskStyle::save(ID id) { save(id, *UserDefaults::standard()); }

}  // namespace orvane
