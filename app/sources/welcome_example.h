#pragma once

#include <QPainter>
#include <cstdint>

#include "app/sources/test_pattern_source.h"
#include "core/base/geometry.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// The first-run tour's example clip: the moving test picture with a person in front of it who
// sways a little, so that every look has someone to work on, the looks that follow faces too.
// The person is drawn, not photographed, with the shading that makes the program's own face
// finder take the face for one.
class WelcomeExample {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr int kFps = 30;
    static constexpr int kSeconds = 6;
    static constexpr int kFrames = kFps * kSeconds;

    WelcomeExample();

    // Picture `index` into `frame`, which must be kWidth × kHeight; false for any other size or
    // when no memory is left. Texts need the process's QGuiApplication.
    bool draw(PixelBuffer& frame, std::int64_t index);

    // The face's oval in picture `index`, normalised, origin top-left. The person's motion
    // repeats with the clip, so its last picture runs smoothly into its first.
    static Rect face(std::int64_t index);
    // The person, head and shoulders, with the face's oval at `face` (in the painter's pixels).
    static void drawPerson(QPainter& painter, const Rect& face);

private:
    TestPatternSource::Drawer background_;
    PixelBufferRef canvas_;
};

}  // namespace orvane
