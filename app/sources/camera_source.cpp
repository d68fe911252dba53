/*
 * Picks a camera, negotiates size, pixel format and frame rate with it, and then delivers decoded
 * frames to a callback. The make functions only choose a device; start opens and configures it on
 * the caller's thread, then hands the stream, decoder and gate to the camera queue. There readNext
 * reads, passes pictures through handle and queues itself again until the stop guard is set or a
 * read fails. Stopping, failing and destruction all end in closeStream on that same queue, so the
 * stream state needs no lock. The choices of device, format and rate are static functions of their
 * arguments.
 */
#include "app/sources/camera_source.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/model/optimization_settings.h"
#include "app/sources/sources_config.h"
#include "platform/camera/camera_device_decoder.h"
#include "core/base/format.h"
#include "core/base/numeric.h"
#include "platform/log/log.h"
#include "platform/log/machine.h"

namespace orvane {

namespace {

// How long one read waits for a picture, which is also how long a stop may wait behind it.
constexpr double kReadTimeout = 0.2;

// Above this many pixels MJPEG is preferred: USB cameras send large YUYV pictures only slowly.
constexpr long kLargeArea = 640L * 480L;

std::string wholeNumber(double v) { return std::to_string(saturatingCast<long long>(v)); }

// Copies the text into an owned string, since description returns only a view.
SourceError sourceError(CameraError e) { return {std::string(description(e))}; }

// The device's own failure for the user; a refused permission is the one it explains.
SourceError sourceError(const CameraDeviceError& e) {
    if (e.kind == CameraDeviceErrorKind::accessDenied) return sourceError(CameraError::accessDenied);
    return {e.message};
}

// Both sides are widened before the multiplication, so the product is not first formed as an int.
long area(const CameraFormat& f) { return static_cast<long>(f.width) * static_cast<long>(f.height); }

double fastest(const CameraFormat& f) {
    // Starting from 0 means a format that lists no rates counts as the slowest and loses to one
    // that does.
    double best = 0;
    for (const FrameRateRange& r : f.frameRates) best = std::max(best, r.maximum);
    return best;
}

// Of the formats with the given size, the preferred pixel format, then the faster one.
std::optional<CameraFormat> bestOfSize(const std::vector<CameraFormat>& formats, int width, int height) {
    // 1280×720 is 921,600 pixels, above the 307,200 of kLargeArea, so MJPEG is preferred; exactly
    // 640×480 is not above it and still prefers YUYV.
    const CameraPixelFormat preferred =
        static_cast<long>(width) * height > kLargeArea ? CameraPixelFormat::mjpeg : CameraPixelFormat::yuyv;
    std::optional<CameraFormat> best;
    for (const CameraFormat& f : formats) {
        if (f.width != width || f.height != height) continue;
        if (!best) {
            best = f;
            continue;
        }
        // When just one of the two has the preferred pixel format, that one wins whatever its
        // speed: at 1280×720, MJPEG at 30 beats YUYV at 60. Otherwise the faster wins, and on a
        // tie the earlier in the list stays because the comparison is strict.
        const bool better = (f.pixelFormat == preferred) != (best->pixelFormat == preferred)
                                ? f.pixelFormat == preferred
                                : fastest(f) > fastest(*best);
        if (better) best = f;
    }
    return best;
}

}  // namespace

std::string_view description(CameraError e) {
    switch (e) {
        case CameraError::accessDenied:
            return "camera access denied (the user needs access to the camera device, usually through the "
                   "video "
                   "group)";
        case CameraError::noDevice:
            return "no camera found";
        case CameraError::cannotAddInput:
            return "cannot use camera input";
        case CameraError::cannotAddOutput:
            return "cannot add video output";
    }
    // Reached only for a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new error lacks its text.
    return "no camera found";
}

CameraSource::Environment CameraSource::standardEnvironment() {
    Environment environment;
    environment.devices = CameraDeviceLayer::system();
    environment.clock = &systemClock();
    // The cap is worked out once here and copied into the source, whose environment is const; a
    // later change of the setting reaches only sources made afterwards.
    environment.maximumFrameRate =
        maximumFrameRate(OptimizationSettings::current().inEffect(OptimizationSettings::Item::camera30));
    return environment;
}

Result<std::unique_ptr<CameraSource>, CameraError> CameraSource::make(std::optional<std::string> id,
                                                                      std::optional<std::string> name,
                                                                      bool mirrored,
                                                                      CameraResolution resolution) {
    return make(std::move(id), std::move(name), mirrored, resolution, standardEnvironment());
}

Result<std::unique_ptr<CameraSource>, CameraError> CameraSource::make(std::optional<std::string> id,
                                                                      std::optional<std::string> name,
                                                                      bool mirrored,
                                                                      CameraResolution resolution,
                                                                      Environment environment) {
    // Devices and clock are filled in when absent, but an absent frame-rate cap is left alone
    // because it means no cap.
    if (!environment.devices) environment.devices = CameraDeviceLayer::system();
    if (!environment.clock) environment.clock = &systemClock();
    const std::vector<CameraDeviceInfo> devices = environment.devices->devices();
    const std::optional<std::size_t> chosen = chooseDevice(devices, id, name);
    if (!chosen) return fail(CameraError::noDevice);
    // The constructor is private, so make_unique cannot reach it. The automatic resolution is
    // settled here, before it is stored.
    return std::unique_ptr<CameraSource>(new CameraSource(
        devices[*chosen], mirrored, resolved(resolution, Machine::shared().isWeak), std::move(environment)));
}

CameraSource::CameraSource(CameraDeviceInfo device, bool mirrored, CameraResolution resolution,
                           Environment environment)
    : device_(std::move(device)),
      resolution_(resolution),
      environment_(std::move(environment)),
      mirrored_(mirrored),
      queue_("orvane.camera") {}

// Queued work captures this, so it must be finished before the members go. The guard is set first
// to keep readNext from queueing itself again; then closeStream runs on the queue like every other
// use of the stream, and the drain waits for it.
CameraSource::~CameraSource() {
    stopGuard_.stop();
    queue_.async([this] { closeStream(); });
    queue_.stop(SerialQueue::StopMode::drain);
}

std::string CameraSource::name() const { return device_.name; }

Result<Unit, SourceError> CameraSource::start(OnFrame onFrame) {
    // The flag stays set even when a later step fails, so another attempt needs a new source; a
    // repeated call returns success without touching the camera.
    if (started_.exchange(true)) return Unit{};  // a source runs once
    if (stopGuard_.isStopped()) return Unit{};

    // Until the stream starts the camera is owned by this local pointer, so each early return
    // below lets go of the device.
    auto opened = environment_.devices->open(device_);
    if (!opened) return fail(sourceError(opened.error()));
    std::unique_ptr<CameraDevice> camera = std::move(opened).value();

    auto formats = camera->formats();
    if (!formats) return fail(sourceError(formats.error()));
    const std::optional<CameraFormat> format = chooseFormat(*formats, resolution_);
    if (!format) return fail(sourceError(CameraError::cannotAddInput));
    auto taken = camera->setFormat(format->pixelFormat, format->width, format->height);
    if (!taken) {
        // A refused format gets the general input message; other failures keep the device's own
        // text, except a denied permission, which sourceError words itself.
        if (taken.error().kind == CameraDeviceErrorKind::unsupported)
            return fail(sourceError(CameraError::cannotAddInput));
        return fail(sourceError(taken.error()));
    }

    // Done before streaming starts, while the camera is still used by this thread alone.
    std::optional<FrameGate> gate = limitFrameRate(*camera, *format);

    auto decoder = std::make_unique<CameraDeviceDecoder>();
    // Looks at the format the device actually took, not the one requested. Checking now makes
    // start fail, where otherwise the stream would run with pictures that cannot be decoded.
    if (taken->pixelFormat == CameraPixelFormat::mjpeg && !decoder->canDecodeJpeg()) {
        return fail(sourceError(CameraError::cannotAddOutput));
    }

    std::optional<SourceError> failure;
    // Running this on the queue orders it against stop: a stop whose guard is already set is seen
    // by the check below, and a later one queues its closeStream behind this block and finds the
    // stream to close. The wait also keeps the captured locals alive.
    queue_.sync([&] {
        // A stop that came while the camera was being set up wins: the stream never starts.
        if (stopGuard_.isStopped()) return;
        auto streaming = camera->startStreaming();
        if (!streaming) {
            const CameraDeviceError& e = streaming.error();
            // These two kinds become the general output message; the rest, such as a camera that
            // is gone, go through sourceError.
            failure = e.kind == CameraDeviceErrorKind::failed || e.kind == CameraDeviceErrorKind::unsupported
                          ? sourceError(CameraError::cannotAddOutput)
                          : sourceError(e);
            return;
        }
        // Nothing is stored until streaming has succeeded, so a failed start leaves no stream
        // behind. The first read is queued last, when all that handle uses is in place.
        onFrame_ = std::move(onFrame);
        stream_ = std::move(camera);
        decoder_ = std::move(decoder);
        gate_ = gate;
        queue_.async([this] { readNext(); });
    });
    if (failure) return fail(*failure);
    return Unit{};
}

void CameraSource::stop() {
    // The guard comes before the queued close: a read in progress then does not schedule another,
    // and closeStream follows it.
    stopGuard_.stop();
    queue_.async([this] { closeStream(); });
}

void CameraSource::setMirrored(bool mirrored) {
    // Goes through the queue because handle reads the flag there; a direct write would race with a
    // frame being decoded.
    queue_.async([this, mirrored] { mirrored_ = mirrored; });
}

bool CameraSource::owns(const Event& event) const {
    // A failed event carries the source and no device identifier, while plugging events carry only
    // the identifier, so both have to be compared.
    if (event.object == this) return true;
    return event.deviceID && *event.deviceID == device_.id;
}

void CameraSource::readNext() {
    // A read queued before closeStream may still run after it and finds no stream.
    if (!stream_) return;
    auto read = stream_->readFrame(kReadTimeout, [this](const CameraPicture& picture) { handle(picture); });
    if (!read) {
        // Called after readFrame has returned, so the stream is not destroyed inside its own call.
        // No further read is queued, which makes any error final.
        streamEnded(read.error());
        return;
    }
    // One read per task instead of a loop lets queued work, such as a mirroring change or a close,
    // run between reads.
    if (!stopGuard_.isStopped()) queue_.async([this] { readNext(); });
}

void CameraSource::handle(const CameraPicture& picture) {
    if (!onFrame_) return;
    // The gate is asked before decoding, so dropped pictures cost no decoding. It goes by the
    // clock at arrival.
    if (gate_ && !gate_->admit(environment_.clock->mediaTime())) return;
    PixelBufferRef buffer = decoder_->decode(picture, mirrored_);
    if (!buffer) return;  // a damaged picture; the next one may be whole
    onFrame_(Frame(std::move(buffer)));
}

void CameraSource::streamEnded(const CameraDeviceError& error) {
    // Closing first means the handler sees a source that has already let go of its camera.
    closeStream();
    if (!environment_.onEvent) return;
    Event event;
    if (error.kind == CameraDeviceErrorKind::gone) {
        event.kind = Event::Kind::disconnected;
        event.deviceID = device_.id;
    } else {
        event.kind = Event::Kind::failed;
        event.object = this;
        event.message = error.message;
    }
    environment_.onEvent(event);
}

void CameraSource::closeStream() {
    // Harmless when repeated, as happens with a stop followed by destruction. Clearing the
    // callback also releases whatever it captured.
    stream_.reset();
    onFrame_ = nullptr;
}

std::optional<CameraSource::FrameGate> CameraSource::limitFrameRate(CameraDevice& camera,
                                                                    const CameraFormat& format) const {
    const std::optional<double> cap = environment_.maximumFrameRate;
    const FrameRatePlan plan = planFrameRate(cap, format.frameRates);
    // Past this line the cap is certain to hold a value, since planFrameRate returns an empty plan
    // without one; the dereferences below rely on that.
    if (!plan.deviceRate && !plan.dropFrames) return std::nullopt;

    bool dropFrames = plan.dropFrames;
    if (plan.deviceRate) {
        auto taken = camera.setFrameRate(*plan.deviceRate);
        if (!taken) {
            // A refused rate does not fail the start; the gate takes over the cap instead.
            if (Log::enabled()) Log::print("camera: frame rate not set: " + taken.error().message);
            dropFrames = true;
        } else if (*taken > *cap + 0.5) {
            dropFrames = true;  // the driver chose a faster rate than asked
        }
    }
    // The fastest rate is 0 when the format lists none, and then there is nothing to report.
    if (Log::enabled() && plan.formatAllows > 0) {
        Log::print("camera: at most " + wholeNumber(*cap) + " fps (the format allows " +
                   wholeNumber(plan.formatAllows) + ")");
    }
    if (dropFrames) return FrameGate(*cap);
    return std::nullopt;
}

std::vector<CameraSource::Info> CameraSource::cameras() { return cameras(*CameraDeviceLayer::system()); }

std::vector<CameraSource::Info> CameraSource::cameras(CameraDeviceLayer& devices) {
    std::vector<Info> list;
    for (const CameraDeviceInfo& d : devices.devices()) list.push_back({d.id, d.name, false, icon(d)});
    return list;
}

std::string CameraSource::icon(const CameraDeviceInfo& device) {
    // Being built in is decided before the name is looked at, so a built-in camera with "display"
    // in its name keeps the laptop icon.
    if (device.builtIn) return "laptopcomputer";
    if (nameMatches(device.name, "display")) return "display";
    return "web.camera";
}

std::unique_ptr<CameraDeviceWatch> CameraSource::watchDevices(EventHandler handler) {
    return watchDevices(*CameraDeviceLayer::system(), std::move(handler));
}

std::unique_ptr<CameraDeviceWatch> CameraSource::watchDevices(CameraDeviceLayer& devices,
                                                              EventHandler handler) {
    // The handler moves into the watch's callback and lives as long as that does. The event's
    // object stays null, as no source's stream is involved.
    return devices.watch([handler = std::move(handler)](const CameraHotplug& change) {
        Event event;
        event.kind =
            change.kind == CameraHotplug::Kind::added ? Event::Kind::connected : Event::Kind::disconnected;
        event.deviceID = change.device.id;
        if (handler) handler(event);
    });
}

std::optional<double> CameraSource::maximumFrameRate(bool camera30) {
    const auto& variable = SourcesConfig::current().cameraFps;
    // A null pointer stands for an unset variable.
    return maximumFrameRate(variable ? variable->c_str() : nullptr, camera30);
}

std::optional<double> CameraSource::maximumFrameRate(const char* variable, bool camera30) {
    if (variable) {
        // A readable number decides alone, even against camera30: "0" gives no cap with the item
        // on, while "abc" falls through and gives 30.
        if (const std::optional<double> value = parseDecimal(variable)) {
            // Zero, negative and endless values mean no cap; none of them may divide.
            if (*value > 0 && std::isfinite(*value)) return *value;
            return std::nullopt;
        }
    }
    if (camera30) return 30.0;
    return std::nullopt;
}

bool CameraSource::nameMatches(std::string_view name, std::string_view text) {
    // Converting to QString makes the case-insensitive search work on Unicode characters instead
    // of UTF-8 bytes.
    const QString haystack = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QString needle = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return haystack.contains(needle, Qt::CaseInsensitive);
}

std::optional<std::size_t> CameraSource::chooseDevice(const std::vector<CameraDeviceInfo>& devices,
                                                      const std::optional<std::string>& id,
                                                      const std::optional<std::string>& name) {
    // An identifier that matches nothing is no error: the search goes on to the name and then to
    // the first camera, so the result may be a different camera from the one asked for.
    if (id) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].id == *id) return i;
        }
    }
    if (name) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (nameMatches(devices[i].name, *name)) return i;
        }
    }
    // Linux has no system default camera: the first one stands for it.
    if (devices.empty()) return std::nullopt;
    return 0;
}

CameraResolution CameraSource::resolved(CameraResolution resolution, bool weakMachine) {
    if (resolution != CameraResolution::automatic) return resolution;
    return weakMachine ? CameraResolution::hd720 : CameraResolution::hd1080;
}

std::optional<CameraFormat> CameraSource::chooseFormat(const std::vector<CameraFormat>& formats,
                                                       CameraResolution resolution) {
    std::vector<std::pair<int, int>> candidates;
    switch (resolution) {
        case CameraResolution::hd720:
            candidates = {{1280, 720}};
            break;
        case CameraResolution::hd1080:
        case CameraResolution::automatic:
            candidates = {{1920, 1080}, {1280, 720}};
            break;
    }
    // The order of the candidates is the order of preference; a size the camera lacks gives none
    // and the next is tried.
    for (const auto& [w, h] : candidates) {
        if (std::optional<CameraFormat> f = bestOfSize(formats, w, h)) return f;
    }
    // No preset size: the largest the camera has.
    const CameraFormat* largest = nullptr;
    // A camera with only 640×480 and 1920×1080 lands here for hd720 and gets 1920×1080. Only the
    // size is taken from the winner; bestOfSize then picks among all formats of that size. Of
    // equal areas the first listed stays.
    for (const CameraFormat& f : formats) {
        if (f.width <= 0 || f.height <= 0) continue;
        if (!largest || area(f) > area(*largest)) largest = &f;
    }
    if (!largest) return std::nullopt;
    return bestOfSize(formats, largest->width, largest->height);
}

CameraSource::FrameRatePlan CameraSource::planFrameRate(std::optional<double> cap,
                                                        const std::vector<FrameRateRange>& rates) {
    // Written as a negated comparison so that NaN is turned away too.
    if (!cap || !(*cap > 0) || !std::isfinite(*cap)) return {};
    double fastestRate = 0;
    for (const FrameRateRange& r : rates) fastestRate = std::max(fastestRate, r.maximum);
    // The half frame of tolerance leaves a 30 fps format alone under a cap of 29.97. An empty list
    // says nothing about speed, so it goes on to dropping frames.
    if (!rates.empty() && fastestRate <= *cap + 0.5) return {};  // already runs at about the cap

    const int whole = saturatingCast<int>(*cap);
    // One single range must contain the cap: 5 to 60 holds 30 and the device is asked for it, but
    // fixed rates of 15 and 60 do not, and frames are dropped. When whole is 0 the device is not
    // asked either.
    const bool held = std::any_of(rates.begin(), rates.end(), [&](const FrameRateRange& r) {
        return r.minimum <= *cap && r.maximum >= *cap;
    });
    FrameRatePlan plan;
    plan.formatAllows = fastestRate;
    if (held && whole >= 1)
        plan.deviceRate = whole;
    else
        plan.dropFrames = true;  // the device cannot run at the cap, or does not say what it can
    return plan;
}

// The rate must be above zero, as it divides; limitFrameRate passes only caps that planFrameRate
// has let through.
CameraSource::FrameGate::FrameGate(double maximumRate) : interval_(1.0 / maximumRate) {}

// At 30 a second the interval is 33.3 ms and a frame may come 8.3 ms early. From a 60 fps camera
// the frame at 0 passes, 16.7 is refused, 33.3 passes and the next is due at 66.7. One arriving at
// 26 also passes and still leaves 66.7 due, so early frames do not raise the average.
bool CameraSource::FrameGate::admit(double now) {
    if (!next_) {
        next_ = now + interval_;
        return true;
    }
    // A refused frame leaves the schedule as it was. After a gap until 1000 ms the next is due at
    // 1016.7, not at the long-past 66.7.
    if (now < *next_ - interval_ / 4) return false;
    // After a pause in the stream the schedule restarts rather than letting a burst through.
    next_ = std::max(*next_ + interval_, now + interval_ / 2);
    return true;
}

}  // namespace orvane
