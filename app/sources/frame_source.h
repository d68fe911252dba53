#pragma once

#include <functional>
#include <string>

#include "app/sources/frame.h"
#include "core/base/result.h"

namespace orvane {

// Why a source could not begin; the source control shows `description` to the user.
struct SourceError {
    std::string description;

    bool operator==(const SourceError&) const = default;
};

// A picture source: the camera, the generated test picture or a looping video file. Each
// source object runs once (made, started, stopped); resuming or switching makes a new one.
class FrameSource {
public:
    // Called on the source's own thread, never on the main thread and never twice at once.
    // It must be quick: a slow callback delays or drops the source's next pictures.
    using OnFrame = std::function<void(Frame)>;

    // Letting a source go waits for a callback under way, unlike `stop`: whatever `onFrame`
    // reaches must outlive the source object itself.
    virtual ~FrameSource() = default;

    // The display name of the source.
    virtual std::string name() const = 0;

    // Begins delivery. May block while the source opens its device or file, so callers run it
    // off the main thread. A failed start delivers no frames.
    virtual Result<Unit, SourceError> start(OnFrame onFrame) = 0;

    // Ends delivery; safe from any thread, also while `start` is still running. A frame that
    // was already under way may still arrive afterwards.
    virtual void stop() = 0;
};

}  // namespace orvane
