#pragma once

#include <QMessageBox>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/record_settings.h"
#include "app/sound/mic_devices.h"
#include "app/ui/settings/settings_actions.h"

class QWidget;

namespace orvane::settings {

// The sound server either answers (allowed), refuses this client (denied) or is not there yet
// (asked again at the take).
MicrophoneAccess microphoneAccessOf(const AudioSystem* audio);

// The microphone row's second line: why it is off, that access is still to be asked, or the
// input the system would use; empty when there is nothing to say.
std::string microphoneHint(const RecordSettings& settings, MicrophoneAccess access,
                           const std::vector<MicDevices::Device>& microphones,
                           const std::optional<std::string>& defaultName);

// A chosen folder that can no longer be used: the takes go to the default folder instead. The
// orange line's text, or none while the chosen folder (or no choice) is in force.
std::optional<std::string> unavailableFolderText(const RecordSettings& settings);

// What a finished take that lost frames tells its user: the share lost, why, and what helps;
// none when it kept (nearly) all of them. `frames` were written, `dropped` were lost.
std::optional<QString> droppedFramesText(std::int64_t frames, std::int64_t dropped);
// The note with that text, not yet shown; none when there is nothing to tell.
std::unique_ptr<QMessageBox> droppedFramesAlert(std::int64_t frames, std::int64_t dropped);

// The note that explains transparent take files, not yet shown.
std::unique_ptr<QMessageBox> transparencyAlert(QWidget* parent = nullptr);
// Shows the note as a sheet over the active window, or on its own when none is active.
void showTransparencyAlert();

}  // namespace orvane::settings
