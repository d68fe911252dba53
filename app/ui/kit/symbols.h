#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace orvane {

// The interface's symbols: our own line drawings, one per symbol name the interface uses,
// tinted when they are painted. A name without a drawing draws nothing.
class Symbols {
public:
    // Stroke weights of the text styles the symbols sit beside.
    enum class Weight { light, regular, medium, semibold, bold };

    static bool has(const QString& name);
    static std::vector<QString> names();

    // Draws `name` centred in `box` (a square of its shorter side) in `tint`.
    static void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& tint,
                      Weight weight = Weight::regular);
    // The symbol as a `pixels`-square picture in `tint`; null for an unknown name.
    static QImage image(const QString& name, int pixels, const QColor& tint, Weight weight = Weight::regular);
};

}  // namespace orvane
