/*
 * Assembles tiny WebM files byte by byte and checks what `WebM::parse` and `WebM::isWhole` make of
 * them. The helpers build on each other: ids and sizes form elements, elements form tracks and
 * blocks, and `file` puts a header and a segment around them. The tests then vary element order,
 * nesting, unknown sizes and truncation. Parsing is lenient, keeping the frames it can reach in a
 * cut file, while `isWhole` is the strict check that tells such a file from a complete one.
 */
#include "app/collage/webm_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes the id big-endian without its leading zero bytes: 0x4282 becomes 42 82 and 0xA3 a single
// byte. The `out.empty()` test keeps zero bytes that come after the first written one. Matroska
// ids already contain their own length marker, so nothing is added.
Bytes idBytes(std::uint32_t id) {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (id >> shift || !out.empty()) out.push_back(static_cast<std::uint8_t>(id >> shift));
    return out;
}

// An element with an eight-byte size, the form muxers use while they stream.
Bytes el(std::uint32_t id, const Bytes& payload) {
    Bytes out = idBytes(id);
    // This marker byte announces an eight-byte size field. Seven bytes remain for the value, which
    // is why the shift starts at 48: a three-byte payload gives 01 00 00 00 00 00 00 03.
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
    return cat({out, payload});
}

// A size byte with all its value bits set means "unknown" in EBML, so the reader has to find the
// end by other means.
Bytes unknownSize(std::uint32_t id, const Bytes& payload) { return cat({idBytes(id), {0xFF}, payload}); }

// Uses eight bytes whatever the value, so 2000 is six zero bytes and then 07 D0. The reader must
// accept such leading zeros.
Bytes uint(std::uint32_t id, std::uint64_t v) {
    Bytes b;
    for (int shift = 56; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
    return el(id, b);
}

Bytes text(std::uint32_t id, const std::string& s) { return el(id, Bytes(s.begin(), s.end())); }

const Bytes kHeader = el(0x1A45DFA3, uint(0x4282, 0));

// Type 1 is video and 2 is audio in these tests. Audio entries get a picture size too, so the
// reader cannot tell the kinds apart by its presence.
Bytes track(int number, int type, const std::string& codec = "V_VP9") {
    return el(0xAE, cat({uint(0xD7, number), uint(0x83, type), text(0x86, codec),
                         el(0xE0, cat({uint(0xB0, 512), uint(0xBA, 384)}))}));
}

// Four bytes precede the frame data: the track number, a signed big-endian time relative to the
// cluster, and flags. The time -40 becomes FF D8. The number shares its byte with the 0x80 length
// marker, so keep it below 127.
Bytes blockBody(int trackNumber, std::int16_t relative, const Bytes& payload) {
    return cat({{static_cast<std::uint8_t>(0x80 | trackNumber), static_cast<std::uint8_t>(relative >> 8),
                 static_cast<std::uint8_t>(relative), 0x80},
                payload});
}

Bytes simple(int trackNumber, std::int16_t relative, const Bytes& payload) {
    return el(0xA3, blockBody(trackNumber, relative, payload));
}

// Side data such as alpha cannot travel in a simple block, so the block is wrapped in a group with
// the additional bytes filed under `addId`.
Bytes group(int trackNumber, std::int16_t relative, const Bytes& payload, std::uint64_t addId,
            const Bytes& additional) {
    return el(0xA0, cat({el(0xA1, blockBody(trackNumber, relative, payload)),
                         el(0x75A1, el(0xA6, cat({uint(0xEE, addId), el(0xA5, additional)})))}));
}

Bytes file(const Bytes& segmentBody) { return cat({kHeader, el(0x18538067, segmentBody)}); }

std::vector<double> times(const WebM& w) {
    std::vector<double> out;
    for (const auto& f : w.frames()) out.push_back(f.time);
    return out;
}

TEST(WebMReader, ReadsTrackFramesTimesAndAlpha) {
    // The scale makes one tick a millisecond, so cluster time 2000 with offsets -40, 40 and 80
    // gives 1.96, 2.04 and 2.08 seconds. The audio track comes first and a second video track
    // last, so the reader must pick the first video entry, not the first entry.
    const Bytes data =
        file(cat({el(0x1549A966, uint(0x2AD7B1, 1000000)),
                  el(0x1654AE6B, cat({track(2, 2, "A_OPUS"), track(1, 1), track(3, 1, "V_VP8")})),
                  el(0x1F43B675, cat({uint(0xE7, 2000), simple(1, -40, {1, 2, 3}), simple(2, 0, {9}),
                                      group(1, 40, {4, 5}, 1, {6, 7}), simple(1, 80, {})}))}));
    const auto w = WebM::parse(data);
    ASSERT_TRUE(w.ok()) << toString(w.error());
    EXPECT_EQ(w->codec(), "V_VP9");
    EXPECT_EQ(w->width(), 512);
    EXPECT_EQ(w->height(), 384);
    ASSERT_EQ(w->frames().size(), 3u);  // the audio block is not the video track's
    EXPECT_DOUBLE_EQ(w->frames()[0].time, 1.96);
    EXPECT_EQ(w->frames()[0].data, (Bytes{1, 2, 3}));
    EXPECT_FALSE(w->frames()[0].alpha);
    EXPECT_DOUBLE_EQ(w->frames()[1].time, 2.04);
    EXPECT_EQ(w->frames()[1].data, (Bytes{4, 5}));
    EXPECT_EQ(w->frames()[1].alpha, (Bytes{6, 7}));
    // A block without payload still counts as a frame.
    EXPECT_TRUE(w->frames()[2].data.empty());
}

// A block's time uses the cluster time known when the block is read: offset 5 gives 0.005 before
// the timecode 100 and 0.105 after it. A new cluster starts again from zero, so offset 7 without a
// timecode is 0.007. With a scale of 500000, ten ticks are 0.005 seconds. A block shorter than its
// four-byte head is skipped without failing the file.
TEST(WebMReader, StructureCases) {
    const struct {
        const char* name;
        Bytes data;
        std::vector<double> times;
    } cases[] = {
        // No video track is known while the clusters are read, so every track's blocks count.
        {"tracks after clusters",
         file(cat(
             {el(0x1F43B675, cat({simple(1, 0, {1}), simple(2, 10, {2})})), el(0x1654AE6B, track(1, 1))})),
         {0.0, 0.01}},
        {"timecode after blocks",
         file(cat({el(0x1654AE6B, track(1, 1)),
                   el(0x1F43B675, cat({simple(1, 5, {1}), uint(0xE7, 100), simple(1, 5, {2})}))})),
         {0.005, 0.105}},
        {"cluster time resets",
         file(cat({el(0x1654AE6B, track(1, 1)), el(0x1F43B675, cat({uint(0xE7, 100), simple(1, 0, {1})})),
                   el(0x1F43B675, simple(1, 7, {2}))})),
         {0.1, 0.007}},
        {"timecode scale",
         file(cat({el(0x1549A966, uint(0x2AD7B1, 500000)), el(0x1654AE6B, track(1, 1)),
                   el(0x1F43B675, cat({uint(0xE7, 10), simple(1, 0, {1})}))})),
         {0.005}},
        // An unknown size runs to the end of the parent; the block after the parent still counts.
        {"unknown size",
         file(cat({el(0x1654AE6B, track(1, 1)), el(0x1F43B675, unknownSize(0x1F43B675, simple(1, 1, {1}))),
                   el(0x1F43B675, simple(1, 2, {2}))})),
         {0.001, 0.002}},
        {"unknown segment",
         cat({kHeader, unknownSize(0x18538067,
                                   cat({el(0x1654AE6B, track(1, 1)), el(0x1F43B675, simple(1, 3, {1}))}))}),
         {0.003}},
        {"block too short",
         file(cat(
             {el(0x1654AE6B, track(1, 1)), el(0x1F43B675, cat({el(0xA3, {0x81, 0}), simple(1, 4, {1})}))})),
         {0.004}},
    };
    for (const auto& c : cases) {
        const auto w = WebM::parse(c.data);
        ASSERT_TRUE(w.ok()) << c.name;
        // Compares doubles exactly, so changing the order of the reader's multiplications and
        // divisions may break this through rounding alone.
        EXPECT_EQ(times(*w), c.times) << c.name;
    }
}

// Additional data under id 2 leaves `alpha` unset but keeps the frame. Empty data under id 1 sets
// it to an empty value, so callers can tell "no alpha" from "alpha with no bytes".
TEST(WebMReader, AlphaOnlyFromAddIdOne) {
    const auto other =
        WebM::parse(file(cat({el(0x1654AE6B, track(1, 1)), el(0x1F43B675, group(1, 0, {1}, 2, {5}))})));
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->frames()[0].alpha);
    const auto empty =
        WebM::parse(file(cat({el(0x1654AE6B, track(1, 1)), el(0x1F43B675, group(1, 0, {1}, 1, {}))})));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->frames()[0].alpha, Bytes{});
}

// A missing header gives `notWebM`; a readable file that yields no video frame gives `noVideo`,
// even if it has a video track.
TEST(WebMReader, Failures) {
    Bytes deep = kHeader;
    // Each five-byte piece opens a segment of unknown size, which runs to the end of its parent.
    // The next piece therefore lands inside it, giving 100 levels from 500 bytes.
    for (int i = 0; i < 100; ++i) deep = cat({deep, {0x18, 0x53, 0x80, 0x67, 0xFF}});
    const struct {
        const char* name;
        Bytes data;
        WebM::Failure failure;
    } cases[] = {
        {"empty", {}, WebM::Failure::notWebM},
        {"plain JSON", {'{', '}'}, WebM::Failure::notWebM},
        {"header only", kHeader, WebM::Failure::noVideo},
        {"audio only", file(cat({el(0x1654AE6B, track(1, 2, "A_OPUS")), el(0x1F43B675, simple(1, 0, {1}))})),
         WebM::Failure::noVideo},
        {"track without frames", file(el(0x1654AE6B, track(1, 1))), WebM::Failure::noVideo},
        {"nested too deep", deep, WebM::Failure::tooDeep},
    };
    for (const auto& c : cases) {
        const auto w = WebM::parse(c.data);
        ASSERT_FALSE(w.ok()) << c.name;
        EXPECT_EQ(w.error(), c.failure) << c.name;
    }
}

// Real stickers nest a few levels; the bound must leave room for them with margin.
TEST(WebMReader, NestingBelowTheBoundIsRead) {
    Bytes inner = cat({el(0x1654AE6B, track(1, 1)), el(0x1F43B675, simple(1, 0, {1}))});
    // Root, the segments, then Tracks, TrackEntry and Video fill the bound exactly.
    for (int i = 0; i < WebM::kMaxDepth - 4; ++i) inner = el(0x18538067, inner);
    const auto w = WebM::parse(cat({kHeader, inner}));
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w->frames().size(), 1u);
}

TEST(WebMReader, TruncationKeepsEarlierFrames) {
    const Bytes data =
        file(cat({el(0x1654AE6B, track(1, 1)), el(0x1F43B675, cat({simple(1, 0, {1, 1}), simple(1, 1, {2, 2}),
                                                                   simple(1, 2, {3, 3, 3, 3, 3, 3})}))}));
    // Cut inside the last block's size field: the first two blocks remain.
    const Bytes cut(data.begin(), data.end() - 12);
    // The last block takes 19 bytes: 1 for the id, 8 for the size, 4 for the head and 6 for data.
    // Dropping 12 leaves the id and six size bytes. The segment and cluster now also claim more
    // than is there, which must not cost the first two frames.
    const auto w = WebM::parse(cut);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(times(*w), (std::vector<double>{0.0, 0.001}));
    // A size far past the end is cut to what is there.
    Bytes huge = file(cat({el(0x1654AE6B, track(1, 1))}));
    // The claimed size is 2^55 - 16 bytes. This cluster follows the closed segment instead of
    // lying inside it, and its block is still read.
    huge = cat(
        {huge, {0x1F, 0x43, 0xB6, 0x75, 0x01, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}, simple(1, 5, {1})});
    const auto h = WebM::parse(huge);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(times(*h), (std::vector<double>{0.005}));
}

// A download cut short must not pass for a whole sticker; whole files of either Segment form do.
TEST(WebMReader, WholeOnlyWhenEveryToldSizeIsThere) {
    const Bytes tracks = el(0x1654AE6B, track(1, 1));
    const Bytes known =
        file(cat({tracks, el(0x1F43B675, cat({simple(1, 0, {1}), simple(1, 1, {2, 2, 2})}))}));
    // Neither the segment nor the cluster tells its size here, so a cut can show only in the
    // blocks.
    const Bytes live =
        cat({kHeader,
             unknownSize(
                 0x18538067,
                 cat({tracks, unknownSize(0x1F43B675, cat({simple(1, 0, {1}), simple(1, 1, {2, 2, 2})}))}))});
    const auto cut = [](const Bytes& b, std::size_t less) { return Bytes(b.begin(), b.end() - less); };
    // The last block is 16 bytes long, so cutting 1 loses frame data and cutting 12 leaves the id
    // and three size bytes. Complete sizes are not enough: a bare header, or a live segment with
    // tracks but no frame, is not whole. Stray bytes after a complete segment do no harm.
    const struct {
        const char* name;
        Bytes data;
        bool whole;
    } cases[] = {
        {"known segment", known, true},
        {"bytes after a whole segment", cat({known, {0x00, 0x00}}), true},
        {"unknown segment and cluster", live, true},
        {"known segment cut in a block", cut(known, 1), false},
        {"header cut", cut(kHeader, 1), false},
        {"header only", kHeader, false},
        {"unknown segment cut in a block", cut(live, 1), false},
        {"unknown segment cut in a size", cut(live, 12), false},
        {"unknown segment cut before any frame", cat({kHeader, unknownSize(0x18538067, tracks)}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(WebM::isWhole(c.data), c.whole) << c.name;
}

}  // namespace
}  // namespace orvane
