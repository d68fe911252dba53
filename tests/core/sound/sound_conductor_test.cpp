/*
 * Feeds hand-built readings and time spans to SoundConductor and checks the plan that comes back:
 * the motion budget, the drive, the burst and the shape of new windows. The conductor keeps state
 * between calls: plan earns tokens for the time passed, spend takes them away, and a closed
 * reading clears them. A case that must not inherit tokens builds its own conductor. A span of 0
 * earns nothing, which isolates what a strike adds. Role plans add a balance for each role and a
 * pool that limits them together.
 */
#include "core/sound/sound_conductor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

using Trigger = SoundConductor::Trigger;
using State = SoundReactor::State;

// Builds an open reading with only the level set, so a test adds just the onset, band or role it
// is about. At level 1.0 the default settings earn 90 tokens a second, which is 9 for a span of
// 0.1.
State loudState(double level = 1.0) {
    State s;
    s.open = true;
    s.level = level;
    return s;
}

// The given set replaces the default triggers instead of adding to them, so {} really means an
// empty set.
SoundConductor::Settings withTriggers(std::set<Trigger> triggers, int version = 1) {
    SoundConductor::Settings c;
    c.triggers = std::move(triggers);
    c.version = version;
    return c;
}

TEST(SoundConductor, TriggersAreStoredAsCaseNames) {
    // Paired by index with kAllSoundConductorTriggers. The loop takes its length from that list,
    // so a trigger added or moved there needs the same change here.
    const char* names[] = {"loudness",   "bass",  "voice", "high",  "custom",
                           "instrument", "zones", "beat",  "chord", "roles"};
    for (size_t k = 0; k < kAllSoundConductorTriggers.size(); ++k) {
        EXPECT_EQ(toString(kAllSoundConductorTriggers[k]), names[k]);
        EXPECT_EQ(parseChoice<SoundConductor::Trigger>(names[k]), kAllSoundConductorTriggers[k]);
    }
    EXPECT_EQ(parseChoice<SoundConductor::Trigger>("Loudness"), std::nullopt);
}

TEST(SoundConductor, ClosedReadingGivesTheInitialPlanAndDropsTokens) {
    SoundConductor conductor;
    // Leaves nine tokens unspent on purpose. If they were not earned, the last check of this test
    // would prove nothing, hence ASSERT.
    ASSERT_EQ(conductor.plan(loudState(), 0.1).motionBudget, 9);
    State closed = loudState();
    closed.open = false;
    const auto p = conductor.plan(closed, 0.1);
    EXPECT_FALSE(p.open);
    EXPECT_EQ(p.motionBudget, 0);
    EXPECT_EQ(p.scale, 1.0);
    EXPECT_EQ(p.respawn, 1.0);
    EXPECT_EQ(p.lifetime, 1.0);
    EXPECT_DOUBLE_EQ(p.drive, 1.0);
    // The nine unspent tokens are gone: 0.1 s earns nine again, not eighteen.
    EXPECT_EQ(conductor.plan(loudState(), 0.1).motionBudget, 9);
}

TEST(SoundConductor, TokensGrowWithTimeAndDriveUpToAFifthOfASecond) {
    SoundConductor conductor;
    EXPECT_EQ(conductor.plan(loudState(), 0.1).motionBudget, 9);
    // Without this call the first nine would still be held, and the next plan would report 18.
    conductor.spend(9);
    EXPECT_EQ(conductor.plan(loudState(), 0.1).motionBudget, 9);

    SoundConductor fresh;
    // The budget is the whole part of the balance, so 0.45 reads as 0 and 9.45 as 9.
    EXPECT_EQ(fresh.plan(loudState(), 0.005).motionBudget, 0);  // 0.45 tokens
    EXPECT_EQ(fresh.plan(loudState(), 0.1).motionBudget, 9);    // 9.45

    SoundConductor capped;
    capped.plan(loudState(), 0.1);
    // Nine tokens are held and a full second would earn 90 more, but the balance stops at 90 x 0.2
    // = 18.
    EXPECT_EQ(capped.plan(loudState(), 1.0).motionBudget, 18);  // cap w x 0.2

    // Quarter drive: w = 90 x 0.125; cap max(2.25, 1).
    SoundConductor quiet;
    // The rate falls faster than the drive: a quarter of the drive earns an eighth of the rate,
    // 11.25 a second. Ten seconds would earn 112.5, the cap leaves 2.25, and 2 is reported.
    EXPECT_EQ(quiet.plan(loudState(0.25), 10).motionBudget, 2);
}

TEST(SoundConductor, OnsetsBurstAboveTheCap) {
    SoundConductor conductor;
    State s = loudState();
    s.onsets = 1;
    s.onsetStrength = 0.8;
    const auto p = conductor.plan(s, 0);
    EXPECT_TRUE(p.burst);
    EXPECT_EQ(p.motionBudget, 8);  // burst 10 x 0.8

    SoundConductor weak;
    s.onsetStrength = 0.1;
    // A strength of 0.1 is raised to 0.3, so the burst is 3. It is added after the stream has been
    // capped; capping the sum would give 18.
    EXPECT_EQ(weak.plan(s, 1.0).motionBudget, 21);  // cap 18 + 10 x 0.3
}

TEST(SoundConductor, SoundingAndOpenPerVersion) {
    struct Case {
        int version;
        double level;
        double accent;
        bool sounding;
        bool open;
    };
    // Version 1 judges both flags by the level, with the limit above 0.04 and no higher than 0.05.
    // In version 2 the rows stay sounding even at level 0, and open follows the accent: closed at
    // 0.04, open at 0.3.
    for (const Case c :
         {Case{1, 0.04, 0, false, false}, Case{1, 0.05, 0, true, true}, Case{2, 0.04, 0.04, true, false},
          Case{2, 1.0, 0.0, true, false}, Case{2, 0.0, 0.3, true, true}}) {
        SoundConductor conductor(withTriggers({}, c.version));
        State s = loudState(c.level);
        s.accent = c.accent;
        const auto p = conductor.plan(s, 0.1);
        EXPECT_EQ(p.sounding, c.sounding) << c.version << " " << c.level;
        EXPECT_EQ(p.open, c.open) << c.version << " " << c.level;
    }
}

TEST(SoundConductor, EchoFollowsTheEndOfSound) {
    SoundConductor conductor;
    State silent;
    EXPECT_FALSE(conductor.plan(loudState(), 0.1).echo);
    // A default State is closed. The echo marks the step from sounding to silent, so the first
    // silent plan has it and the second does not.
    EXPECT_TRUE(conductor.plan(silent, 0.1).echo);
    EXPECT_FALSE(conductor.plan(silent, 0.1).echo);
}

TEST(SoundConductor, OnTheBeatTokensWaitForTheTick) {
    SoundConductor::Settings c;
    c.onBeat = true;
    SoundConductor conductor(c);
    State s = loudState();
    s.beatLock = 0.8;
    s.tempo = 120;
    // Ten steps make one second, two beats at this tempo, yet nothing is released because no tick
    // arrives.
    for (int i = 0; i < 10; ++i) {
        const auto p = conductor.plan(s, 0.1);
        EXPECT_EQ(p.motionBudget, 0);
        EXPECT_FALSE(p.beat);
    }
    s.beatTicks = 1;
    s.onsetStrength = 0.2;
    // At 120 beats a minute a beat lasts 0.5 s, worth 90 x 0.5 = 45 tokens. The second spent
    // waiting is not paid out on top. The strength of 0.2 is raised to 0.6 for a beat, which adds
    // 6.
    const auto p = conductor.plan(s, 0);
    EXPECT_TRUE(p.beat);
    EXPECT_TRUE(p.burst);
    EXPECT_EQ(p.motionBudget, 51);  // one beat's worth (45) + 10 x 0.6

    // Unlocked, the ordinary stream runs.
    SoundConductor unlocked(c);
    s.beatTicks = 0;
    // A lock of 0.3 is too weak to hold tokens back, so onBeat alone does not stop the stream.
    s.beatLock = 0.3;
    EXPECT_EQ(unlocked.plan(s, 0.1).motionBudget, 9);
}

TEST(SoundConductor, TriggersReadTheirPartOfTheReading) {
    // Each field gets its own value where possible, so a drive read from the wrong one shows up in
    // the result.
    State s = loudState(0.2);
    s.accent = 0.1;
    s.bass = 0.7;
    s.voice = 0.6;
    s.high = 0.5;
    s.custom = 0.4;
    // Version 2 reads the band's accent instead of its level. Only bass has one here, so bass
    // gives 0.35 and voice, with no entry, gives 0.
    s.bandAccent = {{SoundBand::bass, 0.35}};
    // The expected zones drive is 0.9 although air stands at 1.0, so under the default settings
    // air must not count.
    s.zones = {{SoundZone::subBass, 0.9}, {SoundZone::air, 1.0}};
    s.chord = Harmony::Chord{};
    struct Case {
        Trigger trigger;
        int version;
        double drive;
    };
    for (const Case c :
         {Case{Trigger::loudness, 1, 0.2}, Case{Trigger::loudness, 2, 0.1}, Case{Trigger::bass, 1, 0.7},
          Case{Trigger::bass, 2, 0.35}, Case{Trigger::voice, 1, 0.6}, Case{Trigger::voice, 2, 0.0},
          Case{Trigger::high, 1, 0.5}, Case{Trigger::custom, 1, 0.4}, Case{Trigger::zones, 1, 0.9},
          Case{Trigger::beat, 1, 0.2}, Case{Trigger::chord, 2, 0.1}, Case{Trigger::instrument, 1, 0.0}}) {
        SoundConductor conductor(withTriggers({c.trigger}, c.version));
        EXPECT_DOUBLE_EQ(conductor.plan(s, 0).drive, c.drive) << toString(c.trigger) << c.version;
    }
    // Without a chord the chord trigger gives no drive, even though the level is still 0.2.
    s.chord.reset();
    SoundConductor noChord(withTriggers({Trigger::chord}));
    EXPECT_EQ(noChord.plan(s, 0).drive, 0);
}

TEST(SoundConductor, TriggerOnsetsAndStrengths) {
    struct Case {
        const char* what;
        Trigger trigger;
        State state;
        int budget;  // at t = 0: the burst alone
    };
    State band = loudState();
    band.high = 1;
    band.bass = 1;
    // Two onsets since the last reading still make one burst: the expected budget is 10 x 0.9 = 9,
    // not 18.
    band.bandOnsets = {{SoundBand::high, 2}};
    band.bandStrength = {{SoundBand::high, 0.9}};
    State zone = loudState();
    zone.zones = {{SoundZone::bass, 1.0}};
    zone.zoneOnsets = {{SoundZone::bass, 1}};
    zone.zoneStrength = {{SoundZone::bass, 0.7}};
    State beat = loudState();
    beat.beatLock = 0.6;
    beat.beatTicks = 1;
    beat.onsets = 0;
    State chord = loudState();
    chord.chord = Harmony::Chord{};
    chord.chordChanges = 1;
    // Three overall onsets but no chord: the chord trigger must not react to them.
    State nothing = loudState();
    nothing.onsets = 3;
    const std::vector<Case> cases = {
        {"band onsets", Trigger::high, band, 9}, {"zone onsets", Trigger::zones, zone, 7},
        {"beat ticks", Trigger::beat, beat, 10}, {"chord change", Trigger::chord, chord, 10},
        {"other band", Trigger::bass, band, 0},  {"chord without one", Trigger::chord, nothing, 0},
    };
    for (const Case& c : cases) {
        SoundConductor conductor(withTriggers({c.trigger}));
        EXPECT_EQ(conductor.plan(c.state, 0).motionBudget, c.budget) << c.what;
    }
}

TEST(SoundConductor, InstrumentTriggerScalesWithPresence) {
    SoundConductor::Settings c = withTriggers({Trigger::instrument});
    c.instruments = {Instrument::drums, Instrument::guitar};
    State s = loudState(0.8);
    s.onsets = 1;
    s.onsetStrength = 0.9;
    // The bass strength of 0.5 differs from the overall 0.9, so the budget tells which one was
    // used: 5 or 9.
    s.bandOnsets = {{SoundBand::bass, 1}};
    s.bandStrength = {{SoundBand::bass, 0.5}};

    // A presence of 0.45 counts as a factor of 0.75. Further down, 0.7 counts in full and 0.29 not
    // at all.
    s.instruments = {{Instrument::drums, 0.45}};
    SoundConductor half(c);
    auto p = half.plan(s, 0);
    EXPECT_DOUBLE_EQ(p.drive, 0.8 * 0.75);
    EXPECT_EQ(p.motionBudget, 5);  // drums are heard on the bass band: strength 0.5

    s.instruments = {{Instrument::drums, 0.7}};
    SoundConductor full(c);
    EXPECT_DOUBLE_EQ(full.plan(s, 0).drive, 0.8);

    // Guitar has no bands: the overall onsets count.
    s.instruments = {{Instrument::drums, 0.7}, {Instrument::guitar, 0.5}};
    SoundConductor mixed(c);
    EXPECT_EQ(mixed.plan(s, 0).motionBudget, 9);

    // Voice is fully present but is not among the chosen instruments, so it cannot make up for
    // drums that are too faint.
    s.instruments = {{Instrument::drums, 0.29}, {Instrument::voice, 1.0}};
    SoundConductor unheard(c);
    EXPECT_EQ(unheard.plan(s, 0).drive, 0);
}

TEST(SoundConductor, ShapeOfNewWindowsStaysInItsBounds) {
    struct Case {
        double level;
        double bass;
        double high;
        double trend;
        double scale;
        double respawn;
        double lifetime;
    };
    // The first two rows differ only in the trend: turning from 1 to -1 shrinks the scale from
    // 2.08 to 1.12 and doubles the lifetime. In the last row a bass of 5 runs into the upper limit
    // of 2.2.
    for (const Case c : {Case{1, 1, 0, 1, 2.08, 0.6, 1}, Case{1, 1, 0, -1, 1.12, 0.96, 2},
                         Case{0.5, 0, 1, -1, 0.6, 1.6, 2}, Case{1, 5, 0, 1, 2.2, 0.6, 1}}) {
        SoundConductor conductor;
        State s = loudState(c.level);
        s.bass = c.bass;
        s.high = c.high;
        s.trend = c.trend;
        const auto p = conductor.plan(s, 0.1);
        EXPECT_NEAR(p.scale, c.scale, 1e-12) << c.level << " " << c.trend;
        EXPECT_NEAR(p.respawn, c.respawn, 1e-12) << c.level << " " << c.trend;
        EXPECT_NEAR(p.lifetime, c.lifetime, 1e-12);
    }
    // Sweeping the reading never leaves the bounds.
    SoundConductor conductor;
    // Bass runs from 0 to 2 while high runs from 2 to 0, so readings beyond 1 are covered on both
    // sides.
    for (double level = 0.05; level <= 1; level += 0.19)
        for (double x = -1; x <= 1; x += 0.25) {
            State s = loudState(level);
            s.bass = x + 1;
            s.high = 1 - x;
            s.trend = x;
            const auto p = conductor.plan(s, 0.01);
            EXPECT_GE(p.scale, 0.6);
            EXPECT_LE(p.scale, 2.2);
            EXPECT_GE(p.respawn, 0.5);
            EXPECT_GE(p.lifetime, 1);
        }
}

TEST(SoundConductor, VoicePerVersion) {
    struct Case {
        int version;
        double voice;
        double bass;
        double heard;
        bool expected;
    };
    // Version 1 compares voice with bass: 0.3 against 0.3 passes, against 0.4 fails. Version 2
    // passes even with bass at 1 but needs singing to be heard, at 0.3 and not at 0.2. A voice of
    // 0.1 is too weak in both.
    for (const Case c :
         {Case{1, 0.3, 0.3, 0, true}, Case{1, 0.3, 0.4, 0, false}, Case{1, 0.1, 0, 0, false},
          Case{2, 0.3, 1, 0.3, true}, Case{2, 0.3, 0, 0.2, false}, Case{2, 0.1, 0, 0.9, false}}) {
        SoundConductor conductor(withTriggers({}, c.version));
        State s = loudState();
        s.accent = 1;
        s.voice = c.voice;
        s.bass = c.bass;
        s.instruments = {{Instrument::singing, c.heard}};
        EXPECT_EQ(conductor.plan(s, 0.1).voice, c.expected) << c.version << " " << c.voice;
    }
}

TEST(SoundConductor, BrokenSpansAndReadingsGiveNoBirthsAndNoFault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SoundConductor conductor;
    for (double t : {nan, inf, -1.0}) EXPECT_EQ(conductor.plan(loudState(), t).motionBudget, 0) << t;
    // Exactly nine shows that the bad spans neither added tokens nor left a NaN in the balance,
    // which would spoil every later sum.
    EXPECT_EQ(conductor.plan(loudState(), 0.1).motionBudget, 9);

    SoundConductor odd;
    State s = loudState(nan);
    s.onsets = 1;
    s.onsetStrength = inf;
    const auto p = odd.plan(s, 0.1);
    EXPECT_GE(p.motionBudget, 0);
    // The broken reading must leave nothing behind either: nine is what 0.1 s earns from an empty
    // balance.
    EXPECT_EQ(odd.plan(loudState(), 0.1).motionBudget, 9);
}

// --- role plans ---

State rolesState() {
    State s = loudState();
    // The values are level, hit and present, in that order.
    s.roles = {{InstrumentRole::hit, RoleLevel{1.0, true, true}}};
    s.bandStrength = {{SoundBand::bass, 0.8}};
    return s;
}

TEST(SoundConductorRoles, FirstPlanOfAStrikingHitRole) {
    SoundConductor conductor(withTriggers({Trigger::roles}));
    const auto p = conductor.plan(rolesState(), 0.1);
    // At full level the hit role earns 31.5 tokens a second. A span of 0.1 gives 3.15, the strike
    // adds 10 x 0.8, and 11.15 is reported as 11.
    EXPECT_EQ(p.motionBudget, 11);
    EXPECT_TRUE(p.burst);
    ASSERT_EQ(p.roles.size(), 1u);
    EXPECT_EQ(p.roles.at(InstrumentRole::hit),
              (SoundConductor::RolePlan{11, true, 1.7, 0.5, RolePlacement::centre}));
    // The carried tokens are capped at a fifth of a second's worth (6.3) before the strike.
    EXPECT_EQ(conductor.plan(rolesState(), 0).motionBudget, 14);
}

TEST(SoundConductorRoles, BandStrengthOfTheRole) {
    struct Case {
        std::optional<double> strength;
        int budget;
    };
    // On top of the 3.15 earned, a strength of 0.1 is raised to 0.3 and adds 3, a missing one
    // counts as 0.5 and adds 5, and 1.0 adds 10.
    for (const Case c : {Case{0.1, 6}, Case{std::nullopt, 8}, Case{1.0, 13}}) {
        SoundConductor conductor(withTriggers({Trigger::roles}));
        State s = rolesState();
        s.bandStrength.clear();
        if (c.strength) s.bandStrength[SoundBand::bass] = *c.strength;
        EXPECT_EQ(conductor.plan(s, 0.1).motionBudget, c.budget);
    }
}

TEST(SoundConductorRoles, ThePoolWithholdsAndTheRoleKeepsOneToken) {
    SoundConductor::Settings c = withTriggers({Trigger::roles});
    c.rolesRate = 25;
    c.rolesAllowance = 0.1;  // a pool of 2.5
    SoundConductor conductor(c);
    State s = rolesState();
    s.bandStrength[SoundBand::bass] = 0.74;
    EXPECT_EQ(conductor.plan(s, 0).motionBudget, 2);  // v = 7.4

    // Afterwards the role holds 3 tokens (not 7.4): with a wide pool and no strike, a tiny
    // span earns 3 plus 0.35.
    c.rate = 1000;
    // A pool this large cannot be the limit, so the next budget shows the role's own balance.
    c.rolesRate = 1e5;
    c.rolesAllowance = 1;
    // Replacing the settings of a live conductor keeps its balances, which this check relies on. A
    // role still holding 7.4 would report 7.
    conductor.settings = c;
    s.roles[InstrumentRole::hit].hit = false;
    EXPECT_EQ(conductor.plan(s, 0.001).motionBudget, 3);
}

TEST(SoundConductorRoles, EveryHeardRoleGetsAPlanInOrder) {
    SoundConductor conductor(withTriggers({Trigger::roles}));
    State s = loudState();
    // Sparkle is loud but not present, and silent gets no plan even when present and striking.
    // Voice is too quiet to earn a whole token yet still gets its plan, with a budget of 0.
    s.roles = {{InstrumentRole::bass, RoleLevel{0.5, false, true}},
               {InstrumentRole::voice, RoleLevel{0.1, false, true}},
               {InstrumentRole::sparkle, RoleLevel{1.0, false, false}},
               {InstrumentRole::silent, RoleLevel{1.0, true, true}}};
    const auto p = conductor.plan(s, 0.1);
    EXPECT_EQ(p.roles.size(), 2u);
    EXPECT_DOUBLE_EQ(p.roles.at(InstrumentRole::bass).scale, 1.5);
    EXPECT_EQ(p.roles.at(InstrumentRole::bass).placement, RolePlacement::low);
    EXPECT_EQ(p.roles.at(InstrumentRole::bass).lifetime, 1.8);
    EXPECT_EQ(p.roles.at(InstrumentRole::voice).budget, 0);
    EXPECT_EQ(p.roles.at(InstrumentRole::voice).placement, RolePlacement::mouth);
    EXPECT_TRUE(p.voice);  // a voice plan means a voice is heard
    EXPECT_FALSE(p.burst);

    // A level of 2 would push the scale past its limit, so it stops at 2.2.
    s.roles[InstrumentRole::bass].level = 2;
    EXPECT_DOUBLE_EQ(conductor.plan(s, 0.1).roles.at(InstrumentRole::bass).scale, 2.2);
}

TEST(SoundConductorRoles, HeavyLoadServesTheHitRoleFirst) {
    SoundConductor conductor(withTriggers({Trigger::roles}));
    State s = loudState();
    s.roles = {{InstrumentRole::hit, RoleLevel{1, true, true}},
               {InstrumentRole::voice, RoleLevel{1, true, true}},
               {InstrumentRole::sparkle, RoleLevel{1, true, true}},
               {InstrumentRole::bass, RoleLevel{1, true, true}}};
    s.bandStrength = {{SoundBand::bass, 1}, {SoundBand::voice, 1}, {SoundBand::high, 1}};
    const auto p = conductor.plan(s, 0.1);
    // hit 13 (3.15 + 10), voice 7 (2.25 + 5), sparkle 10 of its 11.4 (pool 30 - 20).
    EXPECT_EQ(p.roles.at(InstrumentRole::hit).budget, 13);
    EXPECT_EQ(p.roles.at(InstrumentRole::voice).budget, 7);
    EXPECT_EQ(p.roles.at(InstrumentRole::sparkle).budget, 10);
    // Bass is served last and finds the pool empty. It strikes at full strength and still keeps a
    // plan, only with nothing to spend.
    EXPECT_EQ(p.roles.at(InstrumentRole::bass).budget, 0);
    EXPECT_EQ(p.motionBudget, 30);
}

TEST(SoundConductorRoles, AbsentRoleLosesItsTokens) {
    SoundConductor conductor(withTriggers({Trigger::roles}));
    State s = loudState();
    // The hit role stays present throughout, so the reading still has a role while voice is gone.
    s.roles = {{InstrumentRole::voice, RoleLevel{1, false, true}},
               {InstrumentRole::hit, RoleLevel{1, false, true}}};
    EXPECT_EQ(conductor.plan(s, 0.1).roles.at(InstrumentRole::voice).budget, 2);  // 2.25 tokens
    s.roles[InstrumentRole::voice].present = false;
    EXPECT_FALSE(conductor.plan(s, 0.1).roles.contains(InstrumentRole::voice));
    s.roles[InstrumentRole::voice].present = true;
    EXPECT_EQ(conductor.plan(s, 0.1).roles.at(InstrumentRole::voice).budget, 2);  // from 0 again, not 4.5
}

TEST(SoundConductorRoles, SpendingByRole) {
    SoundConductor conductor(withTriggers({Trigger::roles}));
    State s = loudState();
    s.roles = {{InstrumentRole::voice, RoleLevel{1, false, true}}};
    ASSERT_EQ(conductor.plan(s, 0.1).motionBudget, 2);
    // More is spent than the 2.25 tokens held, so the role's balance must stop at 0.
    conductor.spend(3, InstrumentRole::voice);
    EXPECT_EQ(conductor.plan(s, 0).motionBudget, 0);  // the role holds nothing now

    // The shared tokens did not fall below 0: 0.0112 s at full drive earns just over one.
    conductor.spend(3, InstrumentRole::voice);
    conductor.settings.triggers = {Trigger::loudness};
    // 90 x 0.0112 = 1.008. A shared balance pushed below 0 by the two spends would swallow that
    // and report 0.
    EXPECT_EQ(conductor.plan(loudState(), 0.0112).motionBudget, 1);
}

TEST(SoundConductor, ScaledBirthRectangles) {
    const Rect unit(0, 0, 1, 1);
    const Rect r(0.85, 0.4, 0.2, 0.2);
    // The centre is (0.95, 0.5), so doubling alone would span 0.75 to 1.15 across. The rectangle
    // is moved back inside rather than cut, giving 0.6 to 1.0 at full width.
    const Rect twice = SoundConductor::scaled(r, 2, unit);
    EXPECT_NEAR(twice.minX(), 0.6, 1e-12);
    EXPECT_NEAR(twice.minY(), 0.3, 1e-12);
    EXPECT_NEAR(twice.width(), 0.4, 1e-12);
    EXPECT_NEAR(twice.height(), 0.4, 1e-12);
    // At ten times the size it is larger than the bounds, so the bounds themselves come back.
    EXPECT_EQ(SoundConductor::scaled(r, 10, unit), unit);
    const Rect outside(1.5, 1.5, 0.1, 0.1);
    // A rectangle wholly outside the bounds is returned as it was, not pulled in.
    EXPECT_EQ(SoundConductor::scaled(outside, 1, unit), outside);
    // Shrinking keeps the centre at 0.5, so the left edge moves from 0.4 to 0.45.
    const Rect half = SoundConductor::scaled(Rect(0.4, 0.4, 0.2, 0.2), 0.5, unit);
    EXPECT_NEAR(half.minX(), 0.45, 1e-12);
    EXPECT_NEAR(half.width(), 0.1, 1e-12);
}

}  // namespace
}  // namespace orvane
