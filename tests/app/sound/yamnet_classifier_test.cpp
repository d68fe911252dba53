/*
 * Checks the path from sound to named confidences: resampling to 16 kHz, a log-mel patch of 96
 * frames by 64 bands, the network's 521 scores, and labels kept above a threshold. A tiny
 * generated network stands in for the real one; it averages each band over time into the first 64
 * classes, so the right scores can be worked out by hand. The live classifier is driven by feed(),
 * then flush(), and its reports are read after that. Signal steps are compared with plain
 * formulas, while the live and file tests compare against the same model run directly on the
 * samples they ought to have picked.
 */
#include "app/sound/yamnet_classifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

#include "core/sound/audio_set_names.h"
#include "platform/log/log.h"
#include "tests/app/sound/tiny_yamnet.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class YAMNetTest : public ::testing::Test {
protected:
    fs::path model() const { return folder.path() / "YAMNet.onnx"; }

    // Writes a model and a class list into the test's folder, replacing earlier ones, and loads
    // them. A count other than 521 makes a mismatched pair on purpose, for which the result is
    // expected to be null.
    std::shared_ptr<YAMNet> install(int classes = YAMNet::classCount) {
        tiny_onnx::write(model(), tiny_yamnet::bandMeanModel());
        tiny_yamnet::writeNames(YAMNet::classesFile(model()), tiny_yamnet::classNames(classes));
        return YAMNet::load(model());
    }

    // What the model says about exactly these 15 600 samples.
    SoundConfidences expected(YAMNet& yamnet, std::span<const float> samples, double above) {
        const auto scores = yamnet.scores(yamnet.patch(samples));
        EXPECT_TRUE(scores);
        return AudioSetNames::confidences(yamnet.names(), scores.value_or(std::vector<double>{}), above);
    }

    tiny_onnx::ScratchFolder folder;
};

// Collects a classifier's reports.
struct ClassifierReports {
    // Guards `heard` in both callback() and count(). Tests that index `heard` directly do so after
    // flush(), when the sound fed so far has been reported.
    std::mutex lock;
    std::vector<SoundConfidences> heard;
    // The returned function keeps a pointer to this object, so the reports have to outlive the
    // classifier. Tests declare them first, which makes the classifier go first at the end of the
    // scope.
    SoundHeard callback() {
        return [this](const SoundConfidences& c) {
            std::lock_guard guard(lock);
            heard.push_back(c);
        };
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return heard.size();
    }
};

TEST_F(YAMNetTest, LoadsOnlyAnInstalledModelWithExactly521ClassNames) {
    EXPECT_EQ(YAMNet::classesFile(model()).filename(), "YAMNet.json");
    EXPECT_FALSE(YAMNet::load(model())) << "nothing installed";
    // One name too few and one too many: the count has to match exactly, since a score is matched
    // to its name by position.
    EXPECT_FALSE(install(520));
    EXPECT_FALSE(install(522));
    // Both lists are valid JSON of the wrong form: an object in place of an array, then an array
    // holding a number among its names.
    tiny_onnx::write(YAMNet::classesFile(model()), R"({"classes": []})");
    EXPECT_FALSE(YAMNet::load(model()));
    tiny_onnx::write(YAMNet::classesFile(model()), "[\"Speech\", 3]");
    EXPECT_FALSE(YAMNet::load(model()));
    // Puts a complete class list back as well, so that the refusal after it can come from the
    // network file alone.
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    EXPECT_EQ(yamnet->names().size(), 521u);
    // A class list without a readable network is refused too.
    tiny_onnx::write(model(), "not a model");
    EXPECT_FALSE(YAMNet::load(model()));
}

TEST_F(YAMNetTest, RefusesAModelOfAnotherShapeAndSaysWhy) {
    using namespace tiny_onnx;
    // Averaging over axis 1 removes the 96 frames and leaves batch × 64; the product with "spread"
    // turns that into batch × 521. The batch size stays a parameter so that a dimension of 0 can
    // be declared.
    const auto withBatch = [](std::int64_t batch) {
        return graphModel({node("ReduceMean", {"patch"}, {"means"}, {intsAttribute("axes", {1}), intAttribute("keepdims", 0)}),
                           node("MatMul", {"means", "spread"}, {"scores"})},
                          {tiny_yamnet::meansToScores()}, "patch", {batch, 96, 64}, "scores", {batch, 521});
    };
    struct Case {
        std::string model;
        const char* said;  // the log line's reason; none: the model loads
    };
    // The first cases fail on the input's name or shape or on the output's name, the later ones on
    // what the network really returns. The declared output shape is not trusted for that: the
    // second Flatten case declares 521 scores but yields 96 × 64 = 6144, and the message has to
    // say 6144. The total counts too, not just the last dimension: two rows of 521 are refused as
    // 1042.
    const Case cases[] = {
        {tiny_onnx::meanOverAxisOne("patch", {1, 64, 96}, "scores", {1, 96}, false),
         "the model's input \"patch\" is 1 × 64 × 96, not 1 × 96 × 64"},
        {tiny_onnx::meanOverAxisOne("patch", {1, 1, 96, 64}, "scores", {1, 1, 64}, false),
         "the model's input \"patch\" is 1 × 1 × 96 × 64, not 1 × 96 × 64"},
        {tiny_onnx::meanOverAxisOne("waveform", {1, 96, 64}, "scores", {1, 64}, false),
         "the model has no input \"patch\""},
        {tiny_onnx::meanOverAxisOne("patch", {1, 96, 64}, "logits", {1, 64}, false),
         "the model gives no scores for a 1 × 96 × 64 patch"},
        {withBatch(0), nullptr},  // open batch
        // Scores of another count or kind would be read against the wrong names.
        {graphModel({node("Flatten", {"patch"}, {"scores"}, {intAttribute("axis", 1)})}, {}, "patch",
                    {1, 96, 64}, "scores", {1, 6144}),
         "the model gives 6144 scores for a patch, not 521"},
        {graphModel({node("Flatten", {"patch"}, {"scores"}, {intAttribute("axis", 1)})}, {}, "patch",
                    {1, 96, 64}, "scores", {1, 521}),
         "the model gives 6144 scores for a patch, not 521"},
        {meanOverAxisOne("patch", {1, 96, 64}, "scores", {1, 64}, false),
         "the model gives 64 scores for a patch, not 521"},
        {graphModel({node("ReduceMean", {"patch"}, {"scores"}, {intsAttribute("axes", {2}), intAttribute("keepdims", 0)})},
                    {}, "patch", {1, 96, 64}, "scores", {1, 96}),
         "the model gives 96 scores for a patch, not 521"},
        {graphModel({node("ReduceMean", {"patch"}, {"scores"}, {intsAttribute("axes", {1, 2}), intAttribute("keepdims", 1)})},
                    {}, "patch", {1, 96, 64}, "scores", {1, 1, 1}),
         "the model gives 1 scores for a patch, not 521"},
        {graphModel({node("ReduceMean", {"patch"}, {"means"}, {intsAttribute("axes", {1}), intAttribute("keepdims", 0)}),
                     node("MatMul", {"means", "spread"}, {"one"}),
                     node("Concat", {"one", "one"}, {"scores"}, {intAttribute("axis", 0)})},
                    {tiny_yamnet::meansToScores()}, "patch", {1, 96, 64}, "scores", {2, 521}),
         "the model gives 1042 scores for a patch, not 521"},
        // Silence is all zeros here: zero over zero.
        {graphModel({node("Div", {"patch", "patch"}, {"nan"}),
                     node("ReduceMean", {"nan"}, {"means"}, {intsAttribute("axes", {1}), intAttribute("keepdims", 0)}),
                     node("MatMul", {"means", "spread"}, {"scores"})},
                    {tiny_yamnet::meansToScores()}, "patch", {1, 96, 64}, "scores", {1, 521}),
         "the model gives scores that are not finite numbers"},
    };
    // The class list is complete and stays the same for all cases, so the model is the one thing
    // that varies.
    tiny_yamnet::writeNames(YAMNet::classesFile(model()), tiny_yamnet::classNames(YAMNet::classCount));
    // The reasons are read from standard output, so logging has to be on before the first load.
    Log::enable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said ? c.said : "loads");
        tiny_onnx::write(model(), c.model);
        ::testing::internal::CaptureStdout();
        const auto yamnet = YAMNet::load(model());
        // Capturing spans the load alone. The whole text is compared, so a refusal prints exactly
        // one line and a successful load prints nothing.
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (c.said) {
            EXPECT_FALSE(yamnet);
            EXPECT_EQ(out, std::string("YAMNet failed to load: ") + c.said + "\n");
        } else {
            EXPECT_TRUE(yamnet);
            EXPECT_EQ(out, "");
        }
    }
}

TEST(YAMNetMel, BandsLieBetweenTheirPointsAndDcHasNoWeight) {
    const auto& m = YAMNet::melMatrix();
    // One row for each bin of a 512-point transform (512 / 2 + 1 = 257) and one column for each
    // band, so bin k of band b is at k * 64 + b. At 16 kHz the bins lie 16000 / 512 = 31.25 Hz
    // apart.
    ASSERT_EQ(m.size(), 257u * 64u);
    for (int b = 0; b < 64; ++b) EXPECT_EQ(m[b], 0.0f) << "DC, band " << b;
    // Band 0 spans 125 Hz (bin 4) to its upper point, about 185 Hz: of the bins only 5
    // (156.25 Hz) lies inside.
    for (int k = 1; k < 257; ++k) {
        // Bin 4 lies right on the band's lower corner, where rounding may leave a trace of weight,
        // so it is checked with a tolerance after the loop.
        if (k == 4) continue;
        if (k == 5)
            EXPECT_GT(m[k * 64], 0.0f);
        else
            EXPECT_EQ(m[k * 64], 0.0f) << "bin " << k;
    }
    EXPECT_NEAR(m[4 * 64], 0.0f, 1e-6);
    // The top band ends at 7 500 Hz, bin 240.
    for (int k = 241; k < 257; ++k) EXPECT_EQ(m[k * 64 + 63], 0.0f) << "bin " << k;
}

TEST_F(YAMNetTest, PatchIsTheLogMelOfHannWindowedFramesEvery10Ms) {
    const auto samples = tiny_yamnet::risingNoise(16000);
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    // One sample short of a patch gives an empty result: patch() does not pad, so a caller with
    // less sound has to fill it up first.
    EXPECT_TRUE(yamnet->patch(std::span(samples).first(YAMNet::patchSamples - 1)).empty());
    const auto patch = yamnet->patch(samples);
    ASSERT_EQ(patch.size(), 96u * 64u);
    // Frames 0, 37 and 95 by a plain DFT of 400 windowed samples starting at f · 160.
    const auto& m = YAMNet::melMatrix();
    // The first, one middle and the last frame. Frame 95 starts at 15 200 and ends at 15 600,
    // exactly the length of a patch, so a wrong hop or start shows up here.
    for (int f : {0, 37, 95}) {
        std::vector<double> magnitude(257);
        for (int k = 0; k < 257; ++k) {
            std::complex<double> sum;
            for (int i = 0; i < 400; ++i) {
                // The divisor is 400, not 399: this is the periodic Hann window, whose closing
                // zero would fall on the sample after the frame.
                const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / 400);
                // The angle uses 512 although 400 samples are summed. The frame is extended with
                // 112 zeros, which add nothing to the sum but set the spacing of the bins.
                sum += w * samples[f * 160 + i] * std::polar(1.0, -2 * std::numbers::pi * k * i / 512);
            }
            magnitude[k] = std::abs(sum);
        }
        for (int b : {0, 20, 63}) {
            double e = 0;
            // The bands weigh magnitudes, not squared magnitudes; using power here would give
            // other values. The 0.001 is added after the weighting and before the natural
            // logarithm.
            for (int k = 0; k < 257; ++k) e += magnitude[k] * m[k * 64 + b];
            EXPECT_NEAR(patch[f * 64 + b], std::log(e + 0.001), 1e-3) << "frame " << f << " band " << b;
        }
    }
    // Samples past 15 600 are not used.
    auto changed = samples;
    // Index 15 600 is the first sample past the patch, so reading even one too many would change
    // the result.
    changed[YAMNet::patchSamples] = 1;
    EXPECT_EQ(yamnet->patch(changed), patch);
    // Silence is the floor of the logarithm.
    const std::vector<float> silence(YAMNet::patchSamples, 0.0f);
    // With no energy each value is ln(0 + 0.001), about -6.908, so silence gives finite numbers
    // instead of minus infinity.
    for (float v : yamnet->patch(silence)) ASSERT_NEAR(v, std::log(0.001), 1e-6);
}

TEST_F(YAMNetTest, ScoresRunTheNetworkOnThePatchFrameByFrame) {
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    std::vector<float> patch(96 * 64);
    // Each band holds its own number, plus 1 in odd frames and minus 1 in even ones. The 48 of
    // each cancel out, so band b averages to b, while a patch read with frames and bands swapped
    // would give other means.
    for (int f = 0; f < 96; ++f)
        for (int b = 0; b < 64; ++b) patch[f * 64 + b] = static_cast<float>(b) + (f % 2 ? 1.0f : -1.0f);
    const auto scores = yamnet->scores(patch);
    ASSERT_TRUE(scores);
    ASSERT_EQ(scores->size(), 521u);
    for (int b = 0; b < 64; ++b) EXPECT_NEAR((*scores)[b], b, 1e-5);
    for (std::size_t k = 64; k < scores->size(); ++k) ASSERT_EQ((*scores)[k], 0) << "class " << k;
    // A patch of 100 values instead of 96 × 64 = 6144 is refused with an empty result.
    EXPECT_FALSE(yamnet->scores(std::span(patch).first(100)));
}

TEST_F(YAMNetTest, LiveReportsComeEvery4000SamplesAt16kHzWhateverTheArrays) {
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    // 1 600 samples a time, directly at 16 kHz and from 48 kHz: a report after every third
    // array, and the count restarts at 0 (not 800) after it.
    for (auto [rate, size] : {std::pair{16000.0, 1600}, std::pair{48000.0, 4800}}) {
        ClassifierReports reports;
        YAMNetClassifier classifier(yamnet, reports.callback());
        std::vector<std::size_t> after;
        const auto sound = tiny_yamnet::risingNoise(static_cast<std::size_t>(size) * 9);
        for (int i = 0; i < 9; ++i) {
            classifier.feed({sound.begin() + i * size, sound.begin() + (i + 1) * size}, rate);
            // Without the flush the count could be taken before the array just fed has been dealt
            // with.
            classifier.flush();
            after.push_back(reports.count());
        }
        EXPECT_EQ(after, (std::vector<std::size_t>{0, 0, 1, 1, 1, 2, 2, 2, 3})) << "rate " << rate;
    }
}

TEST_F(YAMNetTest, OneLongArrayGivesOneReportOverItsNewest0975Seconds) {
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    ClassifierReports reports;
    YAMNetClassifier classifier(yamnet, reports.callback());
    // These 32 000 samples are eight times the reporting interval, yet they arrive as one array
    // and so lead to one report instead of eight.
    const auto sound = tiny_yamnet::risingNoise(32000);
    classifier.feed(sound, 16000);
    classifier.flush();
    ASSERT_EQ(reports.count(), 1u);
    const auto newest = std::span(sound).last(YAMNet::patchSamples);
    EXPECT_EQ(reports.heard[0], expected(*yamnet, newest, 0.05));
    // Shows that the two ends of the sound give different confidences; otherwise the check above
    // would pass for a wrong window as well.
    EXPECT_NE(reports.heard[0], expected(*yamnet, std::span(sound).first(YAMNet::patchSamples), 0.05));
}

TEST_F(YAMNetTest, ShortSoundIsPaddedWithSilenceInFrontAndResetForgetsIt) {
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    ClassifierReports reports;
    YAMNetClassifier classifier(yamnet, reports.callback());
    // Exactly one interval of 4 000 samples, the least that leads to a report, and far less than a
    // patch.
    const auto sound = tiny_yamnet::risingNoise(4000);
    classifier.feed(sound, 16000);
    classifier.flush();
    ASSERT_EQ(reports.count(), 1u);
    // 15 600 - 4 000 = 11 600 zeros go in front, so the sound sits at the newest end of the
    // window.
    std::vector<float> padded(YAMNet::patchSamples - sound.size(), 0.0f);
    padded.insert(padded.end(), sound.begin(), sound.end());
    EXPECT_EQ(reports.heard[0], expected(*yamnet, padded, 0.05));

    // After a reset 3 000 + 3 000 samples count from zero, and the earlier sound is gone.
    classifier.feed(std::vector<float>(sound.begin(), sound.begin() + 3000), 16000);
    classifier.reset();
    // Without the reset these would make 6 000 samples and bring a report; counted from zero, 3
    // 000 stay below 4 000.
    classifier.feed(std::vector<float>(sound.begin(), sound.begin() + 3000), 16000);
    classifier.flush();
    EXPECT_EQ(reports.count(), 1u);
    // The last 1 000 samples complete the 4 000. The report equals the first one only if nothing
    // from before the reset is left in the window.
    classifier.feed(std::vector<float>(sound.begin() + 3000, sound.end()), 16000);
    classifier.flush();
    ASSERT_EQ(reports.count(), 2u);
    EXPECT_EQ(reports.heard[1], reports.heard[0]);
}

TEST_F(YAMNetTest, LiveLabelsAreTheCoresIdentifiersAbove005) {
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    ClassifierReports reports;
    YAMNetClassifier classifier(yamnet, reports.callback());
    classifier.feed(tiny_yamnet::risingNoise(YAMNet::patchSamples), 16000);
    // A reset does not cancel the report due for sound fed before it: both this sound and the
    // silence after it have to be reported.
    classifier.reset();
    classifier.feed(std::vector<float>(YAMNet::patchSamples, 0.0f), 16000);
    // Neither an empty array nor a rate of 0 may add a report, so the count below stays at 2.
    classifier.feed({}, 16000);
    classifier.feed({1, 2, 3}, 0);
    classifier.flush();
    ASSERT_EQ(reports.count(), 2u);
    const auto& loud = reports.heard[0];
    // Loud noise scores every band above the bar; "Speech" and "Male speech, man speaking"
    // share one identifier that keeps the higher score.
    const auto scores = yamnet->scores(yamnet->patch(tiny_yamnet::risingNoise(YAMNet::patchSamples)));
    ASSERT_TRUE(scores);
    // The network fills 64 classes and leaves the rest at 0, below the bar. Two of the 64 share an
    // identifier, which leaves 63 entries.
    EXPECT_EQ(loud.size(), 63u);
    EXPECT_DOUBLE_EQ(loud.at("speech"), std::max((*scores)[0], (*scores)[1]));
    EXPECT_DOUBLE_EQ(loud.at("music"), (*scores)[2]);
    EXPECT_TRUE(loud.contains("class_63"));
    EXPECT_FALSE(loud.contains("male_speech_man_speaking"));
    // Silence scores ln(0.001): a report with nothing in it.
    EXPECT_TRUE(reports.heard[1].empty());
}

TEST_F(YAMNetTest, ClassifiesAFileEveryHalfSecondStampedAtThePatchEnd) {
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    const fs::path shortFile = folder.path() / "short.wav";
    tiny_yamnet::writeWav(shortFile, tiny_yamnet::risingNoise(8000), 16000);
    const auto one = yamnet->classify(shortFile);
    // Half a second of sound is shorter than a patch but still gives one entry. Its time is the
    // end of the padded patch, 15600 / 16000 = 0.975, later than the end of the sound itself.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].time, 0.975);
    // The comparison starts from the samples read back from the file, so whatever the trip through
    // WAV changes does not count as a difference.
    const auto shortSound = YAMNet::read(shortFile, 16000);
    ASSERT_TRUE(shortSound);
    ASSERT_EQ(shortSound->size(), 8000u);
    std::vector<float> padded(YAMNet::patchSamples - 8000, 0.0f);
    padded.insert(padded.end(), shortSound->begin(), shortSound->end());
    // Files use a threshold of 0, unlike the 0.05 of live reports.
    EXPECT_EQ(one[0].confidences, expected(*yamnet, padded, 0));

    const fs::path longFile = folder.path() / "long.wav";
    tiny_yamnet::writeWav(longFile, tiny_yamnet::risingNoise(88200), 44100);
    const auto read = YAMNet::read(longFile, 16000);
    ASSERT_TRUE(read);
    // Two seconds at 44.1 kHz become about 32 000 samples; the tolerance allows for rounding at
    // the ends of the resampled sound.
    EXPECT_NEAR(static_cast<double>(read->size()), 32000, 2);
    const auto three = yamnet->classify(longFile);
    // Patches start at 0, 8 000 and 16 000 and end at 15 600, 23 600 and 31 600, which gives the
    // times below. A fourth would end at 39 600, past the sound, and is not padded to fit.
    ASSERT_EQ(three.size(), 3u);
    EXPECT_DOUBLE_EQ(three[0].time, 0.975);
    EXPECT_DOUBLE_EQ(three[1].time, 1.475);
    EXPECT_DOUBLE_EQ(three[2].time, 1.975);
    // Confidences of the file's classes keep everything above 0.
    EXPECT_EQ(three[2].confidences,
              expected(*yamnet, std::span(*read).subspan(16000, YAMNet::patchSamples), 0));

    tiny_onnx::write(folder.path() / "broken.wav", "RIFF nonsense");
    EXPECT_TRUE(yamnet->classify(folder.path() / "broken.wav").empty());
    EXPECT_TRUE(yamnet->classify(folder.path() / "missing.wav").empty());
}

std::vector<float> tone(double hz, double rate, std::size_t count, float amplitude = 1) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
    return out;
}

// Feeds a sound in pieces of `size` samples through one resampler, which carries its state from
// piece to piece. The last piece may be shorter: 44 100 samples in pieces of 512 end with one of
// 68. What the filter still holds at the end is not part of the result.
std::vector<float> inArrays(StreamResampler& resampler, std::span<const float> sound, std::size_t size,
                            double rate) {
    std::vector<float> out;
    for (std::size_t at = 0; at < sound.size(); at += size) {
        const auto part = resampler.process(sound.subspan(at, std::min(size, sound.size() - at)), rate);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(StreamResampler, KeepsTheWaveAndTheCountAcrossArrays) {
    StreamResampler resampler(16000);
    const std::vector<float> same{0.1f, 0.2f, 0.3f};
    // At the target rate the samples pass through exactly, without a filter and without delay.
    EXPECT_EQ(resampler.process(same, 16000), same);
    EXPECT_TRUE(resampler.process({}, 48000).empty());
    EXPECT_TRUE(resampler.process(same, 0).empty());
    EXPECT_TRUE(resampler.process(same, -1).empty());

    // 440 Hz at 44.1 kHz in arrays of 512: one stream, 16 000 samples a second less what the
    // filter still holds (its delay, tens of milliseconds), and past the filter's start the same
    // tone: a sine of 440 Hz fitted to it leaves nothing over.
    const auto sine = tone(440, 44100, 44100);
    const auto out = inArrays(resampler, sine, 512, 44100);
    EXPECT_LE(out.size(), 16000u);
    EXPECT_GE(out.size(), 16000u - 1000);
    // Sums for a least-squares fit of a · sin + b · cos. Fitting both parts leaves the phase free,
    // as the filter's delay shifts it by an amount the test need not know.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t j = 1000; j < out.size(); ++j) {
        const double s = std::sin(2 * std::numbers::pi * 440 * j / 16000.0);
        const double c = std::cos(2 * std::numbers::pi * 440 * j / 16000.0);
        ss += s * s, sc += s * c, cc += c * c, ys += out[j] * s, yc += out[j] * c;
    }
    // Solves the two normal equations by Cramer's rule. Over this many periods sine and cosine are
    // almost independent, so the determinant is far from zero.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    // The length of (a, b) is the amplitude whatever the phase, and it has to stay at the 1 that
    // went in. The loop after it checks that nothing but this sine is left.
    EXPECT_NEAR(std::hypot(a, b), 1.0, 2e-3);
    for (std::size_t j = 1000; j < out.size(); ++j) {
        const double fitted = a * std::sin(2 * std::numbers::pi * 440 * j / 16000.0) +
                              b * std::cos(2 * std::numbers::pi * 440 * j / 16000.0);
        ASSERT_NEAR(out[j], fitted, 2e-3) << "sample " << j;
    }

    // Arrays of any size give the one stream that the whole sound gives at once.
    StreamResampler whole(16000);
    const auto once = whole.process(sine, 44100);
    ASSERT_EQ(once.size(), out.size());
    for (std::size_t j = 0; j < out.size(); ++j) ASSERT_NEAR(out[j], once[j], 1e-5) << "sample " << j;

    // A new rate starts a new stream, as from a new resampler.
    const auto noise = tiny_yamnet::risingNoise(4800);
    StreamResampler fresh(16000);
    // The resampler still carries 44.1 kHz sound here; any of it leaking into the new stream would
    // break the exact equality.
    EXPECT_EQ(resampler.process(noise, 48000), fresh.process(noise, 48000));
    resampler.reset();
    StreamResampler again(16000);
    EXPECT_EQ(resampler.process(noise, 22050), again.process(noise, 22050));
}

// Sound above 8 kHz has no place at 16 kHz: a 12 kHz tone at 48 kHz is filtered away instead
// of folding down to 4 kHz, so every mel band of the patch stays at the floor, and the live
// classifier hears nothing in it. The same tone at 4 kHz fills its bands.
TEST_F(YAMNetTest, SoundAbove8kHzLeavesTheBandsEmpty) {
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    for (const double hz : {12000.0, 4000.0}) {
        SCOPED_TRACE(hz);
        // One and a half seconds, about 24 000 samples at 16 kHz, so a full patch can be taken
        // from the end, clear of the filter's start.
        const auto sound = tone(hz, 48000, 72000, 0.5f);
        StreamResampler resampler(16000);
        const auto resampled = inArrays(resampler, sound, 480, 48000);
        ASSERT_GE(resampled.size(), std::size_t{YAMNet::patchSamples});
        const auto patch = yamnet->patch(std::span(resampled).last(YAMNet::patchSamples));
        const float loudest = *std::max_element(patch.begin(), patch.end());
        // The floor is ln(0.001), about -6.91. The limit ln(0.002), about -6.21, lets a band hold
        // less than 0.001 of energy, while the 4 kHz tone has to exceed e³, about 20.
        if (hz > 8000)
            EXPECT_LT(loudest, std::log(0.002f));
        else
            EXPECT_GT(loudest, 3.0f);

        ClassifierReports reports;
        YAMNetClassifier classifier(yamnet, reports.callback());
        for (std::size_t at = 0; at < sound.size(); at += 480)
            classifier.feed({sound.begin() + static_cast<std::ptrdiff_t>(at),
                             sound.begin() + static_cast<std::ptrdiff_t>(at + 480)},
                            48000);
        classifier.flush();
        ASSERT_GE(reports.count(), 3u);
        std::lock_guard guard(reports.lock);
        // The newest report is the one judged: earlier windows still contain the padding and the
        // sudden start of the tone, which spreads over many bands.
        EXPECT_EQ(reports.heard.back().empty(), hz > 8000);
    }
}

}  // namespace
}  // namespace orvane
