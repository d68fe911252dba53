/*
 * Checks camera pictures and camera devices without needing a camera. Pictures are built in memory
 * as YUYV bytes or as a JPEG, go through the decoder, and are read back as BGRA pixels at points
 * away from colour edges. The V4L2 layer is checked through its functions for choosing identifiers
 * and sizes, which work on plain values, and by opening paths that are no cameras.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "platform/camera/camera_device_decoder.h"
#include "platform/camera/camera_device_v4l2.h"

namespace orvane {
namespace {

// The fields follow the byte order of a pixel in memory, so expected colours are written blue
// first: red is {0, 0, 255, 255}.
struct Bgra {
    int b, g, r, a;
};

Bgra pixel(const PixelBuffer& buffer, int x, int y) {
    // Goes through row() because the rows of a buffer may be further apart than 4 × width bytes.
    const std::uint8_t* p = buffer.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(const Bgra& got, const Bgra& want, int tolerance, const char* where) {
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    // Opacity is exact, whatever tolerance the colours get.
    EXPECT_EQ(got.a, 255) << where;
}

// YUYV rows of pixel pairs, each pair one (Y, U, V) colour, rows `stride` bytes apart.
std::vector<std::uint8_t> yuyv(const std::vector<std::array<int, 3>>& pairs, int height, int stride) {
    // The stride has to be at least 4 bytes per pair, or the last row would be written past the
    // end. Bytes beyond the pairs stay 0 as padding.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * stride + 4 * i;
            const auto [luma, u, v] = pairs[i];
            // Four bytes describe two pixels, with a luma each and one shared U and V. Equal lumas
            // make the pair one flat colour.
            p[0] = static_cast<std::uint8_t>(luma);
            p[1] = static_cast<std::uint8_t>(u);
            p[2] = static_cast<std::uint8_t>(luma);
            p[3] = static_cast<std::uint8_t>(v);
        }
    }
    return bytes;
}

TEST(CameraDeviceDecoder, YuyvBecomesOpaqueBgraHonouringStrideAndMirroring) {
    // White, black and red (BT.601, limited range) pairs; rows padded to 16 bytes.
    const std::vector<std::array<int, 3>> pairs = {{235, 128, 128}, {16, 128, 128}, {81, 90, 240}};
    // Three pairs fill 12 of the 16 bytes in a row. A decoder that took rows as packed would start
    // row 1 in the padding, so both rows are checked.
    const int width = 6, height = 2, stride = 16;
    const std::vector<std::uint8_t> bytes = yuyv(pairs, height, stride);
    const CameraPicture picture{{CameraPixelFormat::yuyv, width, height, stride}, bytes.data(), bytes.size()};

    CameraDeviceDecoder decoder;
    const PixelBufferRef plain = decoder.decode(picture, false);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->width(), width);
    ASSERT_EQ(plain->height(), height);
    for (int y = 0; y < height; ++y) {
        // Pairs cover x 0–1, 2–3 and 4–5. In limited range luma 235 is full white and 16 is black.
        // For red, 1.164 × (81 - 16) + 1.596 × (240 - 128) is about 254, and the wider tolerance
        // covers rounding.
        expectNear(pixel(*plain, 0, y), {255, 255, 255, 255}, 2, "white");
        expectNear(pixel(*plain, 3, y), {0, 0, 0, 255}, 2, "black");
        expectNear(pixel(*plain, 5, y), {0, 0, 255, 255}, 6, "red");
    }

    const PixelBufferRef mirrored = decoder.decode(picture, true);
    ASSERT_TRUE(mirrored);
    expectNear(pixel(*mirrored, 0, 1), {0, 0, 255, 255}, 6, "red now on the left");
    expectNear(pixel(*mirrored, 5, 1), {255, 255, 255, 255}, 2, "white now on the right");
    // The first picture is still held, so the second went into a buffer of its own.
    EXPECT_NE(plain.get(), mirrored.get());
}

TEST(CameraDeviceDecoder, ShortOrDamagedPicturesGiveNothing) {
    CameraDeviceDecoder decoder;
    const std::vector<std::uint8_t> bytes = yuyv({{128, 128, 128}, {128, 128, 128}}, 4, 8);
    // Three and a half rows of a four-row picture: a transfer cut short.
    CameraPicture shortPicture{{CameraPixelFormat::yuyv, 4, 4, 8}, bytes.data(), bytes.size() - 4};
    // Four rows of 8 bytes need 32 and 28 are given. The whole picture is refused instead of
    // returning the three complete rows.
    EXPECT_FALSE(decoder.decode(shortPicture, false));

    const std::vector<std::uint8_t> garbage(500, 0x5a);
    // Without a JPEG decoder the refusals below would say nothing about damaged data.
    ASSERT_TRUE(decoder.canDecodeJpeg());
    EXPECT_FALSE(
        decoder.decode({{CameraPixelFormat::mjpeg, 32, 16, 0}, garbage.data(), garbage.size()}, false));
    // The pointer is valid but the length is 0, as for an empty transfer.
    EXPECT_FALSE(decoder.decode({{CameraPixelFormat::mjpeg, 32, 16, 0}, garbage.data(), 0}, false));
}

TEST(CameraDeviceDecoder, JpegDecodesAtItsOwnSize) {
    // Left half red, right half blue, 8×8 blocks so the halves do not bleed much.
    cv::Mat image(16, 32, CV_8UC3, cv::Scalar(255, 0, 0));
    // OpenCV colours are blue first too, so this is red over the blue the image was filled with.
    image(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar(0, 0, 255));
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95}));

    CameraDeviceDecoder decoder;
    // The negotiated size says 64×32; the picture itself is 32×16 and wins.
    const PixelBufferRef frame =
        decoder.decode({{CameraPixelFormat::mjpeg, 64, 32, 0}, jpeg.data(), jpeg.size()}, false);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 32);
    EXPECT_EQ(frame->height(), 16);
    // Both points lie well away from the edge at x = 16. The tolerance of 30 allows for JPEG loss
    // and colour conversion.
    expectNear(pixel(*frame, 4, 8), {0, 0, 255, 255}, 30, "red");
    expectNear(pixel(*frame, 27, 8), {255, 0, 0, 255}, 30, "blue");

    const PixelBufferRef mirrored =
        decoder.decode({{CameraPixelFormat::mjpeg, 32, 16, 0}, jpeg.data(), jpeg.size()}, true);
    ASSERT_TRUE(mirrored);
    expectNear(pixel(*mirrored, 4, 8), {255, 0, 0, 255}, 30, "blue on the left");
}

TEST(V4l2CameraLayer, StableIdsPreferUniqueByIdLinks) {
    using C = V4l2CameraLayer::IdCandidates;
    // Each entry lists its candidates from most to least preferred: by-id link, by-path link, bus
    // name, device node. An empty string means there is no such candidate.
    const std::vector<C> nodes = {
        {"/dev/v4l/by-id/usb-Acme_Cam_123-video-index0",
         "/dev/v4l/by-path/pci-0:14.0-usb-0:1:1.0-video-index0", "v4l2:usb-0000:00:14.0-1#0", "/dev/video0"},
        // Two cameras of one model without serial numbers claim the same by-id link.
        {"/dev/v4l/by-id/usb-Twin_Cam-video-index0", "/dev/v4l/by-path/pci-0:14.0-usb-0:2:1.0-video-index0",
         "v4l2:usb-0000:00:14.0-2#0", "/dev/video2"},
        {"/dev/v4l/by-id/usb-Twin_Cam-video-index0", "/dev/v4l/by-path/pci-0:14.0-usb-0:3:1.0-video-index0",
         "v4l2:usb-0000:00:14.0-3#0", "/dev/video4"},
        {"", "", "v4l2:platform:vivid-000#0", "/dev/video6"},
        {"", "", "", "/dev/video8"},
    };
    // A by-id link claimed twice is dropped for both twins, not given to whichever is listed
    // first, so an identifier does not depend on the order of listing. The last two entries fall
    // through to their first candidate that is not empty.
    EXPECT_EQ(V4l2CameraLayer::stableIds(nodes),
              (std::vector<std::string>{"/dev/v4l/by-id/usb-Acme_Cam_123-video-index0",
                                        "/dev/v4l/by-path/pci-0:14.0-usb-0:2:1.0-video-index0",
                                        "/dev/v4l/by-path/pci-0:14.0-usb-0:3:1.0-video-index0",
                                        "v4l2:platform:vivid-000#0", "/dev/video8"}));
}

TEST(V4l2CameraLayer, SizeRangesOfferPresetSizesThatFitTheirSteps) {
    using Sizes = std::vector<std::pair<int, int>>;
    // A range is least, greatest and step, for the width and then for the height.
    V4l2CameraLayer::SizeRange continuous{16, 1920, 1, 16, 1080, 1};
    EXPECT_EQ(V4l2CameraLayer::sizesIn(continuous), (Sizes{{1920, 1080}, {1280, 720}, {640, 480}}));

    // 1080 is not a multiple of 16 lines above 0.
    V4l2CameraLayer::SizeRange stepped{0, 2048, 16, 0, 1536, 16};
    EXPECT_EQ(V4l2CameraLayer::sizesIn(stepped), (Sizes{{2048, 1536}, {1280, 720}, {640, 480}}));

    // Steps count from the least size: 320 is 160 + 20 × 8 and 240 is 120 + 15 × 8. The larger
    // sizes offered above exceed this range.
    V4l2CameraLayer::SizeRange small{160, 320, 8, 120, 240, 8};
    EXPECT_EQ(V4l2CameraLayer::sizesIn(small), (Sizes{{320, 240}}));
}

TEST(V4l2CameraLayer, OpeningWhatIsNoCameraFailsWithItsReason) {
    V4l2CameraLayer layer;
    auto missing = layer.open({"x", "Missing", "/dev/video-orvane-missing", false});
    ASSERT_FALSE(missing.ok());
    // A path that does not exist counts as a camera that has gone, and the message names the path.
    EXPECT_EQ(missing.error().kind, CameraDeviceErrorKind::gone);
    EXPECT_NE(missing.error().message.find("/dev/video-orvane-missing"), std::string::npos);

    // This path exists and can be opened but is no video device, so the kind of error has to
    // differ from the missing one.
    auto notVideo = layer.open({"x", "Null", "/dev/null", false});
    ASSERT_FALSE(notVideo.ok());
    EXPECT_EQ(notVideo.error().kind, CameraDeviceErrorKind::unsupported);

    // Listing and watching work (and find nothing to report) on a machine without cameras too.
    for (const CameraDeviceInfo& d : layer.devices()) EXPECT_FALSE(d.id.empty());
    EXPECT_TRUE(layer.watch([](const CameraHotplug&) {}));
}

}  // namespace
}  // namespace orvane
