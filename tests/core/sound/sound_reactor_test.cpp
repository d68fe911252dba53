#include "core/sound/sound_reactor.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// ---- Tone, trend, tempo from the spectrum, low band and claps ----

namespace {

// The bands' centres as the analyzer measures them: the geometric middles of the shared edges.
std::vector<double> bandCentres() {
    const auto& edges = SoundReactor::spectrumEdges();
    std::vector<double> centres;
    for (size_t i = 0; i + 1 < edges.size(); ++i) centres.push_back(std::sqrt(edges[i] * edges[i + 1]));
    return centres;
}

// A loud block whose spectrum stands at `level` in every band, with the measured centres.
Block spectral(double level = -60, double decibels = -20) {
    Block b = withSpectrum(loud(decibels), level);
    b.spectrumCentres = bandCentres();
    return b;
}

}  // namespace

// Brightness maps the centroid's octaves above `darkest` onto 0…1 up to `brightest`; brightness,
// centroid and noisiness move an eighth-of-a-tenth (dt / 0.12) of the way each block while the gate
// is open; without a centroid or with the gate closed brightness and noisiness fade and the
// centroid stays.
TEST(SoundReactor, ToneFollowsTheCentroidWhileOpenAndFadesWhenClosed) {
    const double rate = kDt / 0.12;
    const struct {
        double centroid;
        double brightness;
    } cases[] = {{250, 0}, {6000, 1}, {std::sqrt(250.0 * 6000.0), 0.5}, {100, 0}, {12000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.centroid);
        SoundReactor r;
        Block b = loud();
        b.centroid = c.centroid;
        b.flatness = 0.4;
        r.feed(b);
        ASSERT_TRUE(r.state().open);
        EXPECT_NEAR(r.state().brightness, rate * c.brightness, 1e-12);
        EXPECT_NEAR(r.state().centroid, rate * c.centroid, 1e-9);
        EXPECT_NEAR(r.state().noisiness, rate * 0.4, 1e-12);
        for (int k = 0; k < 300; ++k) r.feed(b);
        EXPECT_NEAR(r.state().brightness, c.brightness, 1e-6);
        EXPECT_NEAR(r.state().centroid, c.centroid, 1e-3);
        EXPECT_NEAR(r.state().noisiness, 0.4, 1e-6);
    }

    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open, no centroid" : "closed");
        SoundReactor r;
        Block b = loud();
        b.centroid = 1000;
        b.flatness = 0.6;
        for (int k = 0; k < 300; ++k) r.feed(b);
        const SoundReactor::State before = r.state();
        // Silence closes the gate after `hold`; a loud block with no centroid keeps it open.
        Block next = open ? loud() : Block::silence(kDt);
        if (!open) {
            for (int k = 0; k < 31; ++k) r.feed(next);
            ASSERT_FALSE(r.state().open);
        }
        const SoundReactor::State from = r.state();
        r.feed(next);
        EXPECT_EQ(r.state().open, open);
        EXPECT_NEAR(r.state().brightness, from.brightness * (1 - rate), 1e-12);
        EXPECT_NEAR(r.state().noisiness, from.noisiness * (1 - rate), 1e-12);
        EXPECT_EQ(r.state().centroid, before.centroid);
        // A clear centroid while the gate is closed moves nothing.
        if (!open) {
            Block quiet = Block::silence(kDt);
            quiet.centroid = 8000;
            quiet.flatness = 1;
            const SoundReactor::State still = r.state();
            r.feed(quiet);
            EXPECT_NEAR(r.state().brightness, still.brightness * (1 - rate), 1e-12);
            EXPECT_EQ(r.state().centroid, before.centroid);
        }
    }
}

// The trend is the smoothed speed of the level in dB per second over `trendScale`, limited to
// −1…1, while the gate is open; 0 once the gate is closed and the level has faded.
TEST(SoundReactor, TrendFollowsTheLevelsSpeed) {
    {
        // One step of 1.5 dB after a steady block: the slow level moves 1/15 of it, a speed of
        // 10 dB a second, of which the slope takes 1/20.
        SoundReactor r;
        r.feed(loud(-30));
        EXPECT_EQ(r.state().trend, 0);
        r.feed(loud(-28.5));
        EXPECT_NEAR(r.state().trend, (kDt / 0.2) * 10 / 18, 1e-12);
    }
    const struct {
        double speed;  // dB a second
        int blocks;
        double trend;
    } cases[] = {{10, 150, 10.0 / 18}, {-10, 150, -10.0 / 18}, {0, 150, 0}, {60, 30, 1}, {-60, 30, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        SoundReactor r;
        double level = c.speed >= 0 ? -30 : -5;
        for (int k = 0; k < 50; ++k) r.feed(loud(level));  // the gate opens and the peak settles
        for (int k = 0; k < c.blocks; ++k) {
            level += c.speed * kDt;
            r.feed(loud(level));
        }
        ASSERT_TRUE(r.state().open);
        EXPECT_NEAR(r.state().trend, c.trend, 0.01);
    }

    // A fall into silence: negative while the gate holds, 0 once it has closed and the level faded.
    SoundReactor r;
    for (int k = 0; k < 100; ++k) r.feed(loud());
    r.feed(Block::silence(kDt));
    EXPECT_LT(r.state().trend, 0);
    for (int k = 0; k < 300; ++k) r.feed(Block::silence(kDt));
    ASSERT_FALSE(r.state().open);
    ASSERT_LE(r.state().level, 0.01);
    EXPECT_EQ(r.state().trend, 0);
}

// The second generation takes its tempo from the spectrum's rises (bands louder than −85 dB)
// while the gate is open, not from the flux the first generation reads.
TEST(SoundReactor, SecondGenerationTempoFromTheSpectrumsRises) {
    const struct {
        const char* name;
        int version;
        bool spectrumPulses;  // else the flux pulses
        double decibels;
        double low;   // the spectrum between pulses
        double rise;  // by how much a pulse lifts every band
        bool found;
    } cases[] = {
        {"first generation, flux", 1, false, -20, -60, 30, true},
        {"second generation, flux", 2, false, -20, -60, 30, false},
        {"second generation, spectrum", 2, true, -20, -60, 30, true},
        // Too small a rise for an onset: only the spectrum's own flux hears it.
        {"second generation, spectrum rising by 4 dB", 2, true, -20, -60, 4, true},
        {"second generation, spectrum, gate closed", 2, true, -120, -60, 30, false},
        {"second generation, spectrum rising to -86 dB", 2, true, -20, -116, 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundReactor::Settings settings;
        settings.version = c.version;
        SoundReactor r(settings);
        for (int k = 0; k < 800; ++k) {  // a pulse every 0.5 s for 8 s
            const bool pulse = k % 50 == 0;
            Block b = spectral(c.low + (pulse && c.spectrumPulses ? c.rise : 0), c.decibels);
            b.flux = pulse && !c.spectrumPulses ? 5 : 0.01;
            r.feed(b);
        }
        if (c.found) {
            EXPECT_NEAR(r.state().tempo, 120, 2);
            EXPECT_GE(r.state().tempoConfidence, 0.2);
        } else {
            EXPECT_EQ(r.state().tempo, 0);
            EXPECT_EQ(r.state().tempoConfidence, 0);
        }
    }
}

// The second generation listens to the low band (20…120 Hz): a bass that keeps rising half-way
// between the beats it locked to turns the beat clock half a beat; the same stream without the
// bass, or in the first generation, keeps its phase.
TEST(SoundReactor, LowBandRisesBetweenTheBeatsTurnTheBeatHalfWay) {
    const auto run = [](int version, double bassRise) {
        SoundReactor::Settings settings;
        settings.version = version;
        SoundReactor r(settings);
        for (int k = 0; k < 1600; ++k) {  // 16 s at 120 beats a minute
            Block b = spectral();
            if (k % 50 == 0)
                for (size_t i = 10; i < 32; ++i) b.spectrum[i] += 30;  // the beat, above the low band
            if (k % 50 == 25)
                for (size_t i = 0; i < 5; ++i) b.spectrum[i] += bassRise;  // the bass, half-way
            b.flux = k % 50 == 0 ? 5 : 0.01;
            r.feed(b);
        }
        return r.state();
    };
    const auto turned = [](double a, double b) {
        const double d = std::fabs(a - b);
        return std::min(d, 1 - d);
    };
    const SoundReactor::State plain = run(2, 0);
    const SoundReactor::State bass = run(2, 4);
    ASSERT_GE(plain.tempoConfidence, 0.2);
    ASSERT_GE(plain.beatLock, 0.5);
    EXPECT_NEAR(turned(plain.beatPhase, bass.beatPhase), 0.5, 0.05);
    // A rise of 4 dB is no spectrum onset: only the low band's step hears it.
    EXPECT_EQ(plain.onsets, bass.onsets);

    const SoundReactor::State first = run(1, 0);
    const SoundReactor::State firstBass = run(1, 4);
    EXPECT_NEAR(turned(first.beatPhase, firstBass.beatPhase), 0, 1e-9);
}

// Claps reach the reading through `feed`: the detector is fed every block with a spectrum,
// its count adds up until `take`, and a changed sensitivity acts from the next block.
TEST(SoundReactor, ClapsAreCountedThroughFeedAtTheSetSensitivity) {
    // A room at −70 dB, then a burst `rise` dB louder whose rise lies in 700 Hz…10 kHz, noisy,
    // gone after four blocks.
    const auto clap = [](SoundReactor& r, double rise) {
        for (int k = 0; k < 40; ++k) {
            Block room = spectral(-90, -70);
            room.flatness = 0.3;
            r.feed(room);
        }
        for (int k = 0; k < 5; ++k) {
            Block burst = spectral(-90, k < 4 ? -70 + rise : -70);
            for (size_t i = 15; i <= 28; ++i) burst.spectrum[i] = k < 4 ? -90 + rise : -90;
            burst.flatness = 0.5;
            r.feed(burst);
        }
    };
    const struct {
        double sensitivity;
        double rise;
        int claps;
    } cases[] = {{0.5, 60, 1}, {0.5, 13, 0}, {1.0, 13, 1}, {0.0, 60, 1}, {0.0, 20, 0}};
    SoundReactor r;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sensitivity << ", " << c.rise << " dB");
        r.settings.clapSensitivity = c.sensitivity;
        clap(r, c.rise);
        EXPECT_EQ(r.state().claps, c.claps);
        EXPECT_EQ(r.take().claps, c.claps);
        EXPECT_EQ(r.state().claps, 0);
    }

    // Two claps without a take in between add up; the same bursts without a spectrum count nothing.
    clap(r, 60);
    clap(r, 60);
    EXPECT_EQ(r.take().claps, 2);
    SoundReactor deaf;
    for (int k = 0; k < 40; ++k) deaf.feed(loud(-70));
    deaf.feed(loud(-15));
    deaf.feed(loud(-15));
    for (int k = 0; k < 10; ++k) deaf.feed(loud(-70));
    EXPECT_EQ(deaf.take().claps, 0);
}
