/*
 * Blurs premultiplied pictures with a Gaussian, split into a pass along rows and one along columns
 * over float data. For live frames, GlassBlur::blur() accepts a surface, marks the shared state
 * busy and hands the work to a serial queue, where the worker shrinks and blurs it. The result is
 * posted to the main queue, which clears the busy mark, stores the picture and calls the listener.
 * Still pictures take a direct path: blurred() scales them and runs gaussianBlur() in the calling
 * thread.
 */
#include "app/stage/glass_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "app/stage/stage_config.h"
#include "core/base/format.h"
#include "core/base/numeric.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {

namespace {

// Needs sigma above 0, since it divides by its square. The weights reach three sigmas each way,
// capped at 512: sigma 3 gives radius 9 and 19 weights.
std::vector<float> kernel(double sigma) {
    const int radius = std::clamp(saturatingCeil<int>(3 * sigma), 1, 512);
    std::vector<float> k(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        k[static_cast<std::size_t>(i + radius)] = static_cast<float>(v);
        sum += v;
    }
    // Cutting off the tails and sampling change the total, so the weights are scaled to add up to
    // 1; an even area then keeps its brightness.
    for (float& v : k) v = static_cast<float>(v / sum);
    return k;
}

// One pass along rows of `planes` interleaved channels (edges extended).
void blurRows(const float* in, float* out, int w, int h, int channels, const std::vector<float>& k) {
    // The kernel has an odd length, so halving it in integers gives the radius: 19 / 2 is 9.
    const int r = static_cast<int>(k.size() / 2);
    for (int y = 0; y < h; ++y) {
        // The cast comes first so that the product is worked out in size_t and large pictures do
        // not overflow int. `in` and `out` must be separate, because later pixels still read the
        // unblurred neighbours.
        const float* row = in + static_cast<std::size_t>(y) * w * channels;
        float* dst = out + static_cast<std::size_t>(y) * w * channels;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                float acc = 0;
                for (int i = -r; i <= r; ++i) {
                    // Positions past an edge repeat the edge pixel, so borders do not darken: at x
                    // = 0 the offsets from -r to 0 all read column 0.
                    const int xx = std::clamp(x + i, 0, w - 1);
                    acc += k[static_cast<std::size_t>(i + r)] * row[xx * channels + c];
                }
                dst[x * channels + c] = acc;
            }
        }
    }
}

// The vertical twin of blurRows(). It adds whole weighted source rows to the output row instead of
// finishing one pixel at a time, so memory is read in order.
void blurColumns(const float* in, float* out, int w, int h, int channels, const std::vector<float>& k) {
    const int r = static_cast<int>(k.size() / 2);
    const std::size_t stride = static_cast<std::size_t>(w) * channels;
    for (int y = 0; y < h; ++y) {
        float* dst = out + y * stride;
        // Sums are built up in place, and in blurPlanes() the output still holds the original
        // picture at this point.
        std::fill(dst, dst + stride, 0.0f);
        for (int i = -r; i <= r; ++i) {
            const int yy = std::clamp(y + i, 0, h - 1);
            const float f = k[static_cast<std::size_t>(i + r)];
            const float* src = in + yy * stride;
            for (std::size_t j = 0; j < stride; ++j) dst[j] += f * src[j];
        }
    }
}

void blurPlanes(std::vector<float>& data, int w, int h, int channels, double sigma) {
    // Written as a negated test so that NaN is turned away along with zero and negative values.
    if (!(sigma > 0) || w <= 0 || h <= 0) return;
    const auto k = kernel(sigma);
    // The row pass fills tmp and the column pass writes back into data. Two passes give the full
    // two-dimensional blur far more cheaply: for sigma 3, 38 samples a value instead of 361.
    std::vector<float> tmp(data.size());
    blurRows(data.data(), tmp.data(), w, h, channels, k);
    blurColumns(tmp.data(), data.data(), w, h, channels, k);
}

std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

void gaussianBlur(QImage& image, double sigma) {
    // A null picture or a sigma that is not positive leaves the image as it was, format included.
    if (image.isNull() || !(sigma > 0)) return;
    // Blurring must see premultiplied colour, or the hidden colour of transparent pixels would
    // bleed into their neighbours. It also ensures the four bytes a pixel that the loops below
    // count on.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    std::vector<float> data(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = image.constScanLine(y);
        float* dst = data.data() + static_cast<std::size_t>(y) * w * 4;
        for (int i = 0; i < w * 4; ++i) dst[i] = row[i];
    }
    blurPlanes(data, w, h, 4, sigma);
    for (int y = 0; y < h; ++y) {
        // The non-const scanLine() detaches the image first, so other QImage copies sharing its
        // data keep their pixels.
        std::uint8_t* row = image.scanLine(y);
        const float* src = data.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            // Keep colour within alpha, as premultiplied pixels must.
            const std::uint8_t a = toByte(src[x * 4 + 3]);
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = std::min(a, toByte(src[x * 4 + c]));
            row[x * 4 + 3] = a;
        }
    }
}

// ---------------------------------------------------------------------------------------

bool GlassBlur::enabled() { return StageConfig::current().glassBlur; }

// Absent, unreadable and NaN values give 10. Zero and negative numbers pass through on purpose, as
// blur() gives them a meaning of their own.
double GlassBlur::rateFrom(const char* value) {
    if (!value) return 10;
    auto d = parseDecimal(value);
    if (!d || std::isnan(*d)) return 10;
    return *d;
}

double GlassBlur::rate() { return StageConfig::current().glassBlurRate; }

// Held apart from GlassBlur so that a running job can keep it alive after the owner is gone. All
// but the worker is used on the main thread.
struct GlassBlur::State {
    bool busy = false;
    PixelBufferRef camera;
    std::function<void(const PixelBufferRef&)> onCamera;
    Worker worker;  // touched only on the queue
};

GlassBlur::GlassBlur() : GlassBlur(systemClock(), rate()) {}

GlassBlur::GlassBlur(const Clock& clock, double rate)
    : clock_(clock),
      rate_(rate),
      state_(std::make_shared<State>()),
      queue_(std::make_unique<SerialQueue>("orvane.glass-blur", SerialQueue::AtQuit::close)) {}

// The queue is stopped before any member is destroyed.
GlassBlur::~GlassBlur() { queue_->stop(SerialQueue::StopMode::drop); }

const PixelBufferRef& GlassBlur::camera() const { return state_->camera; }
void GlassBlur::setOnCamera(std::function<void(const PixelBufferRef&)> action) {
    state_->onCamera = std::move(action);
}
bool GlassBlur::hasOnCamera() const { return static_cast<bool>(state_->onCamera); }
bool GlassBlur::busy() const { return state_->busy; }

void GlassBlur::blur(const PixelBufferRef& surface) {
    // Frames that come too soon or during a blur are dropped, not stored. At rate 10 the interval
    // is 0.1 s, so a frame 0.05 s after the last accepted one is ignored. Rate -5 gives -0.2,
    // which any elapsed time exceeds.
    const double now = clock_.mediaTime();
    if (state_->busy) return;
    // A rate of zero never accepts; a negative one accepts whenever idle.
    const double interval = rate_ == 0 ? std::numeric_limits<double>::infinity() : 1 / rate_;
    // A hair of tolerance, so that exactly one interval later counts as due.
    if (now - last_ < interval - 1e-9) return;
    last_ = now;
    state_->busy = true;
    std::shared_ptr<State> state = state_;
    std::weak_ptr<State> weak = state_;
    // The job holds the state strongly, for its worker, and the surface, for its pixels. The
    // posted result holds it weakly, so a blur destroyed in the meantime gets no late callback
    // once the state is gone.
    const bool queued = queue_->async([state, weak, surface] {
        PixelBufferRef out = state->worker.blur(surface);
        MainQueue::post([weak, out] {
            auto s = weak.lock();
            if (!s) return;
            // Cleared before looking at the result: a surface too small to blur would otherwise
            // block the frames that follow.
            s->busy = false;
            if (!out) return;
            // Stored before the callback so that a listener calling camera() sees the new picture.
            s->camera = out;
            if (s->onCamera) s->onCamera(out);
        });
    });
    // A refused job will post no result, so the mark is taken back here. last_ stays, and the
    // refused frame still counts towards the interval.
    if (!queued) state_->busy = false;
}

GlassBlur::Worker::Worker() = default;
GlassBlur::Worker::~Worker() = default;

PixelBufferRef GlassBlur::Worker::blur(const PixelBufferRef& surface) {
    if (!surface) return nullptr;
    // Whole blocks only: 1920 × 1080 becomes 240 × 135, and a width of 1925 also gives 240,
    // leaving out the last five columns.
    const int w = surface->width() / 8, h = surface->height() / 8;
    if (w < 1 || h < 1) return nullptr;
    if (!pool || pool->width() != w || pool->height() != h) pool = std::make_unique<PixelBufferPool>(w, h);
    PixelBufferRef out = pool->take();
    if (!out) return nullptr;

    // One eighth: the mean of each 8 × 8 block, premultiplied channels alike.
    std::vector<float> data(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        float* dst = data.data() + static_cast<std::size_t>(y) * w * 4;
        for (int dy = 0; dy < 8; ++dy) {
            const std::uint8_t* row = surface->row(y * 8 + dy);
            for (int x = 0; x < w; ++x) {
                // Eight pixels of four bytes make 32 bytes a block.
                const std::uint8_t* p = row + x * 32;
                for (int dx = 0; dx < 8; ++dx)
                    for (int c = 0; c < 4; ++c) dst[x * 4 + c] += p[dx * 4 + c];
            }
        }
        // Each value is a sum of 64 samples, at most 16320, which a float holds exactly; dividing
        // last keeps the mean precise.
        for (int i = 0; i < w * 4; ++i) dst[i] /= 64;
    }
    // Sigma 3 at one eighth of the size looks like about 24 pixels on the full surface, at a
    // fraction of the cost.
    blurPlanes(data, w, h, 4, 3);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = out->row(y);
        const float* src = data.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t a = toByte(src[x * 4 + 3]);
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = std::min(a, toByte(src[x * 4 + c]));
            row[x * 4 + 3] = a;
        }
    }
    recent.push_back(out);
    if (recent.size() > 3) recent.erase(recent.begin());
    return out;
}

// `radius` is counted in pixels of the scaled picture: with scale 0.25, a radius of 8 spreads like
// 32 pixels of the original.
QImage GlassBlur::blurred(const QImage& picture, double radius, double scale) {
    if (picture.isNull() || !(scale > 0)) return QImage();
    const int w = saturatingFloor<int>(picture.width() * scale),
              h = saturatingFloor<int>(picture.height() * scale);
    // Checked before scaling, so an extreme scale does not cause a huge allocation.
    if (w < 1 || h < 1 || w > PixelBuffer::kMaxSide || h > PixelBuffer::kMaxSide) return QImage();
    // Premultiplied before the smooth scaling, which mixes neighbouring pixels and would otherwise
    // pull in colour from transparent ones.
    QImage scaled = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return QImage();
    gaussianBlur(scaled, radius);
    return scaled;
}

}  // namespace orvane
