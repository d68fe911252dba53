#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/cctv_tracking_settings.h"
#include "core/base/geometry.h"
#include "core/window/cctv_planner.h"
#include "core/window/cctv_tracker.h"

namespace orvane {

class PixelBuffer;
class TextLines;

// What one encoded frame of the CCTV look showed: the overlay draws from this, never from
// state a later frame has already moved on, so its blocks fall on the kernel's.
struct CCTVFrame {
    CCTVTrackingSettings settings;
    std::vector<CCTV::Track> tracks;
    // Normalised, origin top left.
    std::vector<Point> keypoints;
    // The patches the kernel drew (at most 16).
    std::vector<CCTV::Patch> patches;
    std::uint32_t frame = 0;
    int slipping = 0;
    // Printed in the header, in the local time zone.
    std::chrono::system_clock::time_point stamp;
};

namespace CCTVOverlay {

// The side of one corruption cell in pixels: `blockSize` at a 1080-pixel shorter side, at
// least 4. The kernel and the overlay share this one value.
float cellSize(int width, int height, double blockSize);

// FNV-1a over the UTF-8 bytes.
std::uint64_t hash(std::string_view text);

// The machine-style label of a track among this frame's tracks.
std::string label(const CCTV::Track& track, std::uint64_t hash, std::span<const CCTV::Track> tracks,
                  std::uint32_t frame, CCTVTrackingSettings::Labels labels);

// Boxes, labels, crosses, header, error text and covering blocks over the finished picture.
// Needs a QGuiApplication for text.
void draw(PixelBuffer& buffer, const CCTVFrame& frame, TextLines& lines);

}  // namespace CCTVOverlay

}  // namespace orvane
