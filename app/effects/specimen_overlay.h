#pragma once

#include <QString>
#include <array>
#include <vector>

#include "app/model/specimen_scan_settings.h"
#include "core/window/blob_tracker.h"
#include "core/window/specimen.h"

namespace orvane {

class PixelBuffer;
class TextLines;

// What one encoded frame of the specimen look showed; its overlay draws from this, never from
// state a later frame has already moved on.
struct SpecimenReadout {
    SpecimenScanSettings settings;
    std::vector<Specimen::Tracker::Subject> subjects;
    std::vector<BlobTracker::Blob> moving;
    std::array<float, 3> paper{};
    std::array<float, 3> ink{};
};

namespace SpecimenHUD {

// The subject's tag text under the readout's settings; empty when labels are off.
QString tagText(const Specimen::Tracker::Subject& subject, const SpecimenScanSettings& settings);

// How opaque a subject is drawn: 0 when it is not drawn at all.
double subjectAlpha(int missed, bool ghosts);

// Outlines, trails, crosses and tags of the subjects and faint boxes round up to three moving
// things, over the finished picture. Needs a QGuiApplication for text.
void draw(PixelBuffer& buffer, const SpecimenReadout& readout, TextLines& lines);

}  // namespace SpecimenHUD

}  // namespace orvane
