/*
 * Runs CameraSource against a fake camera layer and a hand-set clock, so that choosing a device,
 * format and frame rate, streaming, mirroring and failing can be checked without hardware. Plain
 * tests feed tables to the static decision functions. Fixture tests add cameras to the layer, make
 * a source, start it with a collector, push pictures and wait until the layer reports them read. A
 * camera has to be added before the source is made, because making one fails when the layer has
 * none. Frames and events arrive through callbacks into two vectors that share one mutex and
 * condition variable.
 */
#include "app/sources/camera_source.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "platform/camera/camera_device_fake.h"
#include "platform/clock/fake_clock.h"

namespace orvane {
namespace {

using EventKind = CameraSource::Event::Kind;

CameraDeviceInfo info(std::string id, std::string name, bool builtIn = false) {
    return {std::move(id), std::move(name), "/dev/" + name, builtIn};
}

// Without given rates the format claims 1 to 30 frames a second, a range that a cap of 30 leaves
// alone in the planning table below.
CameraFormat format(CameraPixelFormat pixelFormat, int w, int h,
                    std::vector<FrameRateRange> rates = {{1, 30}}) {
    return {pixelFormat, w, h, std::move(rates)};
}

FakeCameraLayer::Camera camera(std::string id, std::vector<CameraFormat> formats = {}) {
    FakeCameraLayer::Camera c;
    c.info = info(id, "Camera " + id);
    // An empty list is replaced by one 1280×720 YUYV format, which matches the hd720 default of
    // the fixture's make. A test that needs a camera without formats therefore has to clear the
    // field after this call, as the start failure table does.
    c.formats = formats.empty() ? std::vector<CameraFormat>{format(CameraPixelFormat::yuyv, 1280, 720)}
                                : std::move(formats);
    return c;
}

// A 4×2 YUYV picture: white on the left half, black on the right.
constexpr CameraStreamFormat kSmall{CameraPixelFormat::yuyv, 4, 2, 8};
std::vector<std::uint8_t> whiteLeft() {
    // The bytes run Y, U, Y, V. Luma 235 is white and 16 is black in video range, and 128 is
    // neutral chroma. Four pixels take 8 bytes, so these 16 bytes are two equal rows.
    return {235, 128, 235, 128, 16, 128, 16, 128, 235, 128, 235, 128, 16, 128, 16, 128};
}

// Frames have four bytes a pixel, so byte 0 belongs to the first pixel of the row and byte 12 to
// the fourth. The limits of 200 and 50 leave room for rounding in the colour conversion.
bool leftIsWhite(const Frame& f) { return f.pixelBuffer->row(0)[0] > 200 && f.pixelBuffer->row(0)[12] < 50; }

class CameraSourceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeCameraLayer> layer = std::make_shared<FakeCameraLayer>();
    // Sources get the address of this clock, so they must be gone before the fixture is. The tests
    // hold them in local variables, which end first.
    FakeClock clock;

    // Guards both vectors below. The callbacks append under it and the helpers read under it, and
    // every append also wakes whoever waits on the condition variable.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Frame> frames;
    std::vector<CameraSource::Event> events;

    CameraSource::Environment environment(std::optional<double> cap = std::nullopt) {
        CameraSource::Environment e;
        e.devices = layer;
        e.clock = &clock;
        e.maximumFrameRate = cap;
        // The callback captures the fixture, which is a further reason for a source not to outlive
        // it.
        e.onEvent = [this](const CameraSource::Event& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
            changed.notify_all();
        };
        return e;
    }

    std::unique_ptr<CameraSource> make(std::optional<std::string> id = std::nullopt, bool mirrored = false,
                                       CameraResolution resolution = CameraResolution::hd720,
                                       std::optional<double> cap = std::nullopt) {
        auto made = CameraSource::make(std::move(id), std::nullopt, mirrored, resolution, environment(cap));
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns a pointer. After a failure the caller gets null.
        EXPECT_TRUE(made.ok());
        return made.ok() ? std::move(made).value() : nullptr;
    }

    CameraSource::OnFrame collect() {
        return [this](Frame f) {
            std::lock_guard lock(mutex);
            frames.push_back(std::move(f));
            changed.notify_all();
        };
    }

    std::size_t frameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }

    bool waitForEvent() {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so an event that came earlier is not missed.
        // If none comes, the wait gives up after five seconds and returns false, and the test
        // fails instead of hanging.
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return !events.empty(); });
    }

    // Pushes one small picture and waits until the source has taken it.
    void feed(const std::string& id, int& reads, std::vector<std::uint8_t> bytes = whiteLeft()) {
        layer->push(id, std::move(bytes), kSmall);
        // The layer counts reads per camera from the beginning, so the caller keeps the running
        // total in `reads`: the first feed waits for 1, the second for 2. A failed ASSERT here
        // leaves just this helper, not the test that called it.
        ASSERT_TRUE(layer->waitForReads(id, ++reads));
    }
};

// A name matches by part and without regard to case: "pro WEBCAM" finds "HD Pro Webcam C920" at
// index 1. When neither the identifier nor the name matches, index 0 is the answer.
TEST(CameraSourceChoice, IdThenNameThenFirstDevice) {
    const std::vector<CameraDeviceInfo> devices = {info("a", "Integrated Camera"),
                                                   info("b", "HD Pro Webcam C920")};
    using Id = std::optional<std::string>;
    struct Case {
        Id id, name;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {"b", std::nullopt, 1},
        {"gone", std::nullopt, 0},  // an identifier of nothing falls back to the first camera
        {"a", "webcam", 0},         // the identifier wins over the name
        {std::nullopt, "pro WEBCAM", 1},
        {"", "c920", 1},
        {std::nullopt, "nothing like it", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CameraSource::chooseDevice(devices, c.id, c.name), c.chosen)
            << c.id.value_or("-") << " / " << c.name.value_or("-");
    }
    // With no devices there is nothing to fall back to, so the result is empty even though an
    // identifier and a name are given.
    EXPECT_EQ(CameraSource::chooseDevice({}, Id("a"), Id("b")), std::nullopt);
}

TEST_F(CameraSourceTest, NoCameraAtAllIsNoDevice) {
    auto made =
        CameraSource::make(std::nullopt, std::nullopt, false, CameraResolution::automatic, environment());
    // Making the source already fails here, before any start. The other camera failures in these
    // tests show up when the source starts.
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), CameraError::noDevice);
    EXPECT_EQ(description(made.error()), "no camera found");
}

TEST(CameraSourceFormat, PresetSizesThenTheLargest) {
    using P = CameraPixelFormat;
    // Both preset sizes exist here in two pixel formats, and the YUYV ones are slow: 5 frames a
    // second at 1080 rows and 10 at 720. The MJPEG formats reach 30 and are expected to win.
    const std::vector<CameraFormat> full = {
        format(P::yuyv, 640, 480),   format(P::yuyv, 1920, 1080, {{5, 5}}),  format(P::mjpeg, 1920, 1080),
        format(P::mjpeg, 1280, 720), format(P::yuyv, 1280, 720, {{10, 10}}), format(P::mjpeg, 640, 480)};
    // Without a 1080 format, a request for hd1080 settles for the other preset size, 1280×720.
    const std::vector<CameraFormat> no1080 = {format(P::yuyv, 640, 480), format(P::yuyv, 1280, 720)};
    // The largest size, 640×480, comes in both pixel formats with the same rates. YUYV is expected
    // although MJPEG stands earlier in the list, so the order of the list does not decide.
    const std::vector<CameraFormat> small = {format(P::yuyv, 320, 240), format(P::mjpeg, 640, 480),
                                             format(P::yuyv, 640, 480)};
    struct Case {
        std::vector<CameraFormat> formats;
        CameraResolution resolution;
        std::optional<CameraFormat> chosen;
    };
    const Case cases[] = {
        {full, CameraResolution::hd1080, format(P::mjpeg, 1920, 1080)},
        {full, CameraResolution::hd720, format(P::mjpeg, 1280, 720)},
        {no1080, CameraResolution::hd1080, format(P::yuyv, 1280, 720)},
        // Neither preset size: the largest, and YUYV at sizes USB carries it well.
        {small, CameraResolution::hd1080, format(P::yuyv, 640, 480)},
        {{}, CameraResolution::hd720, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CameraSource::chooseFormat(c.formats, c.resolution), c.chosen);

    // The flag matters just for the automatic setting: true gives hd720 and false hd1080. An
    // explicit hd720 stays as it is when the flag is false.
    EXPECT_EQ(CameraSource::resolved(CameraResolution::automatic, true), CameraResolution::hd720);
    EXPECT_EQ(CameraSource::resolved(CameraResolution::automatic, false), CameraResolution::hd1080);
    EXPECT_EQ(CameraSource::resolved(CameraResolution::hd720, false), CameraResolution::hd720);
}

// A readable number in the variable overrides the item, even when it means no cap: "0" with the
// item on gives none, not 30. "nan" and "inf" count as readable and also give none, while "fast"
// falls through to the item, which gives 30 when on.
TEST(CameraSourceFrameRate, CapFromTheVariableThenTheOptimisationItem) {
    struct Case {
        const char* variable;
        bool camera30;
        std::optional<double> cap;
    };
    const Case cases[] = {
        {nullptr, false, std::nullopt},
        {nullptr, true, 30},
        {"24", false, 24},
        {"12.5", true, 12.5},
        {"0", true, std::nullopt},
        {"-5", true, std::nullopt},
        {"fast", true, 30},  // unreadable counts as unset
        {"fast", false, std::nullopt},
        {"nan", true, std::nullopt},
        {"inf", true, std::nullopt},
    };
    for (const Case& c : cases) {
        // Streaming a null character pointer as text is undefined, so the message puts a word in
        // its place.
        EXPECT_EQ(CameraSource::maximumFrameRate(c.variable, c.camera30), c.cap)
            << (c.variable ? c.variable : "unset") << " " << c.camera30;
    }
}

TEST(CameraSourceFrameRate, PlansTheDeviceRateOrDroppingFrames) {
    using Plan = CameraSource::FrameRatePlan;
    struct Case {
        std::optional<double> cap;
        std::vector<FrameRateRange> rates;
        Plan plan;
    };
    const Case cases[] = {
        {std::nullopt, {{1, 60}}, {}},
        {30, {{1, 30}}, {}},  // already about the cap
        {30, {{1, 30.4}}, {}},
        {30, {{1, 60}}, {30, false, 60}},
        {29.97, {{1, 60}}, {29, false, 60}},
        {30, {{60, 60}, {30, 30}, {15, 15}}, {30, false, 60}},
        {20, {{60, 60}, {30, 30}}, {std::nullopt, true, 60}},  // no rate holds the cap
        {30, {}, {std::nullopt, true, 0}},                     // the device does not say
        {0.5, {{0.1, 60}}, {std::nullopt, true, 60}},          // below one frame a second
    };
    for (const Case& c : cases) EXPECT_EQ(CameraSource::planFrameRate(c.cap, c.rates), c.plan);
}

TEST(CameraSourceFrameRate, GateHalvesDoubleRateAndPassesJitter) {
    CameraSource::FrameGate half(30);
    int passed = 0;
    // Sixty pictures come 16.7 ms apart, and the cap of 30 allows one every 33.3 ms, so every
    // second one has to go.
    for (int i = 0; i < 60; ++i) passed += half.admit(i / 60.0) ? 1 : 0;
    EXPECT_EQ(passed, 30);

    CameraSource::FrameGate steady(30);
    // The offsets are in seconds. Picture 3 comes 6 ms late and picture 4 comes 6 ms early, which
    // leaves 21.3 ms between them instead of 33.3. The gate must still pass both, so it cannot
    // simply demand the full interval since the last picture.
    const double jitter[] = {0, 0.005, -0.004, 0.006, -0.006, 0.003};
    passed = 0;
    for (int i = 0; i < 30; ++i) passed += steady.admit(i / 30.0 + jitter[i % 6]) ? 1 : 0;
    EXPECT_EQ(passed, 30);

    // A long pause does not let a burst through afterwards.
    CameraSource::FrameGate paused(10);
    EXPECT_TRUE(paused.admit(0));
    EXPECT_TRUE(paused.admit(5));
    // At 10 frames a second the five idle seconds cover some fifty intervals. They must not be
    // saved up: 10 ms after the last admitted picture is still too soon.
    EXPECT_FALSE(paused.admit(5.01));
}

TEST(CameraSourceList, InfoAndIcons) {
    FakeCameraLayer layer;
    // The built-in flag is set for the first camera alone, which gets the laptop icon. The second
    // has the word for its icon in capitals in its name, and the third gets the general webcam
    // icon.
    for (auto [id, name, builtIn] :
         {std::tuple{"1", "Integrated Camera", true}, std::tuple{"2", "LG UltraFine DISPLAY Camera", false},
          std::tuple{"3", "HD Pro Webcam C920", false}}) {
        FakeCameraLayer::Camera c;
        c.info = info(id, name, builtIn);
        layer.add(c);
    }
    EXPECT_EQ(CameraSource::cameras(layer),
              (std::vector<CameraSource::Info>{{"1", "Integrated Camera", false, "laptopcomputer"},
                                               {"2", "LG UltraFine DISPLAY Camera", false, "display"},
                                               {"3", "HD Pro Webcam C920", false, "web.camera"}}));
}

TEST_F(CameraSourceTest, StreamsTheChosenFormatAsBgraFrames) {
    layer->add(camera("a"));
    using P = CameraPixelFormat;
    layer->add(
        camera("b", {format(P::yuyv, 640, 480), format(P::mjpeg, 1920, 1080), format(P::mjpeg, 1280, 720)}));
    // Camera "a" was added first, so opening "b" shows that the identifier was followed. Its 1080p
    // MJPEG format is the second of three in the list.
    auto source = make("b", false, CameraResolution::hd1080);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->name(), "Camera b");
    ASSERT_TRUE(source->start(collect()).ok());
    EXPECT_EQ(layer->record("b").format, (CameraStreamFormat{P::mjpeg, 1920, 1080, 0}));
    // No cap was given, so the device is left at its own rate and is not asked for one.
    EXPECT_EQ(layer->record("b").frameRateAsked, std::nullopt);
    EXPECT_TRUE(layer->record("b").streaming);
    EXPECT_EQ(layer->record("a").opens, 0);

    // A small JPEG in place of a 1080p one: the frame takes the picture's own size.
    cv::Mat image(16, 32, CV_8UC3, cv::Scalar(0, 0, 0));
    // Paints columns 0 to 15 of 32 white and leaves the right half black, so that a swap of sides
    // would show below.
    image(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar(255, 255, 255));
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95}));
    layer->push("b", jpeg);
    ASSERT_TRUE(layer->waitForReads("b", 1));
    ASSERT_EQ(frameCount(), 1u);
    // The reference into the vector stays valid because no further picture is pushed in this test.
    const Frame& f = frames[0];
    EXPECT_EQ(f.width(), 32);
    EXPECT_EQ(f.height(), 16);
    // Samples the middle row at columns 4 and 28, well away from the edge at column 16 where JPEG
    // smears. Offset 1 is green and offset 3 is alpha, and the limits of 220 and 35 allow for
    // compression loss.
    const std::uint8_t* row = f.pixelBuffer->row(8);
    EXPECT_GT(row[4 * 4 + 1], 220);
    EXPECT_LT(row[4 * 28 + 1], 35);
    EXPECT_EQ(row[4 * 28 + 3], 255);

    source->stop();
    // The test waits for the device to close before it reads the streaming flag, so the check does
    // not depend on when the closing happens.
    EXPECT_TRUE(layer->waitForClose("b"));
    EXPECT_FALSE(layer->record("b").streaming);
}

TEST_F(CameraSourceTest, MirroringFromTheStartAndOnRequest) {
    layer->add(camera("a"));
    auto source = make("a", true);
    ASSERT_TRUE(source->start(collect()).ok());
    int reads = 0;
    feed("a", reads);
    ASSERT_EQ(frameCount(), 1u);
    EXPECT_FALSE(leftIsWhite(frames[0]));

    // The change is queued behind the read under way, so it shows within a few pictures and
    // stays from then on.
    source->setMirrored(false);
    // Stops at the first unmirrored picture and gives up after 40, so a change that never takes
    // effect fails at the next line instead of looping forever.
    for (int i = 0; i < 40 && !leftIsWhite(frames.back()); ++i) feed("a", reads);
    ASSERT_TRUE(leftIsWhite(frames.back()));
    // Three more pictures would reveal a setting that took hold once and then flipped back.
    for (int i = 0; i < 3; ++i) feed("a", reads);
    EXPECT_TRUE(leftIsWhite(frames.back()));
}

TEST_F(CameraSourceTest, DamagedPicturesAreSkipped) {
    layer->add(camera("a"));
    auto source = make("a");
    ASSERT_TRUE(source->start(collect()).ok());
    int reads = 0;
    // Five bytes stand where two rows of 8 are needed, so the picture cannot be converted. It
    // still counts as a read.
    feed("a", reads, std::vector<std::uint8_t>(5, 0));  // far shorter than 4×2 YUYV
    layer->push("a", std::vector<std::uint8_t>(64, 0x33),
                CameraStreamFormat{CameraPixelFormat::mjpeg, 4, 2, 0});
    // This picture went to the layer without `feed`, which sends kSmall, so the shared read count
    // has to be raised here. Otherwise the next `feed` would wait for a number already reached.
    ASSERT_TRUE(layer->waitForReads("a", ++reads));
    feed("a", reads);
    // Of three pictures read just the last, a good one, becomes a frame, and no event reports the
    // two bad ones.
    EXPECT_EQ(frameCount(), 1u);
    EXPECT_TRUE(events.empty());
}

TEST_F(CameraSourceTest, StartFailuresCarryTheirTexts) {
    struct Case {
        // Runs after the camera has received its defaults, which is how one case gets a camera
        // with no formats at all.
        std::function<void(FakeCameraLayer::Camera&)> setUp;
        std::string text;
    };
    // A general failure to open shows the device's own message, while a refused access shows the
    // fixed text. Missing formats, a refused format and a refused stream get fixed texts too, so
    // "no" and "no buffers" do not reach the user.
    const Case cases[] = {
        {[](auto& c) {
             c.openError = CameraDeviceError{CameraDeviceErrorKind::accessDenied, "/dev/x: denied"};
         },
         std::string(description(CameraError::accessDenied))},
        {[](auto& c) {
             c.openError =
                 CameraDeviceError{CameraDeviceErrorKind::failed, "/dev/x: Device or resource busy"};
         },
         "/dev/x: Device or resource busy"},
        {[](auto& c) { c.formats = {}; }, "cannot use camera input"},
        {[](auto& c) {
             c.formatError = CameraDeviceError{CameraDeviceErrorKind::unsupported, "no"};
         },
         "cannot use camera input"},
        {[](auto& c) {
             c.streamError = CameraDeviceError{CameraDeviceErrorKind::failed, "no buffers"};
         },
         "cannot add video output"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The layer is shared by all cases, so each one uses a new identifier and reads a record
        // that no earlier case has touched.
        const std::string id = "cam" + std::to_string(n++);
        FakeCameraLayer::Camera cam = camera(id);
        c.setUp(cam);
        layer->add(cam);
        auto source = make(id);
        auto started = source->start(collect());
        ASSERT_FALSE(started.ok()) << c.text;
        EXPECT_EQ(started.error().description, c.text);
        // A start that fails after opening the camera, as in the format and stream cases, must
        // close it again or the device would stay taken.
        EXPECT_EQ(layer->record(id).openDevices, 0) << c.text;
    }
    // Compares just the first 20 characters, the length of "camera access denied", so the rest of
    // the text may vary.
    EXPECT_EQ(description(CameraError::accessDenied).substr(0, 20), "camera access denied");
}

TEST_F(CameraSourceTest, UnplugMidStreamEndsItAsDisconnected) {
    layer->add(camera("a"));
    layer->add(camera("b"));
    auto source = make("a");
    // This source is never started. It shows that an event about "a" is not claimed by a source
    // for another camera.
    auto other = make("b");
    ASSERT_TRUE(source->start(collect()).ok());
    int reads = 0;
    feed("a", reads);

    layer->remove("a");
    ASSERT_TRUE(waitForEvent());
    EXPECT_TRUE(layer->waitForClose("a"));
    const CameraSource::Event event = events[0];
    EXPECT_EQ(event.kind, EventKind::disconnected);
    EXPECT_EQ(event.deviceID, "a");
    EXPECT_TRUE(source->owns(event));
    EXPECT_FALSE(other->owns(event));
    EXPECT_EQ(frameCount(), 1u);
}

TEST_F(CameraSourceTest, StreamErrorIsAFailureOfThisSource) {
    layer->add(camera("a"));
    auto source = make("a");
    // Both sources name the same camera, so the device cannot tell them apart. The failure carries
    // no device identifier, and `owns` has to recognise the very source that sent it.
    auto other = make("a");
    ASSERT_TRUE(source->start(collect()).ok());
    layer->failNext("a", {CameraDeviceErrorKind::failed, "/dev/video0: Input/output error"});
    ASSERT_TRUE(waitForEvent());
    EXPECT_TRUE(layer->waitForClose("a"));
    const CameraSource::Event event = events[0];
    EXPECT_EQ(event.kind, EventKind::failed);
    EXPECT_EQ(event.message, "/dev/video0: Input/output error");
    EXPECT_EQ(event.deviceID, std::nullopt);
    EXPECT_TRUE(source->owns(event));
    EXPECT_FALSE(other->owns(event));
}

TEST_F(CameraSourceTest, StopBeforeStartNeverOpensTheCamera) {
    layer->add(camera("a"));
    auto source = make("a");
    source->stop();
    source->stop();
    // Stopping is final: a later start reports success but opens nothing. The second stop shows
    // that repeating it does no harm.
    EXPECT_TRUE(source->start(collect()).ok());
    EXPECT_EQ(layer->record("a").opens, 0);
    EXPECT_EQ(layer->record("a").streamStarts, 0);
}

TEST_F(CameraSourceTest, CapIsSetOnTheDeviceWhenARateHoldsIt) {
    // The range from 1 to 60 holds the cap of 30, so the plan asks the device for 30 and drops
    // nothing.
    layer->add(camera("a", {format(CameraPixelFormat::yuyv, 1280, 720, {{1, 60}})}));
    auto source = make("a", false, CameraResolution::hd720, 30);
    ASSERT_TRUE(source->start(collect()).ok());
    EXPECT_EQ(layer->record("a").frameRateAsked, 30);
    // The device keeps the rate itself: nothing is dropped, however close the pictures come.
    int reads = 0;
    for (int i = 0; i < 6; ++i) {
        // The pictures come 1/60 s apart, twice as fast as the cap. An active gate would let three
        // of the six through, so six frames show that there is none.
        clock.setMediaTime(i / 60.0);
        feed("a", reads);
    }
    EXPECT_EQ(frameCount(), 6u);
}

TEST_F(CameraSourceTest, CapDropsFramesWhenTheDeviceCannotKeepIt) {
    FakeCameraLayer::Camera fixed = camera("fixed", {format(CameraPixelFormat::yuyv, 1280, 720, {{60, 60}})});
    FakeCameraLayer::Camera refusing =
        camera("refusing", {format(CameraPixelFormat::yuyv, 1280, 720, {{1, 60}})});
    // The range would hold 30, so the device is asked, but it refuses. The source then has to drop
    // frames itself, as it does for the camera fixed at 60.
    refusing.frameRateError = CameraDeviceError{CameraDeviceErrorKind::unsupported, "cannot"};
    layer->add(fixed);
    layer->add(refusing);
    for (const std::string id : {"fixed", "refusing"}) {
        {
            std::lock_guard lock(mutex);
            // Clears the frames of the previous camera, since the count below is for one camera at
            // a time.
            frames.clear();
        }
        auto source = make(id, false, CameraResolution::hd720, 30);
        ASSERT_TRUE(source->start(collect()).ok());
        int reads = 0;
        for (int i = 0; i < 12; ++i) {
            // Twelve pictures at 60 a second are halved to six by the cap of 30. The times begin
            // at 100, so the gate cannot count on a clock that starts at zero.
            clock.setMediaTime(100 + i / 60.0);
            feed(id, reads);
        }
        EXPECT_EQ(frameCount(), 6u) << id;
    }
}

TEST_F(CameraSourceTest, HotplugBecomesConnectAndDisconnectEvents) {
    std::vector<CameraSource::Event> seen;
    // The list is read later without a lock or a wait, so the layer has to call the watcher from
    // within `add` and `remove`.
    auto watch = CameraSource::watchDevices(*layer, [&](const CameraSource::Event& e) { seen.push_back(e); });
    layer->add(camera("usb-1"));
    layer->remove("usb-1");
    // Letting the handle go ends the watch, so "usb-2" adds no third event.
    watch.reset();
    layer->add(camera("usb-2"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, EventKind::connected);
    EXPECT_EQ(seen[0].deviceID, "usb-1");
    EXPECT_EQ(seen[1].kind, EventKind::disconnected);
    EXPECT_EQ(seen[1].deviceID, "usb-1");
    // A hotplug event comes from the watch and not from a source, so it names no object.
    EXPECT_EQ(seen[1].object, nullptr);
}

}  // namespace
}  // namespace orvane
