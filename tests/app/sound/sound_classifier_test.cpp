/*
 * Feeds an instrument classifier that reports itself unavailable and checks that it logs one
 * failure line, not before the first feed, and never calls back with confidences.
 */
#include "app/sound/sound_classifier.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(InstrumentClassifier, SaysOnceThatItIsUnavailableAndHearsNothing) {
    int heard = 0;
    std::vector<std::string> lines;
    InstrumentClassifier classifier([&](const SoundConfidences&) { ++heard; },
                                    [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_FALSE(InstrumentClassifier::available());
    EXPECT_TRUE(lines.empty()) << "nothing said before it is fed";
    LiveSoundClassifier& live = classifier;
    // The rate change after three chunks, and the reset below, must not make it report the failure
    // again.
    for (int i = 0; i < 5; ++i) live.feed(std::vector<float>(512, 0.5f), i < 3 ? 48000 : 44100);
    live.reset();
    live.feed(std::vector<float>(512, 0.5f), 48000);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("instrument classifier failed: "));
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace orvane
