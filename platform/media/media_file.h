#pragma once

#include <filesystem>
#include <string>

#include "core/base/result.h"

struct AVFormatContext;

namespace orvane {

// What a local media file is opened as; each kind allows only containers of its own.
enum class MediaKind {
    // Sound files: WAV, AIFF, CAF, M4A, MP3, FLAC, Ogg and the like.
    sound,
    // Movies, and sound files given where a movie is expected.
    movie,
};

// Opens a user's media file for demuxing with FFmpeg, with the stream information read.
// Only a regular file is opened (a FIFO or device would block the open), only through the
// file protocol, and only by a demuxer of a single-file container of `kind`: a playlist,
// concat list or picture sequence would make FFmpeg open further paths the user never chose.
// The caller closes the context with avformat_close_input.
Result<AVFormatContext*, std::string> openMediaFile(const std::filesystem::path& file, MediaKind kind);

// FFmpeg's text for one of its error codes.
std::string avError(int code);

}  // namespace orvane
