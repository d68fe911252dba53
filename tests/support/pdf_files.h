#pragma once

#include <QByteArray>
#include <QColor>
#include <filesystem>
#include <string>

namespace orvane::testing {

// One-page PDF documents written byte by byte, among them hostile ones for the desktop icons.

// A page of `width` × `height` points filled with `colour`.
QByteArray plainPdf(QColor colour, int width = 595, int height = 842);
// A small document whose page saves the graphics state `count` times without restoring it
// ("q q q …"), its content compressed: drawn, every level costs memory.
QByteArray nestedSavesPdf(int count = 2'000'000);
// A tiny document whose page draws a form that draws the form below it ten times, `depth` levels
// deep: 10^depth fills, minutes of drawing.
QByteArray endlessFormsPdf(int depth = 8);
// A page showing a JPEG picture of `width` × `height` pixels (a smooth gradient).
QByteArray largePicturePdf(int width = 6000, int height = 4000);

void writeBytes(const std::filesystem::path& file, const QByteArray& bytes);

}  // namespace orvane::testing
