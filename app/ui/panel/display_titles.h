#pragma once

#include <string>

#include "core/sound/instrument.h"
#include "core/window/window_lifecycle.h"

namespace orvane {

// The Russian display titles the interface gives the core's window kinds, instruments and
// roles (looked up through `uiText`, UTF-8).
std::string kindTitle(WindowLifecycle::Kind kind);
std::string instrumentTitle(Instrument instrument);
std::string roleTitle(InstrumentRole role);
std::string roleHint(InstrumentRole role);

}  // namespace orvane
