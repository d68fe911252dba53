#pragma once

#include <map>
#include <vector>

#include "app/sources/frame.h"
#include "core/base/geometry.h"
#include "core/window/window_lifecycle.h"

namespace orvane {

// The part finder as the motion pipeline uses it: it takes half-size frames when it would
// start a detection right now, and hands over its newest faces and parts. The pipeline calls
// all of it on the processing queue; the finder keeps its own state behind its own lock.
class PartFinding {
public:
    struct Latest {
        // Unit rectangles, origin top-left; possibly from an earlier frame.
        std::vector<Rect> faces;
        std::map<WindowLifecycle::Kind, std::vector<Rect>> parts;
        // Detection time of the runs finished since the previous `takeLatest`.
        double seconds = 0;
        bool operator==(const Latest&) const = default;
    };

    virtual ~PartFinding() = default;

    // Something is wanted and a frame handed in now would start a detection at once.
    virtual bool wantsFrame() = 0;
    // A half-size copy of the current frame.
    virtual void submit(Frame half) = 0;
    // The newest faces and parts, and the detection seconds since the previous call, which
    // start again from 0.
    virtual Latest takeLatest() = 0;
    // A new picture source or a pause: a running detection is not stored, the result is
    // cleared and the smoothing starts afresh.
    virtual void reset() = 0;
};

}  // namespace orvane
