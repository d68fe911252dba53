#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace orvane::testing {

// What libavformat and the decoders read back from a take's movie.
struct MovieProbe {
    bool opened = false;
    std::string videoCodec;  // the decoder's name: "h264", "hevc", "prores"
    std::string profile;     // as libavcodec names it: "High", "Main", "4444"…
    std::uint32_t codecTag = 0;
    std::string pixelFormat;
    int width = 0;
    int height = 0;
    double fps = 0;      // the stream's real base rate
    double seconds = 0;  // the video stream's duration
    int frames = 0;
    double lastPicture = 0;            // when the last decoded picture shows, in seconds
    std::vector<double> pictureTimes;  // when each decoded picture shows, in seconds
    std::vector<double> lumaMeans;     // each decoded picture's mean luma, as stored
    std::vector<double> firstLuma;     // the first picture's luma on an 8-bit scale, row after row
    std::set<std::uint64_t> pictures;  // distinct decoded pictures (luma hashes)
    QImage last;                       // the last picture decoded, ARGB32 (not premultiplied)
    bool clearAlpha = false;           // some pixel fully transparent
    bool opaqueAlpha = false;          // some pixel fully opaque
    struct Sound {
        std::string codec;
        std::string handler;  // the track's "handler_name"
        int rate = 0;
        int channels = 0;
        std::vector<float> left;
    };
    std::vector<Sound> sound;

    // The strength of `hz` in a track's left channel (0..1 for a full-scale sine).
    double toneLevel(std::size_t track, double hz) const;
    // Root mean square of a track's left channel between two times in seconds.
    double level(std::size_t track, double from, double to) const;
    // Each decoded picture's place on the grid of the frame rate.
    std::vector<std::int64_t> framePositions() const;
};

MovieProbe probeMovie(const std::filesystem::path& file);

}  // namespace orvane::testing
