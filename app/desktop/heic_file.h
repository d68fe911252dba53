#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <filesystem>
#include <optional>

namespace orvane {

// HEIC pictures through libheif: the own wallpapers' copies, and HEIC files the user imports.
namespace HeicFile {

// Whether the bytes start like a HEIF file of a kind libheif can read.
bool looksLike(const QByteArray& bytes);

// The primary picture with its orientation applied, as RGB32; none when it cannot be decoded.
std::optional<QImage> decode(const QByteArray& bytes);

// The primary picture's pixel size after its orientation; none when the file cannot be read.
std::optional<QSize> size(const std::filesystem::path& file);

// The primary picture, brought down smoothly to `maxPixels` on its longer side when larger
// (0 keeps the stored size); none when the file cannot be read or decoded.
std::optional<QImage> read(const std::filesystem::path& file, int maxPixels = 0);

// Writes an opaque picture as a lossy HEIC file at `quality` (0 to 1); false when it could not
// be written, in which case no file is left.
bool write(const QImage& picture, const std::filesystem::path& file, double quality);

}  // namespace HeicFile

}  // namespace orvane
