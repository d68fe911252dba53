/*
 * Checks how sticker files become lists of premultiplied frames, for gzipped Lottie animations and
 * for VP9 video in WebM. Lottie inputs are built in memory: JSON strings go through `gzip` into
 * `gunzip` or `lottieClip`. Video inputs are written by one ffmpeg run into a directory that the
 * `VideoStickers` tests share, so ffmpeg has to be on the PATH, and tests that alter a video work
 * on a copy. Results are judged by frame count, rate and single pixels read with `framePixel`. The
 * later tests turn to refusals, calls from several threads and randomly damaged bytes.
 */
#include "app/collage/sticker_frames.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <random>
#include <thread>

#include "app/collage/vp9_decoder.h"
#include "app/collage/webm_reader.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Channels are ints rather than bytes, so that a failed expectation prints numbers instead of
// characters and sums such as `clear.a + 1` can't wrap.
struct Px {
    int b, g, r, a;
};

// Reads the four bytes of a 32-bit pixel in memory order, which is blue, green, red, alpha for
// ARGB32 on a little-endian machine. Colours come back still multiplied by alpha. Neither
// coordinate is checked, so both must lie inside the image.
Px framePixel(const QImage& image, int x, int y) {
    const std::uint8_t* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// A 64 × 64 animation of 1 s at 30 frames a second: an opaque red 16 × 16 square on
// transparency whose centre moves from (16, 32) to (48, 32).
const std::string kLottie = R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":64,"h":64,"layers":[
 {"ty":4,"ind":1,"ip":0,"op":30,"st":0,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},
  "p":{"a":1,"k":[{"t":0,"s":[16,32,0],"e":[48,32,0],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},
                  {"t":30,"s":[48,32,0]}]},
  "a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
  "shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[16,16]},"r":{"a":0,"k":0}},
            {"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}}]}]})";

// One gzip member around a raw DEFLATE stream; `header` goes after the fixed ten bytes.
Bytes gzip(const std::string& text, std::uint8_t flags = 0, const Bytes& header = {}) {
    // Room for the worst case up front, because `deflate` is called just once and has to finish in
    // that call.
    Bytes raw(compressBound(text.size()) + 64);
    z_stream z{};
    // Negative window bits give a bare DEFLATE stream with no zlib wrapper. The gzip framing is
    // written by hand below, which lets a test choose the flags and optional header fields.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    deflate(&z, Z_FINISH);
    raw.resize(z.total_out);
    deflateEnd(&z);
    Bytes out;
    out.reserve(10 + header.size() + raw.size() + 8);
    // The fixed header: two magic bytes, method 8 for DEFLATE, the flags, four bytes of time,
    // extra flags and the system. `int{flags}` keeps the list to one element type; a mix of int
    // and uint8_t would not deduce.
    for (const std::uint8_t b : {0x1F, 0x8B, 0x08, int{flags}, 0, 0, 0, 0, 0, 3}) out.push_back(b);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), raw.begin(), raw.end());
    // The checksum covers the uncompressed text, as the gzip trailer requires.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    // The trailer is eight bytes, checksum then uncompressed size, each with its low byte first.
    // For the seven characters of {"a":1} the size is stored as 07 00 00 00. The framing test
    // relies on the size being the last four bytes.
    for (auto v : {static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(text.size())})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// A file that can't be opened reads as empty, the same as an empty file, so a caller that needs
// content has to check for it.
Bytes readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

// A failed ASSERT returns from this helper only, and the calling test goes on. The file is flushed
// and closed when `f` goes out of scope, so callers can read it back at once.
void writeAll(const QString& path, const Bytes& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// Video stickers made by ffmpeg once for the suite, in one run: starting ffmpeg costs more than
// encoding these few small frames.
class VideoStickers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        // 10 frames at 10 a second: a blue 16 × 32 box on transparency, left for the first half
        // second and right for the second.
        const QString boxes =
            "color=c=red@0.0:s=64x64:d=1:r=10,format=yuva420p,"
            "drawbox=x=8:y=16:w=16:h=32:color=blue@1.0:t=fill:replace=1:enable='lt(t,0.5)',"
            "drawbox=x=40:y=16:w=16:h=32:color=blue@1.0:t=fill:replace=1:enable='gte(t,0.5)'";
        // The last two videos straddle the width bound: 4096 is expected to pass and 4104 to be
        // refused. At 0.1 s and 10 frames a second each holds a single frame, which keeps such
        // wide pictures cheap.
        const struct {
            QString name, source, format;
        } videos[] = {{"alpha.webm", boxes, "yuva420p"},
                      {"opaque.webm", "color=c=green:s=32x32:d=0.5:r=10", "yuv420p"},
                      {"widest.webm", "color=c=green:s=4096x16:d=0.1:r=10", "yuv420p"},
                      {"too-wide.webm", "color=c=green:s=4104x16:d=0.1:r=10", "yuv420p"}};
        QStringList arguments = {"-v", "error", "-y"};
        // All inputs come before the first output, since ffmpeg applies options to the next file
        // named on its command line.
        for (const auto& v : videos) arguments += {"-f", "lavfi", "-i", v.source};
        int input = 0;
        // Output n is mapped to input n. Without `-map` ffmpeg would choose one stream by its own
        // rule, the largest picture, for every output.
        for (const auto& v : videos)
            arguments += {"-map",   QString::number(input++), "-c:v", "libvpx-vp9",         "-pix_fmt",
                          v.format, "-auto-alt-ref",          "0",    dir->filePath(v.name)};
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", arguments);
        ffmpeg.waitForFinished(60000);
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    }
    // Deleting the `QTemporaryDir` also removes the videos from disk.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static QString path(const QString& name) { return dir->filePath(name); }
    // Set from suite setup to suite teardown; `path` dereferences it, so it can be used only
    // between the two.
    static inline QTemporaryDir* dir = nullptr;
};

// The expected step is the duration divided by the count before the limit applies. 0.98 s at 15 a
// second is 14.7, so 15 frames of 0.98 / 15 s. 3 s gives 45 frames of 1/15 s, and the limit of 40
// drops the tail without stretching the step.
TEST(StickerPlan, CountAndStep) {
    const struct {
        double duration, rate;
        int limit, count;
        double step;
    } cases[] = {
        {3.0, 15, 40, 40, 1.0 / 15},  // covers the first 2.67 s
        {0.98, 15, 90, 15, 0.98 / 15}, {1.0 / 30, 15, 90, 1, 1.0 / 30},
        {2.0, 1, 1, 1, 1.0},           {2.0, 15, 0, 1, 1.0 / 15},  // a limit below 1 still gives a frame
    };
    for (const auto& c : cases) {
        const auto p = StickerFrames::plan(c.duration, c.rate, c.limit);
        EXPECT_EQ(p.count, c.count) << c.duration << " " << c.rate;
        EXPECT_DOUBLE_EQ(p.step, c.step) << c.duration << " " << c.rate;
    }
}

TEST(StickerGunzip, Framing) {
    const std::string text = "{\"a\":1}";
    const Bytes plain(text.begin(), text.end());
    auto withSize = [&](std::uint32_t size) {
        Bytes b = gzip(text);
        // Overwrites just the size field. The stream and its checksum stay right, so the declared
        // size is the one thing wrong with the member.
        for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        return b;
    };
    Bytes noEnd = gzip(text);
    // Takes the two bytes just before the eight-byte trailer, so checksum and size are still in
    // place and only the stream is broken.
    noEnd.erase(noEnd.end() - 10, noEnd.end() - 8);  // the stream stops short of its end
    // The optional fields are laid out by hand. Name plus header CRC is "s.json", a zero, then two
    // arbitrary bytes; the case must pass, so that CRC is to be skipped, not verified. The extra
    // field is a two-byte length of 2, low byte first, then its two bytes, followed by the comment
    // "c" and its zero.
    const struct {
        const char* name;
        Bytes data;
        bool ok;
    } cases[] = {
        {"plain", gzip(text), true},
        {"name and header CRC", gzip(text, 0x08 | 0x02, {'s', '.', 'j', 's', 'o', 'n', 0, 0xAB, 0xCD}), true},
        {"extra and comment", gzip(text, 0x04 | 0x10, {2, 0, 7, 7, 'c', 0}), true},
        {"plain JSON", Bytes(plain.begin(), plain.end()), false},
        {"size 0", withSize(0), false},
        {"size 64 MiB", withSize(64u << 20), false},
        {"size off by one", withSize(static_cast<std::uint32_t>(text.size() + 1)), false},
        {"stream without its end", noEnd, false},
        // No zero byte anywhere: the name scan must stop at the trailer, not run off the end.
        {"name without its end",
         {0x1F, 0x8B, 0x08, 0x08, 1,   1,   1, 1, 1, 3, 'x', 'x', 'x', 'x',
          'x',  'x',  'x',  'x',  'x', 'x', 1, 2, 3, 4, 1,   1,   1,   1},
         false},
        {"not DEFLATE",
         [&] {
             Bytes b = gzip(text);
             // Byte 2 is the compression method, and gzip knows only 8.
             b[2] = 7;
             return b;
         }(),
         false},
    };
    for (const auto& c : cases) {
        const auto out = StickerFrames::gunzip(c.data);
        EXPECT_EQ(out.has_value(), c.ok) << c.name;
        // EXPECT doesn't stop the test, so the result is dereferenced only when there is one.
        if (out && c.ok) {
            EXPECT_EQ(*out, plain) << c.name;
        }
    }
}

// A 64-point animation of one second whose one shape layer holds `shapes` (JSON items).
std::string lottieWith(const std::string& shapes, const std::string& extra = "") {
    // `extra` lands between the height and the layers, so it must be empty or start with its own
    // comma, as the `assets` strings do.
    return R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":64,"h":64)" + extra +
           R"(,"layers":[{"ty":4,"ind":1,"ip":0,"op":30,"st":0,"ks":{},"shapes":[)" + shapes + "]}]}";
}

// The same whose layer shows the precomposition `id` of `assets`.
std::string precomposed(const std::string& id, const std::string& assets) {
    std::string json = lottieWith("", assets);
    // Searches from the end because `assets` comes earlier in the text and may hold shape layers
    // of its own. The last match is the outer layer, and 7 is the length of the text replaced.
    json.replace(json.rfind(R"("ty":4,)"), 7, R"("ty":0,"refId":")" + id + R"(",)");
    return json;
}

// The same 100 000 points wide.
std::string widened(std::string json) {
    // The first match is the canvas width, which stands ahead of the assets and layers; 6 is the
    // length of the text replaced.
    json.replace(json.find(R"("w":64)"), 6, R"("w":100000)");
    return json;
}

// `copies` is a whole JSON property, fixed or with keyframes. The repeater acts on the items
// listed before it in the same list, so callers append it after the shapes.
std::string repeater(const std::string& copies) {
    return R"({"ty":"rp","c":)" + copies + R"(,"o":{"a":0,"k":0},"tr":{"ty":"tr","p":{"a":0,"k":[4,0]}}})";
}

// Two list items without brackets or a trailing comma: a rectangle and its fill. Each counts as a
// shape in the totals expected below.
const std::string kSquare = R"({"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[4,4]},"r":{"a":0,"k":0}},)"
                            R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}})";

// The reader builds every copy a file asks for before it draws one, so an animation that asks
// for too much is refused before it reaches the reader, and says why.
TEST(StickerLottie, WorkPastTheBoundsIsRefusedBeforeDrawing) {
    std::string deep = kSquare;
    // Seventy groups, one inside the other, against a bound of 64.
    for (int i = 0; i < 70; ++i) deep = R"({"ty":"gr","it":[)" + deep + "]}";
    // Precompositions each using the next twice: 2^40 uses of the last.
    std::string assets = R"(,"assets":[)";
    // Forty levels stay under the nesting bound, so the reason expected here is the number of
    // shapes, not the depth.
    for (int i = 0; i < 40; ++i)
        assets += (i ? "," : "") + std::string(R"({"id":"p)") + std::to_string(i) + R"(","layers":[)" +
                  R"({"ty":0,"refId":"p)" + std::to_string(i + 1) + R"("},{"ty":0,"refId":"p)" +
                  std::to_string(i + 1) + R"("}]})";
    // The chain ends in real shapes; with nothing drawable at the bottom there would be nothing to
    // multiply.
    assets += R"(,{"id":"p40","layers":[{"ty":4,"shapes":[)" + kSquare + "]}]}]";
    // The totals are items times copies, plus one for the repeater: 2 × 100000000 + 1 = 200000001.
    // Nested, 2 × 200 + 1 = 401 inside gives 401 × 200 + 1 = 80201. With keyframes the largest
    // value counts. 2000 copies make 4001 shapes, under 10000 for a frame, but 90 frames make
    // 360090, over 300000; the same file passes when one frame is asked for.
    const struct {
        const char* what;
        std::string json;
        double rate;
        int limit;
        const char* refused;  // the start of the reason; none: drawn
    } cases[] = {
        {"a few copies", lottieWith(kSquare + "," + repeater(R"({"a":0,"k":50})")), 30, 90, nullptr},
        {"a hundred million copies", lottieWith(kSquare + "," + repeater(R"({"a":0,"k":100000000})")), 30, 90,
         "200000001 shapes a frame, over 10000"},
        {"copies that grow to many",
         lottieWith(kSquare + "," + repeater(R"({"a":1,"k":[{"t":0,"s":[1],"e":[1e9]},{"t":30,"s":[1e9]}]})")), 30,
         90, "2000000001 shapes a frame"},
        {"copies of copies", lottieWith(R"({"ty":"gr","it":[)" + kSquare + "," + repeater(R"({"a":0,"k":200})") +
                                        "]}," + repeater(R"({"a":0,"k":200})")),
         30, 90, "80201 shapes a frame"},
        {"many shapes over many frames", lottieWith(kSquare + "," + repeater(R"({"a":0,"k":2000})")), 90, 90,
         "4001 shapes in each of 90 frames, over 300000"},
        {"the same shapes in one frame", lottieWith(kSquare + "," + repeater(R"({"a":0,"k":2000})")), 1, 1,
         nullptr},
        {"nesting", lottieWith(deep), 30, 90, "nested deeper than 64"},
        {"precompositions of precompositions", precomposed("p0", assets), 30, 90, "shapes a frame, over 10000"},
        {"a precomposition that holds itself",
         precomposed("a", R"(,"assets":[{"id":"a","layers":[{"ty":0,"refId":"a"}]}])"), 30, 90,
         "a precomposition that holds itself"},
        {"a vast canvas", widened(lottieWith(kSquare)), 30, 90,
         "a canvas of 100000 × 64 points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string refused;
        const auto clip = StickerFrames::lottieClip(gzip(c.json), c.rate, c.limit, &refused);
        if (c.refused) {
            EXPECT_FALSE(clip);
            // The text may sit anywhere in the reason. The precomposition case needs this, as its
            // expected text follows a number that the table doesn't spell out.
            EXPECT_NE(refused.find(c.refused), std::string::npos) << refused;
        } else {
            EXPECT_TRUE(clip);
            EXPECT_EQ(refused, "");
        }
    }
}

TEST(StickerLottie, FramesFollowTheMovingSquare) {
    const auto clip = StickerFrames::lottieClip(gzip(kLottie), 30, 100);
    ASSERT_TRUE(clip);
    // One second at 30 a second gives 30 frames, so the limit of 100 plays no part.
    ASSERT_EQ(clip->frames.size(), 30u);
    EXPECT_DOUBLE_EQ(clip->rate, 30);
    const QImage& first = clip->frames.front();
    const QImage& last = clip->frames.back();
    ASSERT_EQ(first.size(), QSize(256, 256));
    EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
    // The 64-point animation is drawn four times larger: the square starts over x 32…96.
    const Px inside = framePixel(first, 64, 128);
    EXPECT_EQ(inside.a, 255);
    EXPECT_GT(inside.r, 250);
    EXPECT_LT(inside.b, 5);
    // These two points lie right of the square and above it; drawn, it spans y 96 to 160.
    EXPECT_EQ(framePixel(first, 200, 128).a, 0);
    EXPECT_EQ(framePixel(first, 64, 20).a, 0);
    // The last frame is number 29 of 30, not the end of the path. The centre is at 16 + 32 × 29 /
    // 30 ≈ 46.9 points, or about 188 pixels, so the square covers roughly 156 to 220: x = 200 is
    // inside and x = 64 has been left behind.
    EXPECT_EQ(framePixel(last, 64, 128).a, 0);
    EXPECT_EQ(framePixel(last, 200, 128).a, 255);

    const auto one = StickerFrames::lottieClip(gzip(kLottie), 1, 1);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->frames.size(), 1u);
    EXPECT_EQ(framePixel(one->frames[0], 64, 128).a, 255);
    // Sound gzip around JSON that is no animation, then a sound animation without gzip: both are
    // refused.
    EXPECT_FALSE(StickerFrames::lottieClip(gzip("{\"not\":\"an animation\"}"), 15, 10));
    EXPECT_FALSE(StickerFrames::lottieClip(Bytes(kLottie.begin(), kLottie.end()), 15, 10));
}

TEST_F(VideoStickers, AlphaVideoKeepsItsTransparency) {
    const auto clip = StickerFrames::clip(path("alpha.webm"), 10, 100);
    ASSERT_TRUE(clip);
    // Last frame at 0.9 s, so 0.93 s: nine frames at 10 a second.
    ASSERT_EQ(clip->frames.size(), 9u);
    EXPECT_DOUBLE_EQ(clip->rate, 10);
    const QImage& first = clip->frames.front();
    const QImage& late = clip->frames.back();
    ASSERT_EQ(first.size(), QSize(64, 64));
    EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
    // The centre of the left box, which spans x 8 to 24 and y 16 to 48. The limits are loose
    // because the video is lossy and its colours are converted from YUV.
    const Px box = framePixel(first, 16, 32);
    EXPECT_GE(box.a, 250);
    EXPECT_GT(box.b, 200);
    EXPECT_LT(box.r, 40);
    // The centre of the box that has yet to appear, a corner, and a point below the left box. The
    // background is red at alpha 0, so colour that was not multiplied by alpha would show up here
    // as strong red.
    for (const auto& [x, y] : {std::pair{48, 32}, {2, 2}, {16, 60}}) {
        const Px clear = framePixel(first, x, y);
        EXPECT_LE(clear.a, 5) << x << "," << y;
        // Premultiplied: no colour brighter than its alpha.
        EXPECT_LE(clear.r, clear.a + 1) << x << "," << y;
    }
    EXPECT_LE(framePixel(late, 16, 32).a, 5);
    EXPECT_GE(framePixel(late, 48, 32).a, 250);

    const auto one = StickerFrames::clip(path("alpha.webm"), 1, 1);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->frames.size(), 1u);
    EXPECT_GE(framePixel(one->frames[0], 16, 32).a, 250);
    // A rate above the video's own serves each frame once.
    const auto fast = StickerFrames::clip(path("alpha.webm"), 30, 100);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->frames.size(), 10u);
    EXPECT_DOUBLE_EQ(fast->rate, 30);
}

TEST_F(VideoStickers, VideoWithoutAlphaIsOpaque) {
    const auto clip = StickerFrames::clip(path("opaque.webm"), 15, 90);
    ASSERT_TRUE(clip);
    ASSERT_FALSE(clip->frames.empty());
    const Px p = framePixel(clip->frames[0], 10, 10);
    EXPECT_EQ(p.a, 255);
    // ffmpeg's "green" is half intensity, 128 of 255, hence the low threshold.
    EXPECT_GT(p.g, 100);
    EXPECT_LT(p.r, 40);
}

TEST_F(VideoStickers, FramesWiderThanTheBoundAreRefused) {
    const auto widest = StickerFrames::clip(path("widest.webm"), 15, 1);
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->frames[0].width(), 4096);
    EXPECT_FALSE(StickerFrames::clip(path("too-wide.webm"), 15, 1));
    // Before decoding, too: the decoder never sees the frame.
    const auto file = WebM::parse(readAll(path("too-wide.webm")));
    // The container itself parses, so the refusal doesn't come from the WebM reader. The decoder
    // is then handed the frame directly and must turn it down by itself.
    ASSERT_TRUE(file.ok());
    auto decoder = VP9Decoder::create();
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->decode(file->frames()[0].data), nullptr);
}

// The extension alone picks the reader, whatever its case, and the content must then match. Sound
// WebM bytes are refused as .mkv or .tgs, and a gzipped animation is refused as .webm.
TEST_F(VideoStickers, FileKindComesFromTheExtension) {
    const QTemporaryDir local;
    const Bytes webm = readAll(path("opaque.webm"));
    const Bytes tgs = gzip(kLottie);
    writeAll(local.filePath("A.WEBM"), webm);
    writeAll(local.filePath("B.Tgs"), tgs);
    writeAll(local.filePath("c.mkv"), webm);
    writeAll(local.filePath("d.tgs"), webm);
    writeAll(local.filePath("e.webm"), tgs);
    EXPECT_TRUE(StickerFrames::clip(local.filePath("A.WEBM"), 15, 2));
    EXPECT_TRUE(StickerFrames::clip(local.filePath("B.Tgs"), 15, 2));
    EXPECT_FALSE(StickerFrames::clip(local.filePath("c.mkv"), 15, 2));
    EXPECT_FALSE(StickerFrames::clip(local.filePath("d.tgs"), 15, 2));
    EXPECT_FALSE(StickerFrames::clip(local.filePath("e.webm"), 15, 2));
    EXPECT_FALSE(StickerFrames::clip(local.filePath("missing.webm"), 15, 2));
    // The same file gave a clip above, so it is the rate of 0 that is refused.
    EXPECT_FALSE(StickerFrames::clip(local.filePath("A.WEBM"), 0, 2));
    // A FIFO under a sticker's name is never opened: that would wait for a writer.
    EXPECT_FALSE(orvane::testing::waitedOnFifo(local.filePath("f.webm").toStdString(), [&] {
        EXPECT_FALSE(StickerFrames::clip(local.filePath("f.webm"), 15, 2));
    }));
}

// The loader's queue and the sticker picker may decode at the same time.
TEST_F(VideoStickers, ConcurrentCallsGiveTheSameFrames) {
    const Bytes tgs = gzip(kLottie);
    const auto lottie = StickerFrames::lottieClip(tgs, 15, 8);
    const auto video = StickerFrames::clip(path("alpha.webm"), 15, 8);
    // The reference clips are made before any thread starts and must exist, because the threads
    // dereference them without checking.
    ASSERT_TRUE(lottie && video);
    std::vector<std::thread> threads;
    std::atomic<int> same{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                const auto l = StickerFrames::lottieClip(tgs, 15, 8);
                const auto v = StickerFrames::clip(path("alpha.webm"), 15, 8);
                // Adds 1 only if both clips exist and every frame has equal pixels. Four threads
                // of three rounds make the 12 expected at the end.
                same += l && v && l->frames == lottie->frames && v->frames == video->frames;
            }
        });
    // Joined before the count is read and before the locals captured by reference go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(same, 12);
}

// A valid sticker padded past the cap: read whole, it would still give its frames.
TEST_F(VideoStickers, FilesPastTheCapAreNotRead) {
    const QTemporaryDir local;
    const QString padded = local.filePath("padded.webm");
    writeAll(padded, readAll(path("opaque.webm")));
    // The copy is accepted at its true size, so the refusal after padding can only come from the
    // added length.
    EXPECT_TRUE(StickerFrames::clip(padded, 15, 1));
    {
        QFile f(padded);
        // One byte over the cap is the smallest size that must be refused. The enclosing block
        // closes the file before it is read again.
        ASSERT_TRUE(f.resize(StickerFrames::kMaxFileBytes + 1));
    }
    EXPECT_FALSE(StickerFrames::clip(padded, 15, 1));
}

// Damaged files of every kind give a result or nothing, never a crash or a hang.
Bytes mutate(const Bytes& original, std::mt19937& rng) {
    Bytes b = original;
    // Draws an index from 0 to n - 1. n must not be 0, as n - 1 would wrap to a huge range, so
    // `original` must not be empty.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    switch (pick(5)) {
        case 0:  // a few bytes changed
            for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i)
                b[pick(b.size())] = static_cast<std::uint8_t>(rng());
            break;
        case 1:  // cut short
            // The new length runs from 0 to one less than the old, so the result may be empty.
            b.resize(pick(b.size()));
            break;
        case 2:  // a stretch repeated in place, as a broken copy would
        {
            // The stretch is 1 to 64 bytes and never passes the end: in 100 bytes with `from` at
            // 90, n is 1 to 10.
            const std::size_t from = pick(b.size()), n = 1 + pick(std::min<std::size_t>(64, b.size() - from));
            // Copied out first, since a vector can't insert a range of its own elements into
            // itself.
            const Bytes chunk(b.begin() + from, b.begin() + from + n);
            b.insert(b.begin() + pick(b.size()), chunk.begin(), chunk.end());
            break;
        }
        case 3:  // size markers pushed to their extremes
            for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) b[pick(b.size())] = rng() % 2 ? 0xFF : 0x01;
            break;
        default:  // a stretch removed
        {
            const std::size_t from = pick(b.size());
            // The + 1 lets the draw reach the full stretch, and 0 is possible too, in which case
            // nothing is removed.
            b.erase(b.begin() + from,
                    b.begin() + from + pick(std::min<std::size_t>(32, b.size() - from) + 1));
            break;
        }
    }
    return b;
}

TEST_F(VideoStickers, MutatedInputsNeverCrash) {
    // A fixed seed repeats the same damage on every run with a given standard library. The
    // distributions may differ between libraries, so the counts below are loose lower bounds.
    std::mt19937 rng(20261214);
    const Bytes webm = readAll(path("alpha.webm"));
    ASSERT_FALSE(webm.empty());
    int parsed = 0, decoded = 0;
    for (int i = 0; i < 3000; ++i) {
        const Bytes b = mutate(webm, rng);
        parsed += WebM::parse(b).ok();
        // Works on bytes in memory, with no file written per round, and asks for at most three
        // frames to keep 3000 rounds quick.
        decoded += StickerFrames::webmClip(b, 15, 3).has_value();
    }
    // Most damage is survivable, so the decoder and converter were exercised, not just refused.
    EXPECT_GT(parsed, 1000);
    EXPECT_GT(decoded, 500);

    const Bytes tgs = gzip(kLottie);
    int unzipped = 0;
    for (int i = 0; i < 3000; ++i) {
        const Bytes b = mutate(tgs, rng);
        unzipped += StickerFrames::gunzip(b).has_value();
        (void)StickerFrames::lottieClip(b, 15, 1);
    }
    EXPECT_GT(unzipped, 10);
    // Damaged JSON inside sound gzip framing reaches the animation parser.
    for (int i = 0; i < 500; ++i) {
        const Bytes json = mutate(Bytes(kLottie.begin(), kLottie.end()), rng);
        // A cut can leave no JSON at all. Its gzip size would be 0, which `gunzip` refuses, so the
        // round would never reach the animation parser.
        if (json.empty()) continue;
        (void)StickerFrames::lottieClip(gzip(std::string(json.begin(), json.end())), 15, 1);
    }
}

}  // namespace
}  // namespace orvane
