/*
 * Lists video capture nodes, opens them, streams pictures from them through V4L2 and tells a
 * handler when cameras come and go. A listing starts from udev, or from a scan of /dev when no
 * udev context can be made, then probes nodes by opening them, sorts them by node number and picks
 * an identifier for each. An opened device is given a format and perhaps a rate, then started,
 * read and stopped; its destructor stops it too and closes the descriptor. It takes no lock, so
 * calls on one device must not overlap. A watch has its own thread, which lists again after udev
 * events and reports the difference from the list it kept.
 */
#include "platform/camera/camera_device_v4l2.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "core/base/numeric.h"
#include "platform/dispatch/thread_name.h"

namespace orvane {

namespace {

// Only a request: the driver may grant another number, and startStreaming works with whatever it
// grants from two up.
constexpr int kBufferCount = 4;

// A signal can interrupt the call before it did anything, so EINTR is tried again. Other failures
// come back as -1 with errno still set, and callers must read it before making another system
// call.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

// Non-blocking mode matters beyond the open itself: it makes VIDIOC_DQBUF answer EAGAIN when no
// picture waits, which is how the draining loop in readFrame ends. O_CLOEXEC keeps the camera from
// staying open in child programs. Returns -1 with errno set on failure.
int openNode(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    return fd;
}

// Sorts errno values into the kinds callers act on. ENOENT counts as gone because the node
// disappears with the camera, and ENOTTY is what an ioctl gives when the driver does not have it.
// Others, such as EBUSY, stay `failed`. setFormat tries its next code only on `unsupported`, so
// moving a value between groups changes that loop.
CameraDeviceError errorFor(int error, const std::string& path) {
    CameraDeviceErrorKind kind = CameraDeviceErrorKind::failed;
    switch (error) {
        case EACCES:
        case EPERM:
            kind = CameraDeviceErrorKind::accessDenied;
            break;
        case ENODEV:
        case ENXIO:
        case ENOENT:
            kind = CameraDeviceErrorKind::gone;
            break;
        case EINVAL:
        case ENOTTY:
            kind = CameraDeviceErrorKind::unsupported;
            break;
        default:
            break;
    }
    return {kind, path + ": " + std::generic_category().message(error)};
}

// Two codes fold into mjpeg, so formatsOf has to drop repeated sizes and setFormat has to try both
// codes on the way back.
std::optional<CameraPixelFormat> pixelFormatOf(std::uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG:
            return CameraPixelFormat::mjpeg;
        case V4L2_PIX_FMT_YUYV:
            return CameraPixelFormat::yuyv;
        default:
            return std::nullopt;
    }
}

// An interval is seconds per picture as a fraction, so the rate is its inverse: 1/30 gives 30 and
// 1001/30000 gives about 29.97. A zero numerator gives 0 instead of a division by zero.
double ratePerSecond(const v4l2_fract& interval) {
    if (interval.numerator == 0) return 0;
    return static_cast<double>(interval.denominator) / static_cast<double>(interval.numerator);
}

// `capabilities` covers the whole physical device, while `device_caps` covers just this node and
// is filled in only when the flag says so. Without the distinction, a camera's metadata node would
// pass for a capture node.
std::uint32_t captureCaps(const v4l2_capability& cap) {
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

// Streaming is required as well as capture because pictures are taken only through mapped buffers,
// never with read().
bool isCaptureNode(const v4l2_capability& cap) {
    const std::uint32_t caps = captureCaps(cap);
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// The driver's text fields are fixed arrays, so the scan is bounded by `size` as well as by the
// terminating zero.
std::string fixedText(const std::uint8_t* bytes, std::size_t size) {
    std::size_t n = 0;
    while (n < size && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string trimmed(std::string s) {
    const auto notSpace = [](unsigned char c) { return c != ' ' && c != '\n' && c != '\t' && c != '\r'; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // The reverse search's base() is one past the last character to keep. For an all-blank string
    // the first erase has already emptied it, and this one erases nothing.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Asks for index 0, 1, 2 and so on until the driver refuses, which is how V4L2 marks the end of a
// list. A driver that lists no intervals therefore gives an empty result, not an error.
std::vector<FrameRateRange> frameRatesOf(int fd, std::uint32_t fourcc, int width, int height) {
    std::vector<FrameRateRange> rates;
    for (std::uint32_t i = 0;; ++i) {
        v4l2_frmivalenum f{};
        f.index = i;
        f.pixel_format = fourcc;
        f.width = static_cast<std::uint32_t>(width);
        f.height = static_cast<std::uint32_t>(height);
        if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &f) < 0) break;
        if (f.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            const double fps = ratePerSecond(f.discrete);
            if (fps > 0) rates.push_back({fps, fps});
            continue;
        }
        // The longest interval is the lowest rate.
        const double low = ratePerSecond(f.stepwise.max);
        // The shortest interval is the highest rate: a minimum of 1/60 and a maximum of 1/5 become
        // the range 5 to 60. The step between intervals is not kept.
        const double high = ratePerSecond(f.stepwise.min);
        if (high > 0) rates.push_back({low, high});
        // A stepwise or continuous answer describes all the rates in one entry, so there is no
        // next index to ask for.
        break;
    }
    return rates;
}

// Every MJPEG and YUYV size with its rates; sizes already listed under the other MJPEG code
// are skipped.
std::vector<CameraFormat> formatsOf(int fd) {
    std::vector<CameraFormat> formats;
    for (std::uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
        const std::optional<CameraPixelFormat> pixelFormat = pixelFormatOf(desc.pixelformat);
        // Emulated formats are converted in software from another one the camera sends, so they
        // are left out.
        if (!pixelFormat || (desc.flags & V4L2_FMT_FLAG_EMULATED)) continue;

        std::vector<std::pair<int, int>> sizes;
        for (std::uint32_t s = 0;; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = desc.pixelformat;
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(saturatingNarrow<int>(size.discrete.width),
                                   saturatingNarrow<int>(size.discrete.height));
                continue;
            }
            V4l2CameraLayer::SizeRange range;
            range.minWidth = saturatingNarrow<int>(size.stepwise.min_width);
            range.maxWidth = saturatingNarrow<int>(size.stepwise.max_width);
            range.stepWidth = saturatingNarrow<int>(size.stepwise.step_width);
            range.minHeight = saturatingNarrow<int>(size.stepwise.min_height);
            range.maxHeight = saturatingNarrow<int>(size.stepwise.max_height);
            range.stepHeight = saturatingNarrow<int>(size.stepwise.step_height);
            // A range comes as a single entry, so it is turned into a handful of concrete sizes
            // and the enumeration ends.
            sizes = V4l2CameraLayer::sizesIn(range);
            break;
        }
        for (const auto& [w, h] : sizes) {
            if (w <= 0 || h <= 0) continue;
            // A camera offering 1280x720 under both MJPEG codes would otherwise show it twice. The
            // entry found first stays, with the rates asked for under its own code.
            const bool listed = std::any_of(formats.begin(), formats.end(), [&](const CameraFormat& f) {
                return f.pixelFormat == *pixelFormat && f.width == w && f.height == h;
            });
            if (listed) continue;
            formats.push_back({*pixelFormat, w, h, frameRatesOf(fd, desc.pixelformat, w, h)});
        }
    }
    return formats;
}

// One opened capture node. It owns the descriptor and the buffers mapped from it, which is why it
// cannot be copied: a second owner would unmap and close the same things again.
class V4l2Device final : public CameraDevice {
public:
    V4l2Device(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~V4l2Device() override {
        // Must come before the close, since stopping the stream and freeing the driver's buffers
        // both need the descriptor.
        stopStreaming();
        ::close(fd_);
    }
    V4l2Device(const V4l2Device&) = delete;
    V4l2Device& operator=(const V4l2Device&) = delete;

    Result<std::vector<CameraFormat>, CameraDeviceError> formats() override { return formatsOf(fd_); }

    Result<CameraStreamFormat, CameraDeviceError> setFormat(CameraPixelFormat pixelFormat, int width,
                                                            int height) override {
        // The buffers in use were sized for the current format, so it stays fixed until
        // stopStreaming.
        if (streaming_)
            return fail(CameraDeviceError{CameraDeviceErrorKind::failed, path_ + ": already streaming"});
        // Cameras name MJPEG with either code.
        const std::vector<std::uint32_t> codes =
            pixelFormat == CameraPixelFormat::mjpeg
                ? std::vector<std::uint32_t>{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG}
                : std::vector<std::uint32_t>{V4L2_PIX_FMT_YUYV};
        // Returned as it stands when the driver accepts the calls but puts another pixel format in
        // place of each code tried.
        CameraDeviceError last{CameraDeviceErrorKind::unsupported, path_ + ": pixel format not taken"};
        for (const std::uint32_t code : codes) {
            v4l2_format f{};
            f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // Keeps a zero or negative size from becoming a huge unsigned one: -1 would turn into
            // 4294967295.
            f.fmt.pix.width = static_cast<std::uint32_t>(std::max(width, 1));
            f.fmt.pix.height = static_cast<std::uint32_t>(std::max(height, 1));
            f.fmt.pix.pixelformat = code;
            f.fmt.pix.field = V4L2_FIELD_ANY;
            if (xioctl(fd_, VIDIOC_S_FMT, &f) < 0) {
                last = errorFor(errno, path_);
                // Only a refusal of the format itself is worth another code; a camera that is gone
                // or denied would fail the same way again.
                if (last.kind != CameraDeviceErrorKind::unsupported) return fail(last);
                continue;
            }
            // VIDIOC_S_FMT can succeed while choosing a different format, so the code has to be
            // compared. The size may be adjusted too, which is why `taken` is filled from the
            // driver's answer and not from the arguments.
            if (f.fmt.pix.pixelformat != code) continue;
            CameraStreamFormat taken;
            taken.pixelFormat = pixelFormat;
            taken.width = saturatingNarrow<int>(f.fmt.pix.width);
            taken.height = saturatingNarrow<int>(f.fmt.pix.height);
            taken.bytesPerLine = saturatingNarrow<int>(f.fmt.pix.bytesperline);
            // YUYV uses two bytes a pixel, so a row of 640 needs at least 1280 bytes. A driver
            // that reports less, such as 0, gets that minimum; a larger value is row padding and
            // is kept.
            if (pixelFormat == CameraPixelFormat::yuyv && taken.bytesPerLine < taken.width * 2) {
                taken.bytesPerLine = taken.width * 2;
            }
            if (taken.width <= 0 || taken.height <= 0) continue;
            // Kept because readFrame passes it along with each picture it hands out.
            format_ = taken;
            return taken;
        }
        return fail(last);
    }

    Result<double, CameraDeviceError> setFrameRate(int framesPerSecond) override {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The current parameters are read first to learn whether the rate can be changed, and so
        // that the fields not touched here go back as the driver gave them.
        if (xioctl(fd_, VIDIOC_G_PARM, &parm) < 0) return fail(errorFor(errno, path_));
        if (!(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
            return fail(CameraDeviceError{CameraDeviceErrorKind::unsupported,
                                          path_ + ": the driver cannot change the frame rate"});
        }
        // The driver takes an interval, not a rate: 30 pictures a second is 1/30. Anything below 1
        // is asked for as 1.
        parm.parm.capture.timeperframe.numerator = 1;
        parm.parm.capture.timeperframe.denominator = static_cast<std::uint32_t>(std::max(framesPerSecond, 1));
        if (xioctl(fd_, VIDIOC_S_PARM, &parm) < 0) return fail(errorFor(errno, path_));
        // The driver writes back the interval it really took, so asking for 30 may return 25.
        return ratePerSecond(parm.parm.capture.timeperframe);
    }

    // Requests buffers, maps them, queues them and only then turns the stream on. A failure at any
    // step after the request undoes the earlier ones, so the device can be started again. Starting
    // a running stream does nothing.
    Result<Unit, CameraDeviceError> startStreaming() override {
        if (streaming_) return Unit{};
        v4l2_requestbuffers request{};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_REQBUFS, &request) < 0) return fail(errorFor(errno, path_));
        // Set before the count is checked, so that releaseBuffers also gives back a grant that is
        // too small.
        requested_ = true;
        // With a single buffer the driver would have nothing to fill while the reader holds it.
        if (request.count < 2) {
            releaseBuffers();
            return fail(
                CameraDeviceError{CameraDeviceErrorKind::failed, path_ + ": too few capture buffers"});
        }
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) {
                // The error is built before the cleanup, whose own system calls may overwrite
                // errno. The failure paths below keep the same order.
                const CameraDeviceError error = errorFor(errno, path_);
                releaseBuffers();
                return fail(error);
            }
            void* start =
                ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
            if (start == MAP_FAILED) {
                const CameraDeviceError error = errorFor(errno, path_);
                releaseBuffers();
                return fail(error);
            }
            // Mapped in index order, so the position in `buffers_` is the driver's buffer index.
            // readFrame relies on this to find a picture.
            buffers_.push_back({static_cast<std::uint8_t*>(start), buffer.length});
        }
        // The driver fills only buffers that are queued, so it is given all of them before the
        // stream starts.
        for (std::uint32_t i = 0; i < buffers_.size(); ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
                const CameraDeviceError error = errorFor(errno, path_);
                releaseBuffers();
                return fail(error);
            }
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
            const CameraDeviceError error = errorFor(errno, path_);
            releaseBuffers();
            return fail(error);
        }
        streaming_ = true;
        return Unit{};
    }

    // Waits for a picture, skips to the newest one and lends it to the handler. The result is true
    // for an intact picture, false when none came in time or the one taken was damaged or empty,
    // and an error when the stream cannot go on.
    Result<bool, CameraDeviceError> readFrame(double timeoutSeconds, const PictureHandler& handler) override {
        if (!streaming_)
            return fail(CameraDeviceError{CameraDeviceErrorKind::failed, path_ + ": not streaming"});
        // 0.25 seconds becomes 250 ms. A negative timeout becomes 0 and only looks, and anything
        // over a minute is cut to 60000 ms.
        const int timeoutMs = std::clamp(saturatingCast<int>(timeoutSeconds * 1000.0), 0, 60'000);
        pollfd p{fd_, POLLIN, 0};
        int ready;
        // An interrupted wait starts over with the full timeout, so signals can make the call last
        // longer than asked.
        do {
            ready = ::poll(&p, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return fail(errorFor(errno, path_));
        if (ready == 0) return false;

        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
            const int error = errno;
            // An error condition with nothing to take would wake every poll at once.
            if (error == EAGAIN && !(p.revents & (POLLERR | POLLHUP))) return false;
            if (error == EAGAIN) {
                return fail(CameraDeviceError{CameraDeviceErrorKind::failed, path_ + ": the stream stopped"});
            }
            return fail(errorFor(error, path_));
        }
        // Pictures that waited while the last one was handled are stale: take the newest and
        // give the older ones straight back, so a slow reader never works through a backlog.
        for (;;) {
            // With A, B and C waiting, A is in hand from above; taking B returns A, taking C
            // returns B, and the next attempt finds nothing, leaving C. A buffer goes back only
            // once a newer one is held, so there is always a picture to deliver.
            v4l2_buffer newer{};
            newer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            newer.memory = V4L2_MEMORY_MMAP;
            // Any failure ends the loop, not just an empty queue, and the picture already in hand
            // is still delivered.
            if (xioctl(fd_, VIDIOC_DQBUF, &newer) < 0) break;
            if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0) return fail(errorFor(errno, path_));
            buffer = newer;
        }
        if (buffer.index >= buffers_.size()) {
            return fail(CameraDeviceError{CameraDeviceErrorKind::failed, path_ + ": unknown capture buffer"});
        }
        const Buffer& mapped = buffers_[buffer.index];
        // Compressed pictures vary in length, so the driver's count is used, but never beyond the
        // mapping the handler will read from.
        const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapped.length);
        const bool intact = !(buffer.flags & V4L2_BUF_FLAG_ERROR) && used > 0;
        // The handler sees the mapped memory itself. The bytes hold only during the call, because
        // the driver may overwrite them once the buffer is queued again below; a handler that
        // needs them longer must copy them.
        if (intact && handler) handler(CameraPicture{format_, mapped.start, used});

        // Damaged pictures are queued again too; otherwise each one would take a buffer out of use
        // until the driver had none left.
        if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0) return fail(errorFor(errno, path_));
        return intact;
    }

    // May be called at any time and more than once: the flags make each step run only when there
    // is something to undo. The ioctl's result is ignored because the camera may already be
    // unplugged.
    void stopStreaming() override {
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        releaseBuffers();
    }

private:
    struct Buffer {
        std::uint8_t* start = nullptr;
        std::size_t length = 0;
    };

    // The mappings go first, since a driver may refuse to free buffers that are still mapped. A
    // request for zero buffers then frees them, which also lets a later setFormat change the
    // format.
    void releaseBuffers() {
        for (const Buffer& b : buffers_) ::munmap(b.start, b.length);
        buffers_.clear();
        if (requested_) {
            v4l2_requestbuffers request{};
            request.count = 0;
            request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            request.memory = V4L2_MEMORY_MMAP;
            xioctl(fd_, VIDIOC_REQBUFS, &request);
            requested_ = false;
        }
    }

    int fd_;
    std::string path_;
    CameraStreamFormat format_;
    std::vector<Buffer> buffers_;
    // True while the driver holds buffers for this descriptor. It is separate from `streaming_`
    // because a start can fail after the grant and before the stream is on.
    bool requested_ = false;
    bool streaming_ = false;
};

// What one node says about itself, before identifiers are given out.
struct Node {
    CameraDeviceInfo info;
    V4l2CameraLayer::IdCandidates ids;
    std::string index = "0";  // which node of its device this is
    int number = INT_MAX;     // N of /dev/videoN, for a stable order
};

// "/dev/video12" is read as 1, then 1 * 10 + 2 = 12. A name with anything but digits after the
// prefix gives INT_MAX, which sorts last and makes nodesFromDev skip it. The limit is checked
// after every digit, so the multiplication cannot overflow.
int nodeNumber(const std::string& path) {
    const std::string_view prefix = "/dev/video";
    if (path.rfind(prefix, 0) != 0) return INT_MAX;
    int n = 0;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return INT_MAX;
        n = n * 10 + (path[i] - '0');
        if (n > 1'000'000) return INT_MAX;
    }
    return n;
}

// `denied` means only that opening failed for lack of permission; every other reason for not being
// a usable camera is `other`.
enum class Probe { camera, denied, other };

// Opens the node just long enough to ask what it is: a capture node offering MJPEG or YUYV.
Probe probe(Node& node) {
    const int fd = openNode(node.info.path);
    if (fd < 0) return (errno == EACCES || errno == EPERM) ? Probe::denied : Probe::other;
    v4l2_capability cap{};
    const bool capture = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && isCaptureNode(cap);
    const bool usable = capture && !formatsOf(fd).empty();
    ::close(fd);
    if (!usable) return Probe::other;
    // A name already found through udev is kept, and the driver's card name only fills a gap.
    if (node.info.name.empty()) node.info.name = trimmed(fixedText(cap.card, sizeof cap.card));
    const std::string bus = fixedText(cap.bus_info, sizeof cap.bus_info);
    // Nodes of one camera share the bus text, so the node index tells them apart: bus "usb-1" with
    // index 0 gives "v4l2:usb-1#0".
    if (!bus.empty()) node.ids.busInfo = "v4l2:" + bus + "#" + node.index;
    return Probe::camera;
}

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
};
using UdevRef = std::unique_ptr<udev, UdevDeleter>;

// Each udev_device is released by hand on every way out of the loop body. The strings read from it
// belong to it, so whatever is needed later is copied or evaluated before the release.
std::vector<Node> nodesFromUdev(udev* u) {
    std::vector<Node> nodes;
    udev_enumerate* enumerate = udev_enumerate_new(u);
    if (!enumerate) return nodes;
    udev_enumerate_add_match_subsystem(enumerate, "video4linux");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device* device = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!device) continue;
        const char* devnode = udev_device_get_devnode(device);
        const char* sysname = udev_device_get_sysname(device);
        // The subsystem also holds nodes of other kinds, such as radio and VBI, whose names do not
        // start with "video".
        if (!devnode || !sysname || std::string_view(sysname).rfind("video", 0) != 0) {
            udev_device_unref(device);
            continue;
        }
        Node node;
        node.info.path = devnode;
        node.number = nodeNumber(node.info.path);
        node.ids.node = node.info.path;
        if (const char* name = udev_device_get_sysattr_value(device, "name")) node.info.name = trimmed(name);
        const char* index = udev_device_get_sysattr_value(device, "index");
        if (index) node.index = trimmed(index);
        udev_list_entry* link;
        udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(device)) {
            const std::string path = udev_list_entry_get_name(link);
            // The first link of each kind wins; a node may have several.
            if (node.ids.byId.empty() && path.rfind("/dev/v4l/by-id/", 0) == 0) node.ids.byId = path;
            if (node.ids.byPath.empty() && path.rfind("/dev/v4l/by-path/", 0) == 0) node.ids.byPath = path;
        }
        // A camera on a port the firmware marks as fixed is built into the computer.
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
            const char* removable = udev_device_get_sysattr_value(usb, "removable");
            node.info.builtIn = removable && std::string_view(removable) == "fixed";
        }
        const char* caps = udev_device_get_property_value(device, "ID_V4L_CAPABILITIES");
        const bool captureByUdev = caps && std::string_view(caps).find(":capture:") != std::string_view::npos;
        // A missing property is not a no: such a node is still probed. Only a node udev has
        // examined and found without capture is skipped, which saves opening it.
        const bool notCapture = caps && !captureByUdev;
        udev_device_unref(device);
        if (notCapture) continue;

        switch (probe(node)) {
            case Probe::camera:
                nodes.push_back(std::move(node));
                break;
            case Probe::denied:
                // Listed so that choosing it explains why it cannot be used.
                if (captureByUdev) {
                    // The probe could not open the node to read its card name, so the path serves
                    // as the name.
                    if (node.info.name.empty()) node.info.name = node.info.path;
                    nodes.push_back(std::move(node));
                }
                break;
            case Probe::other:
                break;
        }
    }
    udev_enumerate_unref(enumerate);
    return nodes;
}

// Without udev: the /dev/videoN nodes and the links that point at them.
std::vector<Node> nodesFromDev() {
    namespace fs = std::filesystem;
    // Both maps go from the real node path to the link that points at it, the reverse of what the
    // folders hold.
    std::map<std::string, std::string> byId, byPath;
    for (const auto& [folder, links] :
         {std::pair{"/dev/v4l/by-id", &byId}, std::pair{"/dev/v4l/by-path", &byPath}}) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path target = fs::canonical(it->path(), ec);
            if (ec) {
                // A link whose target has vanished costs only itself. The code must be cleared
                // because the loop condition would otherwise end the whole folder.
                ec.clear();
                continue;
            }
            links->emplace(target.string(), it->path().string());
        }
    }
    std::vector<Node> nodes;
    std::error_code ec;
    for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
        Node node;
        node.info.path = it->path().string();
        node.number = nodeNumber(node.info.path);
        // Filters on the name before anything is opened, since /dev is full of unrelated devices.
        if (node.number == INT_MAX) continue;
        node.ids.node = node.info.path;
        if (auto f = byId.find(node.info.path); f != byId.end()) node.ids.byId = f->second;
        if (auto f = byPath.find(node.info.path); f != byPath.end()) node.ids.byPath = f->second;
        // A node that may not be opened is dropped here, unlike in nodesFromUdev, because nothing
        // else tells whether it captures.
        if (probe(node) == Probe::camera) nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<CameraDeviceInfo> listDevices() {
    UdevRef u(udev_new());
    std::vector<Node> nodes = u ? nodesFromUdev(u.get()) : nodesFromDev();
    // Compares numbers and not text, so video2 comes before video10.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const Node& a, const Node& b) { return a.number < b.number; });
    std::vector<V4l2CameraLayer::IdCandidates> candidates;
    for (const Node& n : nodes) candidates.push_back(n.ids);
    // The identifiers are chosen for the whole list at once, since stableIds must see which ones
    // are shared. They come back in the order of `nodes`, so ids[i] belongs to nodes[i].
    const std::vector<std::string> ids = V4l2CameraLayer::stableIds(candidates);
    std::vector<CameraDeviceInfo> devices;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        CameraDeviceInfo info = nodes[i].info;
        info.id = ids[i];
        if (info.name.empty()) info.name = info.path;
        devices.push_back(std::move(info));
    }
    return devices;
}

// Stands in when udev cannot be used: the caller still gets an object to hold, and the handler is
// never called.
class NoWatch final : public CameraDeviceWatch {};

// One thread that waits for udev's video4linux events and reports the difference they made
// to the camera list, so only capture nodes are reported and each under its stable id.
class UdevWatch final : public CameraDeviceWatch {
public:
    // Every failure releases what was taken so far and falls back to NoWatch, so the caller never
    // gets null.
    static std::unique_ptr<CameraDeviceWatch> make(CameraDeviceLayer::HotplugHandler handler) {
        UdevRef u(udev_new());
        if (!u) return std::make_unique<NoWatch>();
        // Listening to "udev" and not to the kernel means events arrive after udev's rules have
        // run, when the links and properties that nodesFromUdev reads are in place.
        udev_monitor* monitor = udev_monitor_new_from_netlink(u.get(), "udev");
        if (!monitor) return std::make_unique<NoWatch>();
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0) {
            udev_monitor_unref(monitor);
            return std::make_unique<NoWatch>();
        }
        // Lets the destructor wake the thread from a poll that has no timeout.
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            udev_monitor_unref(monitor);
            return std::make_unique<NoWatch>();
        }
        return std::unique_ptr<CameraDeviceWatch>(
            new UdevWatch(std::move(u), monitor, wake, std::move(handler)));
    }

    // Wakes the thread and joins it before closing what it polls. The handler runs on that thread,
    // so it must not destroy the watch: the thread would be waiting for itself.
    ~UdevWatch() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        ::close(wake_);
        udev_monitor_unref(monitor_);
    }

private:
    UdevWatch(UdevRef u, udev_monitor* monitor, int wake, CameraDeviceLayer::HotplugHandler handler)
        : udev_(std::move(u)), monitor_(monitor), wake_(wake), handler_(std::move(handler)) {
        // The monitor is already receiving by now, so a camera plugged in during this listing
        // still causes another one. The thread starts last because it uses all the other members.
        known_ = listDevices();
        thread_ = std::thread([this] { run(); });
    }

    void run() {
        setCurrentThreadName("orvane.camera-watch");
        const int monitorFd = udev_monitor_get_fd(monitor_);
        for (;;) {
            pollfd fds[2] = {{monitorFd, POLLIN, 0}, {wake_, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the monitor, so a pending event does not delay the end with another
            // listing.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            while (udev_device* device = udev_monitor_receive_device(monitor_)) udev_device_unref(device);
            // One camera can bring several nodes and so several events. The queue is emptied
            // first, and a single listing covers them all.
            report(listDevices());
        }
    }

    // With A and B known and B and C present now, it reports A removed and then C added. Only
    // identifiers are compared, so a camera whose path changed under the same identifier is not
    // reported. `known_` is replaced last because both loops need the old list.
    void report(std::vector<CameraDeviceInfo> now) {
        const auto has = [](const std::vector<CameraDeviceInfo>& list, const std::string& id) {
            return std::any_of(list.begin(), list.end(),
                               [&](const CameraDeviceInfo& d) { return d.id == id; });
        };
        for (const CameraDeviceInfo& d : known_) {
            if (!has(now, d.id)) handler_({CameraHotplug::Kind::removed, d});
        }
        for (const CameraDeviceInfo& d : now) {
            if (!has(known_, d.id)) handler_({CameraHotplug::Kind::added, d});
        }
        known_ = std::move(now);
    }

    UdevRef udev_;
    udev_monitor* monitor_;
    int wake_;
    CameraDeviceLayer::HotplugHandler handler_;
    std::vector<CameraDeviceInfo> known_;
    std::thread thread_;
};

// Steps count from the minimum, not from zero: with a minimum of 120 and a step of 8, 1080 fits
// because 960 is a multiple of 8. A step of 0 or 1 allows every value in the range and keeps the
// remainder from dividing by zero.
bool fitsSteps(int value, int minimum, int maximum, int step) {
    if (value < minimum || value > maximum) return false;
    return step <= 1 || (value - minimum) % step == 0;
}

}  // namespace

std::vector<CameraDeviceInfo> V4l2CameraLayer::devices() { return listDevices(); }

// Opens by path; the identifier plays no part. The descriptor is closed here on every failure and
// belongs to the V4l2Device from then on.
Result<std::unique_ptr<CameraDevice>, CameraDeviceError> V4l2CameraLayer::open(
    const CameraDeviceInfo& device) {
    const int fd = openNode(device.path);
    if (fd < 0) return fail(errorFor(errno, device.path));
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        const CameraDeviceError error = errorFor(errno, device.path);
        ::close(fd);
        return fail(error);
    }
    // Asked again although listed cameras were probed, because the path may have passed to another
    // device since.
    if (!isCaptureNode(cap)) {
        ::close(fd);
        return fail(
            CameraDeviceError{CameraDeviceErrorKind::unsupported, device.path + ": not a capture device"});
    }
    return std::unique_ptr<CameraDevice>(std::make_unique<V4l2Device>(fd, device.path));
}

std::unique_ptr<CameraDeviceWatch> V4l2CameraLayer::watch(HotplugHandler handler) {
    return UdevWatch::make(std::move(handler));
}

// Picks the most lasting name a node has. A by-id link shared by several nodes, as cameras alike
// in model and serial number may do, is dropped for all of them: for X, X and Y the first two fall
// back to their by-path link and the third keeps Y. The node path comes last because its number
// can change with the order of plugging in.
std::vector<std::string> V4l2CameraLayer::stableIds(const std::vector<IdCandidates>& nodes) {
    std::map<std::string, int> byIdUses;
    for (const IdCandidates& n : nodes) {
        if (!n.byId.empty()) ++byIdUses[n.byId];
    }
    std::vector<std::string> ids;
    for (const IdCandidates& n : nodes) {
        if (!n.byId.empty() && byIdUses[n.byId] == 1)
            ids.push_back(n.byId);
        else if (!n.byPath.empty())
            ids.push_back(n.byPath);
        else if (!n.busInfo.empty())
            ids.push_back(n.busInfo);
        else
            ids.push_back(n.node);
    }
    return ids;
}

// Reduces a range to the common sizes it allows, with its largest size in front. Widths 160 to
// 1600 by 16 and heights 120 to 1200 by 8 give 1600x1200, 1280x720 and 640x480; 1920 is too wide.
std::vector<std::pair<int, int>> V4l2CameraLayer::sizesIn(const SizeRange& r) {
    std::vector<std::pair<int, int>> sizes;
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{640, 480}}) {
        if (fitsSteps(w, r.minWidth, r.maxWidth, r.stepWidth) &&
            fitsSteps(h, r.minHeight, r.maxHeight, r.stepHeight)) {
            sizes.emplace_back(w, h);
        }
    }
    // Added only when it is not already one of the common sizes, so a range ending at 1920x1080
    // lists that size once.
    const std::pair<int, int> largest{r.maxWidth, r.maxHeight};
    if (largest.first > 0 && largest.second > 0 &&
        std::find(sizes.begin(), sizes.end(), largest) == sizes.end()) {
        sizes.insert(sizes.begin(), largest);
    }
    return sizes;
}

}  // namespace orvane
