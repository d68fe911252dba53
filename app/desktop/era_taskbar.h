#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <string_view>
#include <vector>

#include "app/desktop/artwork/skin_scene.h"
#include "app/model/window_skin.h"

class QPainter;

namespace orvane {

// The taskbar along the bottom of an era desktop and the clock at its right end, drawn once
// in code: a grey bevelled bar for the office era, a blue one for 2001, a dark translucent one
// for glass. Static decoration; nothing on it reacts. Pictures are premultiplied ARGB at
// size × scale pixels; geometry is in points from the bar's lower-left corner, y up.
namespace EraTaskbar {

// 28 points, 30 for 2001, 40 for glass.
double height(WindowSkin::Name skin);
// 100 points, 110 for 2001, 120 for glass.
double clockWidth(WindowSkin::Name skin);
std::array<SkinScene::Program, 3> quickLaunch(WindowSkin::Name skin);
// The captions of the task buttons.
const std::array<QString, 4>& openWindows();
// The start caption: the program's name in lower case.
inline constexpr std::string_view startCaption = "orvane";

// The task buttons (office and 2001 bars) or icon slots (glass bar) of a bar, y up: as many as
// the free width takes, capped by the region's aspect (width ÷ height); none on a narrow bar.
std::vector<QRectF> tasks(WindowSkin::Name skin, QSizeF size, double regionAspect);

// `regionAspect` (width ÷ height of the scene's region) caps the task buttons.
QImage drawTaskbar(WindowSkin::Name skin, QSizeF size, double scale, double regionAspect);
// The time ("HH:mm") and, for glass, the date ("dd.MM.yy").
QImage drawClock(WindowSkin::Name skin, const QString& time, const QString& date, QSizeF size, double scale);

// The sum of the advances of a text in the classic pixel font.
int pixelTextWidth(const QString& text, bool bold);

}  // namespace EraTaskbar

}  // namespace orvane
