#pragma once

namespace orvane {

// Opens FFmpeg on a worker thread of its own, so the first take, video file or sound file does
// not wait for its libraries; the program starts without them and calls this once the first
// picture is shown.
void preloadFfmpeg();

}  // namespace orvane
