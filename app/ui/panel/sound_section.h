#pragma once

#include <string>
#include <vector>

#include "app/model/microphone_info.h"
#include "app/model/sound_input.h"

namespace orvane::panel {

// The entries of the sound input picker: the fixed inputs, the stems folder in use, the
// microphones, and a chosen microphone that is not connected.
struct SoundInputChoices {
    std::vector<std::string> titles;
    std::vector<SoundInput> inputs;  // one per title
    int divider = 0;                 // the microphones start after a line before this entry
    int selected = -1;
};

SoundInputChoices soundInputChoices(const SoundInput& current,
                                    const std::vector<MicrophoneInfo>& microphones);

// "Стемы: " and the stems folder's name.
std::string stemsTitle(const std::string& folder);

}  // namespace orvane::panel
