#pragma once

#include <cstdint>
#include <random>

#include <opencv2/imgproc.hpp>

#include "platform/pixels/pixel_buffer.h"

namespace orvane::testing {

// A textured picture: gradients with noise, in which the face cascades find nothing.
inline PixelBufferRef texturedPicture(int width, int height, unsigned seed = 11) {
    auto pixels = PixelBuffer::create(width, height);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(0, 40);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels->row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x * 120 / width + noise(random));
            p[1] = static_cast<std::uint8_t>(y * 100 / height + noise(random));
            p[2] = static_cast<std::uint8_t>(60 + noise(random));
            p[3] = 255;
        }
    return pixels;
}

// A drawn face that the frontal-face cascades take for one, as no photographs ship with the
// project: dark hair round a light oval with brows, eyes, nose and mouth. `size` is the oval's
// width in pixels; the cascades' box round it comes out about 1.4 times as tall.
inline void paintFace(PixelBuffer& pixels, double centreX, double centreY, double size) {
    cv::Mat bgra(pixels.height(), pixels.width(), CV_8UC4, pixels.data(), pixels.bytesPerRow());
    const double u = size / 88;
    const auto at = [&](double x, double y) {
        return cv::Point(cvRound(centreX + x * u), cvRound(centreY + y * u));
    };
    const auto axes = [&](double w, double h) { return cv::Size(cvRound(w * u), cvRound(h * u)); };
    const auto fill = [&](cv::Point centre, cv::Size half, int gray) {
        cv::ellipse(bgra, centre, half, 0, 0, 360, cv::Scalar(gray, gray, gray, 255), cv::FILLED,
                    cv::LINE_AA);
    };
    fill(at(0, 5), axes(50, 65), 40);    // hair
    fill(at(0, 12), axes(44, 58), 185);  // skin
    fill(at(-20, -8), axes(14, 4), 70);  // brows
    fill(at(20, -8), axes(14, 4), 70);
    fill(at(-20, 5), axes(11, 6), 60);  // eyes
    fill(at(20, 5), axes(11, 6), 60);
    fill(at(0, 28), axes(7, 5), 130);  // nose
    fill(at(0, 48), axes(18, 5), 80);  // mouth
    // Soft edges, as a camera gives them.
    const cv::Rect head = cv::Rect(at(-52, -62), at(52, 72)) & cv::Rect(0, 0, bgra.cols, bgra.rows);
    if (!head.empty()) {
        cv::Mat region = bgra(head);
        cv::GaussianBlur(region, region, cv::Size(0, 0), 0.7);
    }
}

}  // namespace orvane::testing
