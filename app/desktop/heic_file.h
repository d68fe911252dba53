#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstddef>
#include <filesystem>
#include <string>

#include "core/base/result.h"

namespace orvane {

// HEIC pictures through libheif: the own wallpapers' copies, and HEIC files the user imports.
// A small file may claim a huge picture: every read is bounded by the file's bytes, the
// picture's sides and its pixel count, checked on the sizes the file states before anything is
// decoded. Failures say why, for a log line.
namespace HeicFile {

// Larger files are not read.
constexpr std::size_t maxFileBytes = std::size_t{256} << 20;
// Pictures with a longer side, or more pixels, are refused.
constexpr int maxSide = 16384;
constexpr long long maxPixels = 1LL << 26;

// Whether the bytes start like a HEIF file of a kind libheif can read.
bool looksLike(const QByteArray& bytes);

// The primary picture with its orientation applied, as RGB32.
Result<QImage, std::string> decode(const QByteArray& bytes);

// The primary picture's pixel size after its orientation. Only a regular file is opened.
Result<QSize, std::string> size(const std::filesystem::path& file);

// The primary picture, brought down smoothly to `maxPixels` on its longer side when larger
// (0 keeps the stored size). Only a regular file is opened.
Result<QImage, std::string> read(const std::filesystem::path& file, int maxPixels = 0);

// Writes an opaque picture as a lossy HEIC file at `quality` (0 to 1); false when it could not
// be written, in which case no file is left.
bool write(const QImage& picture, const std::filesystem::path& file, double quality);

}  // namespace HeicFile

}  // namespace orvane
