#include "app/ui/sound/who_plays_snapshot.h"

namespace orvane {

// The who-plays panel draws itself here once it is built.
bool writeWhoPlaysPicture(AppModel&, const std::filesystem::path&) { return false; }

}  // namespace orvane
