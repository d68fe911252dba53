#pragma once

#include <QImage>
#include <vector>

#include "app/model/light_settings.h"
#include "core/base/geometry.h"

class QPainter;

namespace orvane {

// The drawing of the screen light for one screen: the white of the chosen temperature or the
// look's gradient, as a full fill or as a soft ring along the screen edge. Drawn once into a
// picture; brightness is applied by whoever shows it.
class LightView {
public:
    // The colours and gradient angle the settings draw with.
    static std::vector<LightSettings::RGB> colours(const LightSettings& settings);
    static double angle(const LightSettings& settings);

    // The light for a screen of `size` points, at `scale` pixels a point (premultiplied ARGB).
    static QImage render(const LightSettings& settings, Size size, double scale = 1);

    // The gradient of `colours` at `angle` filling (0, 0, size) on the painter.
    static void fillGradient(QPainter& painter, const std::vector<LightSettings::RGB>& colours, double angle,
                             Size size, double alpha = 1);

    // Geometry of the ring for a screen of `size`: band width, corner radius, blur radius.
    struct Ring {
        double width = 0;
        double cornerRadius = 0;
        double blur = 0;
    };
    static Ring ring(Size size);
};

}  // namespace orvane
