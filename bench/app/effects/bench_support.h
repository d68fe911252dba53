#pragma once

#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>

#include "../sources/gui_application.h"
#include "app/effects/effect_engine.h"
#include "app/sources/test_pattern_source.h"

namespace orvane::bench {

// The engine of the benchmark program, its context current on the calling thread; null when
// this machine has no OpenGL 4.3.
inline EffectEngine* engine() {
    static const std::shared_ptr<EffectEngine> e = [] {
        ensureGuiApplication();
        std::string reason;
        auto made = EffectEngine::make(EffectSettings(), reason);
        if (made) made->makeCurrent();
        return made;
    }();
    return e.get();
}

// The test picture at any size: drawn at the size it is made for, then scaled with area
// averaging. Empty when it could not be drawn, so a benchmark never times a blank frame.
inline const Frame& picture(int width, int height) {
    static std::map<std::pair<int, int>, Frame> pictures;
    Frame& f = pictures[{width, height}];
    if (f) return f;
    ensureGuiApplication();
    const auto full = PixelBuffer::create(1920, 1080);
    if (!full || !TestPatternSource::draw(*full, 120, false)) return f;
    auto sized = PixelBuffer::create(width, height);
    if (!sized) return f;
    const cv::Mat from(full->height(), full->width(), CV_8UC4, full->data(), full->bytesPerRow());
    cv::Mat to(height, width, CV_8UC4, sized->data(), sized->bytesPerRow());
    if (width == full->width() && height == full->height())
        from.copyTo(to);
    else
        cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
    f = Frame(std::move(sized));
    return f;
}

}  // namespace orvane::bench
