#include "platform/log/media_log.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <string>

#include "platform/log/log.h"

namespace orvane {
namespace {

TEST(MediaLogTest, WarningsAndWorseOnceForEachKind) {
    MediaLog::Filter filter;
    struct Case {
        int level;
        const char* kind;
        const char* text;
        const char* line;  // null: dropped
    } cases[] = {
        {AV_LOG_INFO, "x264|profile %s", "profile High\n", nullptr},
        {AV_LOG_VERBOSE, "x264|frame I:%d", "frame I:1\n", nullptr},
        {AV_LOG_WARNING, "h264|missing %d", "missing 3\n", "missing 3"},
        // The same kind again, even with other numbers in it, is not shown again.
        {AV_LOG_WARNING, "h264|missing %d", "missing 4\n", nullptr},
        {AV_LOG_ERROR, "h264|missing %d", "missing 5\n", nullptr},
        {AV_LOG_ERROR, "h264|bad NAL %d", "bad NAL 9", "bad NAL 9"},
        // The same format from another class is another kind.
        {AV_LOG_ERROR, "hevc|bad NAL %d", "bad NAL 9", "bad NAL 9"},
        {AV_LOG_FATAL, "mov|\n", "\n", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = filter.take(c.level, c.kind, c.text);
        if (c.line) {
            EXPECT_EQ(got, std::optional<std::string>(c.line)) << c.text;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.text;
        }
    }
}

const char* testItemName(void*) { return "probe"; }

// Through FFmpeg itself: its messages reach standard output as log lines.
TEST(MediaLogTest, FfmpegMessagesReachTheLog) {
    MediaLog::install();
    MediaLog::install();
    Log::enable();
    static const AVClass probeClass = [] {
        AVClass c{};
        c.class_name = "probe";
        c.item_name = testItemName;
        c.version = LIBAVUTIL_VERSION_INT;
        return c;
    }();
    struct Object {
        const AVClass* cls = &probeClass;
    } object;
    ::testing::internal::CaptureStdout();
    av_log(&object, AV_LOG_INFO, "x264 [info]: using cpu capabilities %d\n", 1);
    av_log(&object, AV_LOG_ERROR, "Invalid NAL unit size (%d > %d).\n", 1, 2);
    av_log(&object, AV_LOG_ERROR, "Invalid NAL unit size (%d > %d).\n", 3, 4);
    // A line in two pieces is one message.
    av_log(&object, AV_LOG_ERROR, "Packet corrupt (stream = %d)", 0);
    av_log(&object, AV_LOG_ERROR, ".\n");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "media: [probe] Invalid NAL unit size (1 > 2).\n"
              "media: [probe] Packet corrupt (stream = 0).\n");
}

}  // namespace
}  // namespace orvane
