#include "core/sound/sound_reactor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace orvane;

using Band = SoundReactor::Band;
using Zone = SoundReactor::Zone;
using Block = SoundReactor::Block;

namespace {

constexpr double kDt = 0.01;

Block loud(double decibels = -20) {
    Block b;
    b.decibels = b.bass = b.voice = b.high = b.custom = decibels;
    b.seconds = kDt;
    return b;
}

Block withSpectrum(Block b, double level = -60) {
    b.spectrum.assign(32, level);
    return b;
}

std::vector<double> chromaOf(std::initializer_list<int> pcs) {
    std::vector<double> c(12, 0.0);
    for (int pc : pcs) c[static_cast<size_t>(pc)] = 1;
    return c;
}

SoundReactor::Settings generation2() {
    SoundReactor::Settings s;
    s.version = 2;
    return s;
}

}  // namespace

// ---- Reading types ----

TEST(SoundReactorTypes, StartValues) {
    const SoundReactor::State s;
    EXPECT_EQ(s.floor, -120);
    EXPECT_EQ(s.decibels, -120);
    EXPECT_EQ(s.gate, -120);
    EXPECT_EQ(s.peak, -120);
    EXPECT_EQ(s.chroma, Harmony::Chroma{});
    EXPECT_FALSE(s.chord);
    EXPECT_FALSE(s.key);
    EXPECT_TRUE(s.roles.empty() && s.zones.empty() && s.instruments.empty() && s.bandOnsets.empty());
    EXPECT_EQ(s.level, 0);
    EXPECT_FALSE(s.open);

    Block manual{-120, -120, -120, -120, 0, 0.25, 0, 0, 0, 0, -120, {}, {}, {}, {}};
    EXPECT_EQ(Block::silence(0.25), manual);

    SoundReactor::Settings a, b;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.version, 1);
    b.roleMap.roles[Instrument::guitar] = InstrumentRole::hit;
    EXPECT_NE(a, b);
}

// ---- Followers and onsets ----

TEST(Follower, StartCases) {
    const SoundReactor::Settings s;
    {
        SoundReactor::Follower f;
        EXPECT_EQ(f.feed(-100, 0.1, s), -1);
        EXPECT_FALSE(f.floor);
        EXPECT_EQ(f.peak, -120);
        EXPECT_EQ(f.level, 0);
    }
    {
        SoundReactor::Follower f;
        EXPECT_DOUBLE_EQ(f.feed(-60, 0.1, s), -10.0 / 24);
        EXPECT_EQ(f.floor, -60);
        EXPECT_EQ(f.peak, -26);
        EXPECT_EQ(f.level, 0);
    }
    {
        SoundReactor::Follower f;
        EXPECT_DOUBLE_EQ(f.feed(-30, kDt, s), 5.0 / 24);
        EXPECT_EQ(f.floor, -45);
        EXPECT_EQ(f.peak, -11);
        EXPECT_DOUBLE_EQ(f.level, 5.0 / 24 * (kDt / 0.012));

        // With a floor known, a very quiet block keeps it and the level falls with release.
        const double before = f.level;
        EXPECT_LT(f.feed(-100, 0.1, s), 0);
        EXPECT_EQ(f.floor, -45);
        EXPECT_NEAR(f.level, before * (1 - 0.1 / 0.35), 1e-12);
    }
}

TEST(OnsetDetector, ThresholdGapAndStrength) {
    const SoundReactor::Settings s;
    auto detector = [](double last) {
        SoundReactor::OnsetDetector d;
        d.mean = 1;
        d.deviation = 0.5;
        d.last = last;
        return d;
    };
    auto early = detector(9.95);
    auto o = early.feed(3, 10, kDt, true, s);
    EXPECT_DOUBLE_EQ(o.threshold, 2.1);
    EXPECT_FALSE(o.strength);

    auto onTime = detector(9.9);
    o = onTime.feed(3, 10, kDt, true, s);
    ASSERT_TRUE(o.strength);
    EXPECT_NEAR(*o.strength, 0.9 / 2.1, 1e-12);
    EXPECT_EQ(onTime.last, 10);

    auto barely = detector(0);
    o = barely.feed(2.1001, 10, kDt, true, s);
    EXPECT_EQ(o.strength, 0.2);

    auto tiny = SoundReactor::OnsetDetector{};
    EXPECT_FALSE(tiny.feed(0.001, 10, kDt, true, s).strength);

    auto disarmed = detector(0);
    o = disarmed.feed(3, 10, kDt, false, s);
    EXPECT_FALSE(o.strength);
    EXPECT_EQ(disarmed.last, 0);
    EXPECT_GT(disarmed.mean, 1);  // it keeps learning
}

// ---- Spectrum pieces ----

TEST(SpectrumBands, CountsOverTheSharedEdges) {
    const std::vector<double> none;
    EXPECT_EQ(SoundReactor::spectrumBands({20, 60}, none), std::vector<int>{0});

    const std::vector<double> quiet(32, -120.0);
    const auto levels = SoundReactor::zoneLevels(quiet, none);
    ASSERT_EQ(levels.size(), 7u);
    const int zoneCounts[] = {1, 8, 4, 7, 4, 3, 5};
    for (Zone z : kAllSoundZones) {
        const int k = zoneCounts[rawValue(z)];
        EXPECT_EQ(SoundReactor::spectrumBands(zoneRange(z), none).size(), static_cast<size_t>(k));
        EXPECT_NEAR(levels.at(z), -120 + 10 * std::log10(k + 1), 1e-9) << toString(z);
    }
    const SoundReactor::Settings s;
    const int bandCounts[] = {6, 13, 6, 6};
    for (Band b : kAllSoundBands)
        EXPECT_EQ(SoundReactor::spectrumBands(bandRange(b, s.customRange), none).size(),
                  static_cast<size_t>(bandCounts[static_cast<int>(b)]));

    // A zone whose bands all lie beyond a short spectrum has no level.
    const std::vector<double> shortSpectrum(3, -20.0);
    EXPECT_EQ(SoundReactor::zoneLevels(shortSpectrum, none).at(Zone::air), -120);
}

TEST(SpectrumOnsets, RisesCountOnlyAboveMinus85) {
    const SoundReactor::Settings s;
    SoundReactor::SpectrumOnsets o;
    std::vector<double> spectrum(32, -90.0);
    EXPECT_EQ(o.feed(spectrum, kDt, s), std::vector<double>(32, 0.0));  // first one sets up
    for (int k = 0; k < 3; ++k) o.feed(spectrum, kDt, s);

    auto rising = spectrum;
    rising[0] = -86;  // ends at or below −85: no rise
    rising[1] = -80;  // rise of 10 against the threshold 5
    const auto excess = o.feed(rising, kDt, s);
    EXPECT_EQ(excess[0], 0);
    EXPECT_DOUBLE_EQ(excess[1], 5);
    EXPECT_EQ(o.recent.size(), 3u);

    // Another length starts over.
    EXPECT_EQ(o.feed(std::vector<double>(8, -20.0), kDt, s), std::vector<double>(8, 0.0));
    EXPECT_EQ(o.recent.size(), 1u);
}

TEST(Wave, PointsEveryTenthAndSlope) {
    const SoundReactor::Settings s;
    SoundReactor::Wave w;
    double t = 0;
    for (int k = 0; k < 40; ++k) {  // 0.4 s: points at 0.01, 0.11, 0.21, 0.31
        t += kDt;
        w.feed(-60 + 10 * t, -80, t, kDt, s);
    }
    EXPECT_EQ(w.points.size(), 4u);
    EXPECT_EQ(w.slope, 0);
    for (int k = 0; k < 300; ++k) {
        t += kDt;
        w.feed(-60 + 10 * t, -80, t, kDt, s);
    }
    EXPECT_LE(w.points.size(), 16u);  // 1.5 s of points
    EXPECT_NEAR(w.slope, 10, 0.01);
}

TEST(Accent, FastOverSlow) {
    const SoundReactor::Settings s;
    SoundReactor::Accent a;
    for (int k = 0; k < 300; ++k) a.feed(-60, -70, kDt, s);
    EXPECT_NEAR(a.value, 0, 1e-9);
    a.feed(-40, -70, kDt, s);  // the slow level is first raised to within accentRange
    EXPECT_DOUBLE_EQ(*a.slow, -49 + (kDt / 3) * 9);
    EXPECT_NEAR(a.value, 1, 0.01);
    a.feed(-120, -70, kDt, s);  // the floor holds the level up
    EXPECT_EQ(a.value, std::clamp((*a.fast - *a.slow) / 9, 0.0, 1.0));
}

// ---- Main step ----

TEST(SoundReactor, GateOpensAndHolds) {
    SoundReactor r;
    r.feed(loud());
    EXPECT_TRUE(r.state().open);
    EXPECT_GT(r.state().level, 0);
    EXPECT_EQ(r.state().floor, -45);
    EXPECT_EQ(r.state().gate, -35);
    for (int k = 0; k < 25; ++k) r.feed(Block::silence(kDt));
    EXPECT_TRUE(r.state().open);
    for (int k = 0; k < 10; ++k) r.feed(Block::silence(kDt));
    EXPECT_FALSE(r.state().open);
}

TEST(SoundReactor, AbsoluteGateInTheSecondGenerationOnly) {
    SoundReactor g1;
    g1.feed(loud(-50));
    EXPECT_FALSE(g1.state().open);
    SoundReactor g2(generation2());
    g2.feed(loud(-50));
    EXPECT_TRUE(g2.state().open);
}

TEST(SoundReactor, FirstGenerationLeavesShapeAndVoiceAlone) {
    SoundReactor r;
    for (int k = 0; k < 200; ++k) {
        Block b = withSpectrum(loud(-20 + (k % 10)));
        b.pitch = 220;
        b.clarity = 0.95;
        r.feed(b);
    }
    const auto& s = r.state();
    EXPECT_EQ(s.accent, 0);
    EXPECT_TRUE(s.bandAccent.empty());
    EXPECT_EQ(s.wave, 0);
    EXPECT_EQ(s.voiced, 0);
    EXPECT_EQ(s.singing, 0);
    EXPECT_EQ(s.pitch, 220);
    EXPECT_EQ(s.zones.size(), 7u);
}

TEST(SoundReactor, BlocksWithoutSpectrumSkipSpectrumSteps) {
    SoundReactor r(generation2());
    for (int k = 0; k < 50; ++k) r.feed(loud());
    EXPECT_TRUE(r.state().zones.empty());
    EXPECT_EQ(r.state().claps, 0);
    EXPECT_EQ(r.state().tempo, 0);
    EXPECT_EQ(r.state().onsets, 0);
}

TEST(SoundReactor, BroadSpectrumHitCountsBandsAndZones) {
    for (bool open : {true, false}) {
        SoundReactor r(generation2());
        const double level = open ? -20 : -120;
        for (int k = 0; k < 50; ++k) r.feed(withSpectrum(loud(level)));
        r.take();
        Block rise = withSpectrum(loud(level));
        for (int i = 0; i < 4; ++i) rise.spectrum[static_cast<size_t>(i)] = -30;  // +30 dB in bands 0…3
        r.feed(rise);
        const auto s = r.take();
        if (!open) {
            EXPECT_EQ(s.onsets, 0);
            EXPECT_TRUE(s.bandOnsets.empty() && s.zoneOnsets.empty());
            continue;
        }
        EXPECT_EQ(s.onsets, 1);
        EXPECT_EQ(s.onsetStrength, 1);
        EXPECT_EQ(s.bandOnsets, (std::map<Band, int>{{Band::bass, 1}}));
        EXPECT_EQ(s.bandStrength.at(Band::bass), 1);
        EXPECT_EQ(s.zoneOnsets, (std::map<Zone, int>{{Zone::subBass, 1}, {Zone::bass, 1}}));
        EXPECT_GT(s.sharpness, 0.9);
    }
}

TEST(SoundReactor, CountsChordChangesAndTakesOnce) {
    SoundReactor r;
    auto feedChroma = [&](std::vector<double> chroma, int blocks) {
        for (int k = 0; k < blocks; ++k) {
            Block b = loud();
            if (k % 8 == 0) b.chroma = chroma;  // chroma on every eighth hop only
            r.feed(b);
        }
    };
    feedChroma(chromaOf({0, 4, 7}), 400);
    ASSERT_TRUE(r.state().chord);
    EXPECT_EQ(r.state().chord->name(), "C");
    EXPECT_EQ(r.state().chordChanges, 0);

    // A noisy block in between names no chord and does not make the reactor forget C.
    Block noisy = loud();
    noisy.flatness = 0.5;
    noisy.chroma = chromaOf({9, 0, 4});
    r.feed(noisy);
    EXPECT_FALSE(r.state().chord);
    feedChroma(chromaOf({9, 0, 4}), 400);
    EXPECT_EQ(r.state().chord->name(), "Am");

    const auto first = r.take();
    EXPECT_EQ(first.chordChanges, 1);
    const auto second = r.take();
    EXPECT_EQ(second.chordChanges, 0);
    EXPECT_EQ(second.level, first.level);
    EXPECT_EQ(second.chord, first.chord);
    EXPECT_EQ(second.key, first.key);
}

TEST(SoundReactor, PitchFadesAfterAQuarterOfAGap) {
    SoundReactor r;
    Block b = loud();
    b.pitch = 330;
    b.clarity = 0.9;
    r.feed(b);
    EXPECT_EQ(r.state().pitch, 330);
    int kept = 0;
    while (r.state().pitch > 0 && kept < 100) {
        r.feed(loud());
        ++kept;
    }
    EXPECT_TRUE(r.state().open);
    EXPECT_GE(kept, 15);
    EXPECT_LE(kept, 16);

    // An unclear pitch is not taken.
    b.clarity = 0.5;
    r.feed(b);
    EXPECT_EQ(r.state().pitch, 0);
}

TEST(SoundReactor, BeatWaitsForAConfidentTempo) {
    SoundReactor r;
    for (int k = 0; k < 300; ++k) r.feed(loud());
    EXPECT_LT(r.state().tempoConfidence, 0.2);
    EXPECT_EQ(r.state().beatPhase, 0);
    EXPECT_EQ(r.state().beatTicks, 0);
}

TEST(SoundReactor, FirstGenerationTempoFromOnsets) {
    SoundReactor r;
    for (int k = 0; k < 600; ++k) {
        Block b = loud();
        b.flux = (k % 50 == 0) ? 5 : 0.01;  // a strong onset every 0.5 s
        r.feed(b);
    }
    EXPECT_NEAR(r.state().tempo, 120, 1);
    EXPECT_GT(r.state().tempoConfidence, 0.2);
    EXPECT_GT(r.take().beatTicks, 0);
}

// ---- Instruments and roles ----

TEST(SoundReactorRoles, ClassifyRaisesAtOnceAndFallsSlowly) {
    SoundReactor r;
    r.classify({{"drum_kit", 0.3}});
    r.classify({{"drum_kit", 0.8}});
    EXPECT_EQ(r.state().instruments.at(Instrument::drums), 0.8);
    r.classify({{"drum_kit", 0.2}});
    EXPECT_EQ(r.state().instruments.at(Instrument::drums), 0.8);
    r.feed(loud());
    EXPECT_DOUBLE_EQ(r.state().instruments.at(Instrument::drums), 0.8 + (kDt / 0.4) * (0.2 - 0.8));

    r.classify({});
    EXPECT_EQ(r.state().instruments.size(), 1u);  // nothing new is raised
    for (int k = 0; k < 1000; ++k) r.feed(loud());
    EXPECT_LT(r.state().instruments.at(Instrument::drums), 1e-9);
}

TEST(SoundReactorRoles, RolesFromInstrumentsAndBandOnsets) {
    SoundReactor r;
    r.classify({{"drum_kit", 0.45}});
    Block b = loud();
    b.bandFlux[Band::bass] = 1;  // the first bass flux above a learnt mean of 0 is an onset
    r.feed(b);
    auto hit = r.state().roles.at(InstrumentRole::hit);
    EXPECT_TRUE(hit.present);
    EXPECT_TRUE(hit.hit);
    EXPECT_DOUBLE_EQ(hit.level, 0.75 * r.state().bass);
    EXPECT_EQ(r.state().roles.at(InstrumentRole::silent), RoleLevel{});
    EXPECT_EQ(r.state().roles.size(), 5u);

    r.feed(loud());
    EXPECT_TRUE(r.state().roles.at(InstrumentRole::hit).hit);  // until the next take
    const auto taken = r.take();
    EXPECT_TRUE(taken.roles.at(InstrumentRole::hit).hit);
    EXPECT_FALSE(r.state().roles.at(InstrumentRole::hit).hit);
    EXPECT_EQ(r.state().roles.at(InstrumentRole::hit).level, taken.roles.at(InstrumentRole::hit).level);
}

TEST(SoundReactorRoles, HeardRolesStayUntilForgotten) {
    SoundReactor r;
    r.hear(InstrumentRole::voice, 1.7, false);
    EXPECT_EQ(r.state().roles.at(InstrumentRole::voice), (RoleLevel{1, false, true}));
    for (int k = 0; k < 5; ++k) r.feed(loud());
    EXPECT_EQ(r.state().roles.at(InstrumentRole::voice), (RoleLevel{1, false, true}));

    r.hear(InstrumentRole::bass, 0.5, true);
    r.hear(InstrumentRole::bass, std::nan(""), false);
    EXPECT_EQ(r.state().roles.at(InstrumentRole::bass), (RoleLevel{0, true, true}));

    r.forgetRoles();
    r.feed(loud());
    EXPECT_EQ(r.state().roles.at(InstrumentRole::voice), RoleLevel{});
    EXPECT_TRUE(r.state().roles.at(InstrumentRole::bass).hit);  // the told hit lasts until take
    EXPECT_FALSE(r.state().roles.at(InstrumentRole::bass).present);
}

TEST(SoundReactorRoles, SecondGenerationHearsSingingFromPitch) {
    SoundReactor r(generation2());
    r.classify({{"speech", 0.6}});
    for (int k = 0; k < 200; ++k) {
        Block b = loud();
        b.pitch = 220;
        b.clarity = 0.95;
        r.feed(b);
    }
    EXPECT_NEAR(r.state().voiced, 1, 1e-9);
    EXPECT_GT(r.state().singing, 0.9);
    // Set from the singing reading, then falling toward the classifier's target like any
    // instrument.
    EXPECT_DOUBLE_EQ(r.state().instruments.at(Instrument::singing), r.state().singing * (1 - kDt / 0.4));

    // Without a voice heard by the classifier, held pitch is not singing.
    SoundReactor deaf(generation2());
    for (int k = 0; k < 200; ++k) {
        Block b = loud();
        b.pitch = 220;
        b.clarity = 0.95;
        deaf.feed(b);
    }
    EXPECT_EQ(deaf.state().singing, 0);
}
