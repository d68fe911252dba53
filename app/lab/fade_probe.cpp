/*
 * Shows one window, fades it out in steps and hides it, over and over, while a capture stream
 * averages small patches of the screen around it. run() stores the probe and calls start(), which
 * puts up the backdrop, the load windows and the probe window, starts the grabs and then the
 * timer. From there tick() moves the phase from gone to shown to fading and back, until the cycles
 * of the last duration are over. Main-thread events gather in events_, while grabs arrive on the
 * capture's queue and share their rows and the window frame under a lock. finish() writes both
 * logs and reports status 0 or 1; fail() reports 1 without writing them.
 */
#include "app/lab/fade_probe.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "app/lab/lab_config.h"
#include "app/lab/running_tool.h"
#include "app/lab/screen_backdrop.h"
#include "app/model/app_screen.h"
#include "app/stage/fragment_window.h"
#include "app/stage/window_level.h"
#include "core/base/format.h"
#include "core/base/numeric.h"
#include "platform/defaults/atomic_file.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/log.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Newlines go between rows only, so the text has none at its end and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& rows) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += '\n';
        out += rows[i];
    }
    return out;
}

// An empty result means success; otherwise the text names the path and the reason.
std::optional<std::string> writeRows(const std::string& path, const std::vector<std::string>& rows) {
    const auto done = writeFileAtomically(path, joined(rows));
    if (done) return std::nullopt;
    return "cannot write " + path + " (" + done.error() + ")";
}

// The mean red, green and blue of a sample given in points from the top-left of the asked
// area; "nan,nan,nan" when none of it is in the image.
std::string sample(const CaptureFrame& f, double x, double y, double width, double height, double scale) {
    // Cut to whole pixels, then to the image, which may start inside the asked area.
    const long long x0 = saturatingCast<long long>(x * scale) - f.offsetX;
    const long long y0 = saturatingCast<long long>(y * scale) - f.offsetY;
    // The size is cut on its own and added to the start, so a patch keeps its pixel count wherever
    // it begins: at scale 1.5, 50 × 14 points are 75 × 21 pixels.
    const long long x1 = x0 + saturatingCast<long long>(width * scale);
    const long long y1 = y0 + saturatingCast<long long>(height * scale);
    // A patch that hangs over the edge is averaged over its visible part: columns -5 to 15 become
    // 0 to 15, and n below counts just those.
    const long long cx0 = std::max(0LL, x0), cy0 = std::max(0LL, y0);
    const long long cx1 = std::min<long long>(x1, f.width), cy1 = std::min<long long>(y1, f.height);
    // Leaving here on an empty overlap also keeps the division by n from dividing by zero.
    if (!f.pixels || cx1 <= cx0 || cy1 <= cy0) return "nan,nan,nan";
    double sum[3] = {0, 0, 0};
    for (long long row = cy0; row < cy1; ++row) {
        // Rows are bytesPerRow apart, which may be more than four bytes times the width, so the
        // pointer is worked out afresh for each row.
        const std::uint8_t* p = f.pixels + row * f.bytesPerRow + cx0 * 4;
        for (long long col = cx0; col < cx1; ++col, p += 4) {
            // The pixel bytes lie as blue, green, red; the sums are kept as red, green, blue to
            // match the header's columns.
            sum[0] += p[2];
            sum[1] += p[1];
            sum[2] += p[0];
        }
    }
    const double n = double((cx1 - cx0) * (cy1 - cy0));
    return formatFixed(sum[0] / n, 2) + "," + formatFixed(sum[1] / n, 2) + "," + formatFixed(sum[2] / n, 2);
}

// An 8 × 8 picture of one sRGB colour.
PixelBufferRef solid(double red, double green, double blue) {
    auto buffer = PixelBuffer::create(8, 8);
    // A failed allocation is handed back as it is, so the caller gets an empty reference.
    if (!buffer) return buffer;
    const auto byte = [](double v) {
        // Clamping comes before the cast, which would wrap a value outside 0 to 255. A half gives
        // 127.5 and rounds to 128.
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    for (int y = 0; y < buffer->height(); ++y) {
        std::uint8_t* p = buffer->row(y);
        for (int x = 0; x < buffer->width(); ++x, p += 4) {
            p[0] = byte(blue);
            p[1] = byte(green);
            p[2] = byte(red);
            p[3] = 255;
        }
    }
    return buffer;
}

Rect outward(const Rect& r) {
    const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    return Rect(x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The capture

ProbeCapture::ProbeCapture(std::string url, const Rect& region, double scale, const CaptureArea& pixels,
                           std::unique_ptr<ScreenCapture> stream)
    : url_(std::move(url)),
      region_(region),
      scale_(scale),
      pixels_(pixels),
      rows_{kHeader},
      stream_(std::move(stream)) {}

// The grab callback holds a bare `this`, so the stream is stopped before the members it uses are
// destroyed.
ProbeCapture::~ProbeCapture() {
    if (stream_) stream_->stop();
}

std::optional<std::string> ProbeCapture::start() {
    if (!stream_) return "no screen capture in this build";
    ScreenCapture::Request request;
    request.area = pixels_;
    // One 240th of a second is about 4.2 ms, so nearly four grabs can fall within one 16 ms tick
    // of the probe.
    request.interval = 1.0 / 240;
    request.queue = "orvane.fade-probe";
    // The lock is not held during this call, because output() takes the same non-recursive mutex
    // and may run as soon as the stream starts.
    if (auto error = stream_->start(request, [this](const CaptureFrame& f) { output(f); })) return error;
    std::lock_guard lock(lock_);
    running_ = true;
    return std::nullopt;
}

std::optional<std::string> ProbeCapture::stop() {
    // Stopped before the lock is taken, so a grab still inside output() can get the lock and add
    // its row instead of waiting on this thread.
    if (stream_) stream_->stop();
    std::lock_guard lock(lock_);
    running_ = false;
    return writeRows(url_, rows_);
}

void ProbeCapture::setWindowFrame(const Rect& frame) {
    std::lock_guard lock(lock_);
    windowFrame_ = frame;
}

std::vector<std::string> ProbeCapture::rows() const {
    // The copy is made under the lock, so the caller can read it while grabs go on adding rows.
    std::lock_guard lock(lock_);
    return rows_;
}

void ProbeCapture::output(const CaptureFrame& frame) {
    if (frame.status == CaptureFrame::Status::idle) {
        // An idle row has two fields, against the fourteen of a complete one; readers of the file
        // have to allow for the short rows.
        std::string row = formatFixed(frame.time, 6) + ",idle";
        std::lock_guard lock(lock_);
        rows_.push_back(std::move(row));
        return;
    }
    if (!frame.pixels) return;
    Rect windowFrame;
    {
        // Only the copy is made under the lock. The averaging below runs without it, so
        // setWindowFrame() on the main thread does not wait for pixel sums.
        std::lock_guard lock(lock_);
        windowFrame = windowFrame_;
    }
    std::string row = completeRow(frame, windowFrame, region_, scale_);
    std::lock_guard lock(lock_);
    rows_.push_back(std::move(row));
}

std::string ProbeCapture::completeRow(const CaptureFrame& f, const Rect& wf, const Rect& r, double s) {
    // Screen points count upward while samples count down from the region's top, hence the
    // difference of the maxY values. With a window frame of 480 × 300 and a margin of 60 on each
    // side, dx and dy are both 60.
    const double dx = wf.minX() - r.minX(), dy = r.maxY() - wf.maxY();
    // In that example the picture patch starts at (270, 210), the bar patch at (150, 66) and the
    // shadow patch at (250, 364), 4 points below the window. The last patch sits in the region's
    // top-left corner, within the margin and so clear of the window.
    return formatFixed(f.time, 6) + ",complete," +
           sample(f, dx + wf.width() / 2 - 30, dy + wf.height() / 2, 60, 40, s) + "," +
           sample(f, dx + 90, dy + 6, 50, 14, s) + "," +
           sample(f, dx + wf.width() / 2 - 50, dy + wf.height() + 4, 100, 10, s) + "," +
           sample(f, 2, 2, 20, 20, s);
}

// ---------------------------------------------------------------------------------------
// The probe

std::vector<double> FadeProbe::fadesFrom(const std::optional<std::string>& text) {
    std::vector<double> out;
    if (text) {
        std::string_view rest = *text;
        while (!rest.empty()) {
            // Without a further comma `find` gives npos, `substr` takes all that is left, and
            // `rest` becomes empty, which ends the loop. "0.2,-1,0.5" yields 0.2 and 0.5.
            const auto comma = rest.find(',');
            const std::string_view piece = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            // NaN, infinite, zero and negative durations never make a fade that ends.
            const auto value = parseDecimal(piece);
            if (value && std::isfinite(*value) && *value > 0) out.push_back(*value);
        }
    }
    // The list is never empty on return; tick() and note() index it without checking.
    if (out.empty()) out = {0.1, 0.4};
    return out;
}

int FadeProbe::loadFrom(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    // One leading sign is stepped over, and a sign alone counts as unreadable. "+12" gives 12,
    // while "12x" and "12 " give 0, as a single wrong character rejects the whole text.
    std::size_t i = (*text)[0] == '+' || (*text)[0] == '-' ? 1 : 0;
    if (i == text->size()) return 0;
    long long value = 0;
    for (; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c < '0' || c > '9') return 0;
        // Capped after each digit, so the product stays near ten thousand million at most, however
        // long the text, and the result fits an int.
        value = std::min<long long>(value * 10 + (c - '0'), 1'000'000'000LL);
    }
    if ((*text)[0] == '-') return 0;
    return static_cast<int>(value);
}

// On a 1920 × 1080 screen at the origin this gives x 160, y 420, 480 × 300.
Rect FadeProbe::probeRect(const Rect& screen) {
    return outward(Rect(screen.minX() + 160, screen.minY() + screen.height() / 2 - 120, 480, 300));
}

Rect FadeProbe::loadFrame(const Rect& s, const Uniform& uniform) {
    // The width is drawn first because the x and y ranges depend on it. The height comes last and
    // is at most about the width, so the y range can subtract `w` in its place. On a 1920-wide
    // screen at the origin with w = 200, x lies between 1000 and 1710. From a width of 1320 points
    // up, load windows start to the right of the captured region.
    const double w = uniform(80, 260);
    // A screen too small for the ranges puts the window at their low ends.
    const double xLow = s.midX() + 40, yLow = s.minY() + 10;
    const double x = uniform(xLow, std::max(xLow, s.maxX() - w - 10));
    const double y = uniform(yLow, std::max(yLow, s.maxY() - w - 40));
    const double h = std::round(w * uniform(0.6, 1.0));
    return outward(Rect(x, y, w, h));
}

FadeProbe::Services FadeProbe::Services::current(WindowKind kind) {
    Services s;
    if (kind == WindowKind::layers)
        s.makeWindow = [] { return EmulatedDesk::shared()->makeWindow(); };
    else
        s.makeWindow = [] { return StageWindowRef(std::make_shared<FragmentWindow>()); };
    s.capture = [] { return ScreenCapture::x11(); };
    s.toQt = [](const Rect& r) { return AppScreen::toQt(r); };
    s.clock = &systemClock();
    // Held by a shared pointer so that copies of the function continue one random sequence instead
    // of each repeating it.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    s.uniform = [engine](double lo, double hi) {
        // The standard distribution needs lo ≤ hi; an empty or reversed range gives `lo`.
        return lo < hi ? std::uniform_real_distribution<double>(lo, hi)(*engine) : lo;
    };
    s.finish = [](int status) { Shutdown::shared().prepareAndExit(status); };
    s.load = LabConfig::current().probeLoad;
    s.fades = LabConfig::current().probeFades;
    return s;
}

// Null as long as no probe is stored.
FadeProbe* FadeProbe::running() { return runningTool<FadeProbe>().get(); }

void FadeProbe::run(const DeskScreen& screen, const std::string& folder, WindowKind kind,
                    LayerTiming timing) {
    // Stored before start() is called, so running() already finds the probe while it sets itself
    // up. An earlier probe is destroyed by this assignment, after the new one has been built.
    runningTool<FadeProbe>() =
        std::make_unique<FadeProbe>(screen, folder, kind, timing, Services::current(kind));
    runningTool<FadeProbe>()->start();
}

FadeProbe::FadeProbe(const DeskScreen& screen, std::string folder, WindowKind kind, LayerTiming timing,
                     Services services)
    : screen_(screen), folder_(std::move(folder)), kind_(kind), services_(std::move(services)) {
    // Has to come before the lag is made, which takes the clock by reference; now() also uses the
    // pointer unchecked. The timing matters for layer windows only.
    if (!services_.clock) services_.clock = &systemClock();
    if (kind_ == WindowKind::layers && timing == LayerTiming::likeReal)
        lag_ = std::make_unique<LayerLag>(*services_.clock, layerLagScale());
    events_.push_back(kEventsHeader);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // Success is judged by the folder being there, since create_directories also returns false for
    // one that already exists. The error is kept for start() to report.
    if (!fs::is_directory(folder_, ec))
        folderError_ = "cannot make the folder " + folder_ + (ec ? " (" + ec.message() + ")" : std::string());
    fades_ = fadesFrom(services_.fades);
    rect_ = probeRect(screen_.frame);
    if (services_.backdrop) {
        // Mid-grey behind the probe.
        auto backdrop = std::make_unique<ScreenBackdrop>(screen_.frame);
        backdrop->set(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        backdrop_ = std::move(backdrop);
    }

    // The margin of 60 points makes room for the shadow and ground patches: 480 × 300 becomes 600
    // × 420.
    const Rect region(rect_.minX() - 60, rect_.minY() - 60, rect_.width() + 120, rect_.height() + 120);
    // A scale of zero or less would leave nothing to grab, so it counts as 1.
    const double scale = screen_.scale > 0 ? screen_.scale : 1;
    const Rect q = services_.toQt ? services_.toQt(region) : region;
    // The position comes from the converted rectangle, the size from the region itself. At scale 2
    // a 600 × 420 region asks for 1200 × 840 pixels.
    const CaptureArea pixels{saturatingRound<int>(q.minX() * scale), saturatingRound<int>(q.minY() * scale),
                             saturatingRound<int>(region.width() * scale),
                             saturatingRound<int>(region.height() * scale)};
    capture_ = std::make_unique<ProbeCapture>((fs::path(folder_) / "frames.csv").string(), region, scale,
                                              pixels, services_.capture ? services_.capture() : nullptr);
    // A first value only; start() replaces it with the frame of the real window.
    capture_->setWindowFrame(rect_);
}

FadeProbe::~FadeProbe() {
    if (link_) link_->stop();
}

// May return null: start() then stops adding load windows, or fails if it is the probe window that
// is missing.
StageWindowRef FadeProbe::makeWindow() { return services_.makeWindow ? services_.makeWindow() : nullptr; }

void FadeProbe::start() {
    // Nothing could be kept: say so before measuring for nothing.
    if (folderError_) return fail("fade probe: " + *folderError_);
    if (backdrop_) {
        // Asking for the id makes Qt create the native window, so it exists before the stacking
        // calls. Level 2 keeps the backdrop under the probe window's level 4.
        backdrop_->winId();
        WindowStacking::prepare(backdrop_.get());
        WindowStacking::showAtLevel(backdrop_.get(), WindowLevel{2});
    }
    const int n = loadFrom(services_.load);
    const Rect& s = screen_.frame;
    const auto& uniform = services_.uniform;
    for (int i = 0; i < n; ++i) {
        StageWindowRef w = makeWindow();
        if (!w) break;
        // Numbered from 100, so no load window shares the title "motion#1" of the probe window.
        w->setTitle("motion#" + std::to_string(i + 100));
        w->setFrame(loadFrame(s, uniform), false);
        const double r = uniform(0.2, 0.9), g = uniform(0.2, 0.9), b = uniform(0.2, 0.9);
        w->setImageContents(solid(r, g, b));
        w->showOnTop();
        load_.push_back(std::move(w));
    }
    probe_ = makeWindow();
    if (!probe_) return fail("fade probe: no probe window");
    probe_->setTitle("motion#1");
    probe_->setLevel(WindowLevel{4});
    // rect_ is the content area, so it is turned into a window frame first. The capture then gets
    // the frame read back from the window, and the patches follow where the window says it is.
    probe_->setFrame(probe_->frameRect(rect_), false);
    probe_->setImageContents(solid(1, 0.5, 0));
    capture_->setWindowFrame(probe_->frame());

    if (Log::enabled()) {
        std::string list;
        for (std::size_t i = 0; i < fades_.size(); ++i) list += (i ? ", " : "") + formatShortest(fades_[i]);
        Log::print(std::string("fade probe: ") + (kind_ == WindowKind::layers ? "layers" : "real") +
                   (lag_ ? " like real" : "") + ", " + std::to_string(load_.size()) +
                   " load windows, fades [" + list + "], " + std::to_string(services_.cycles) +
                   " cycles each");
    }
    // Grabs start before the first phase, so the rest ahead of the first show can be recorded too.
    // The probe window is not yet on screen here.
    if (auto error = capture_->start()) return fail("fade probe: no capture (" + *error + ")");
    begin();
}

void FadeProbe::begin() {
    // Beginning in `gone` means the first show comes only after a full rest. Without the timer,
    // tick() has to be called from outside.
    phase_ = Phase::gone;
    phaseStart_ = now();
    if (!services_.link) return;
    link_ = std::make_unique<QTimer>();
    // Qt's default coarse timer may shift its timeouts. At 16 ms a fade of 0.1 s gets only about
    // six ticks.
    link_->setTimerType(Qt::PreciseTimer);
    link_->setInterval(16);
    QObject::connect(link_.get(), &QTimer::timeout, [this] { tick(); });
    link_->start();
}

// Reads the clock again, so the time is that of the finished call and can be slightly later than
// the tick's own `t`.
void FadeProbe::note(const char* event, double alpha) {
    events_.push_back(formatFixed(now(), 6) + "," + std::to_string(cycle_) + "," +
                      formatFixed(fades_[fadeIndex_], 2) + "," + event + "," + formatFixed(alpha, 3));
}

void FadeProbe::tick() {
    if (!probe_ || finished_) return;
    // Read once, so that all decisions and phase starts in this step use the same time.
    const double t = now();
    const double fade = fades_[fadeIndex_];
    const double elapsed = t - phaseStart_;
    const auto& uniform = services_.uniform;
    const int windows = static_cast<int>(load_.size()) + 1;

    for (const StageWindowRef& w : load_) {
        // Two draws must both succeed, so a load window changes in about a quarter of the ticks.
        // Opacity runs from 0.5 to 1 in steps of 0.05: k = 3 gives 0.65. The clamp catches a draw
        // of exactly 11.
        if (uniform(0, 1) < 0.5 && uniform(0, 1) < 0.5) {
            const int k = std::clamp(static_cast<int>(std::floor(uniform(0, 11))), 0, 10);
            w->setOpacity((k + 10) / 20.0);
        }
    }
    // Whole-number division: 25 load windows move the first two, and fewer than ten move none.
    for (std::size_t i = 0; i < load_.size() / 10; ++i) {
        const Rect f = load_[i]->frame();
        load_[i]->setFrame(Rect(f.minX() + uniform(-2, 2), f.minY(), f.width(), f.height()), false);
    }

    switch (phase_) {
        case Phase::starting:
            break;
        case Phase::shown:
            if (elapsed < services_.hold) {
                lastAsked_ = 1;
                break;
            }
            phase_ = Phase::fading;
            phaseStart_ = t;
            note("fade", 1);
            break;
        case Phase::fading: {
            const double remaining = fade - elapsed;
            if (remaining <= 0) {
                if (lag_)
                    lag_->leave(probe_, windows);
                else
                    probe_->hideWindow();
                // Noted before the cycle number goes up, so "out" carries the same number as the
                // "show" it ends.
                note("out", 0);
                phase_ = Phase::gone;
                phaseStart_ = t;
                ++cycle_;
                break;
            }
            // Rounded up to twentieths, so alpha stays above 0 until the time is over. With a fade
            // of 0.4 and 0.11 s gone, 0.29 / 0.4 × 20 = 14.5 becomes 15, or 0.75. Steps there last
            // 20 ms, so some ticks repeat a value and ask nothing; at 0.1 s they last 5 ms and
            // ticks skip values.
            const double alpha = std::ceil(remaining / fade * 20) / 20;
            if (lag_) {
                // Compared with the last request, not with the window's opacity, which need not
                // have followed it yet.
                if (alpha != lastAsked_) {
                    lastAsked_ = alpha;
                    lag_->ask(probe_, alpha);
                    note("alpha", alpha);
                }
            } else if (alpha != probe_->opacity()) {
                probe_->setOpacity(alpha);
                note("alpha", alpha);
            }
            break;
        }
        case Phase::gone:
            if (elapsed < services_.rest) break;
            // Checked after the rest, so the last cycle of a duration gets its full pause too. Ten
            // cycles with hold and rest of 0.5 take at least 11 s for a fade of 0.1 and 14 s for
            // 0.4.
            if (cycle_ >= services_.cycles) {
                ++fadeIndex_;
                cycle_ = 0;
                if (fadeIndex_ >= fades_.size()) {
                    // Put back on the last entry so that the index stays valid for fades_. The
                    // return also skips the lag step below.
                    fadeIndex_ = fades_.size() - 1;
                    return finish();
                }
            }
            // The last fade left the window at a low opacity, so it is reset before showing;
            // otherwise the window would first appear faint.
            probe_->setOpacity(1);
            if (lag_)
                lag_->show(probe_, windows);
            else
                probe_->showOnTop();
            phase_ = Phase::shown;
            phaseStart_ = t;
            note("show", 1);
            lastAsked_ = 1;
            break;
    }
    if (lag_) {
        // Runs after the switch, so requests made in this tick are already with the lag. The list
        // is empty while the probe window is gone.
        std::vector<StageWindowRef> shown;
        if (phase_ != Phase::gone) shown.push_back(probe_);
        lag_->play(shown, windows, [](const StageWindowRef& w) { w->hideWindow(); });
    }
}

void FadeProbe::fail(const std::string& line) {
    // Makes any later tick() return at once, also when it is called without the timer.
    finished_ = true;
    if (link_) link_->stop();
    std::fprintf(stderr, "%s\n", line.c_str());
    if (services_.finish) services_.finish(1);
}

void FadeProbe::finish() {
    finished_ = true;
    if (link_) link_->stop();
    auto eventsError = writeRows((fs::path(folder_) / "events.csv").string(), events_);
    // Called even if the events could not be written, so both files are attempted and both reasons
    // reported. One failure is enough for status 1.
    auto framesError = capture_->stop();
    if (eventsError || framesError) {
        for (const auto& e : {eventsError, framesError})
            if (e) std::fprintf(stderr, "fade probe: %s\n", e->c_str());
        if (services_.finish) services_.finish(1);
        return;
    }
    if (Log::enabled()) Log::print("fade probe: done, " + folder_);
    if (services_.finish) services_.finish(0);
}

}  // namespace orvane
