/*
 * Publishes reactor states to a SoundPulse and checks the reading that comes out. Levels in a
 * reading are the latest ones published, while claps, chord changes and role hits add up over
 * publishes, and the clock decides whether the sound still counts as heard. Tracks and pads come
 * in by calls of their own, track and press, and are merged into the same reading.
 */
#include "app/sound/sound_pulse.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock/fake_clock.h"

namespace orvane {
namespace {

TEST(SoundPulse, NothingHeardBeforeTheFirstPublish) {
    FakeClock clock(50);
    SoundPulse pulse(clock);
    const SoundPulse::Reading r = pulse.read();
    EXPECT_FALSE(r.sound.heard);
    // With no publish to count from, the age is infinite, which fails any freshness limit without
    // a special case.
    EXPECT_TRUE(std::isinf(r.age) && r.age > 0);
    EXPECT_TRUE(r.roles.empty());
}

TEST(SoundPulse, GoesStaleAfterOneSecondKeepingTheLastValues) {
    FakeClock clock(10);
    SoundPulse pulse(clock);
    SoundReactor::State s;
    s.level = 0.6;
    s.tempo = 128;
    pulse.publish(s, 9.95);

    clock.setMediaTime(11);
    SoundPulse::Reading r = pulse.read();
    EXPECT_TRUE(r.sound.heard) << "exactly 1 s old is still fresh";
    // Age runs from the publish at 10, not from the heard time of 9.95, which would give 1.05 and
    // already be stale.
    EXPECT_DOUBLE_EQ(r.age, 1);

    clock.setMediaTime(11.2);
    r = pulse.read();
    EXPECT_FALSE(r.sound.heard);
    EXPECT_NEAR(r.age, 1.2, 1e-12);
    EXPECT_EQ(r.level, 0.6);
    EXPECT_EQ(r.sound.level, 0.6);
    EXPECT_EQ(r.sound.tempo, 128);
    EXPECT_EQ(r.heardAt, 9.95);

    // A new publish makes it fresh again.
    pulse.publish(s, 11.1);
    EXPECT_TRUE(pulse.read().sound.heard);
}

TEST(SoundPulse, CountsAddUpAcrossPublishesAndRolesKeepTheirHits) {
    FakeClock clock;
    SoundPulse pulse(clock);
    SoundReactor::State s;
    s.claps = 1;
    s.chordChanges = 1;
    s.roles[InstrumentRole::bass] = RoleLevel{0.4, true, true};
    pulse.publish(s, 0);
    EXPECT_EQ(pulse.read().sound.claps, 1);
    pulse.publish(s, 0);
    SoundPulse::Reading r = pulse.read();
    // The same state published twice counts twice: each publish is taken as new events.
    EXPECT_EQ(r.sound.claps, 2);
    EXPECT_EQ(r.sound.chordChanges, 2);
    EXPECT_EQ(r.roles.at(InstrumentRole::bass), (SoundPulse::Role{0.4, true, 2}));
    // Every role but silent is reported, absent ones at rest.
    EXPECT_EQ(r.roles.at(InstrumentRole::voice), (SoundPulse::Role{0, false, 0}));
    EXPECT_FALSE(r.roles.count(InstrumentRole::silent));

    // Absent: out of the blob tables, level 0 and not present, hits kept.
    s.roles.clear();
    s.claps = 0;
    pulse.publish(s, 0);
    r = pulse.read();
    EXPECT_EQ(r.roles.at(InstrumentRole::bass), (SoundPulse::Role{0, false, 2}));
    EXPECT_FALSE(r.sound.roleLevels.count(InstrumentRole::bass));
    EXPECT_FALSE(r.sound.roleHits.count(InstrumentRole::bass));
    EXPECT_EQ(r.sound.claps, 2);

    // Back with a hit: counts on from where it was.
    s.roles[InstrumentRole::bass] = RoleLevel{0.1, true, false};
    pulse.publish(s, 0);
    r = pulse.read();
    // RoleLevel lists level, hit, present, while Role lists level, present, hits. The hit counts
    // although the role is not present, taking the kept 2 to 3.
    EXPECT_EQ(r.roles.at(InstrumentRole::bass), (SoundPulse::Role{0.1, false, 3}));
    EXPECT_EQ(r.sound.roleHits.at(InstrumentRole::bass), 3);
    EXPECT_FALSE(r.sound.rolePresent.count(InstrumentRole::bass));
}

TEST(SoundPulse, TracksAndPadsReachTheReadingAndSurvivePublishes) {
    FakeClock clock;
    SoundPulse pulse(clock);
    pulse.track("kick", 0.9, true);
    pulse.track("kick", 0.5, true);
    pulse.track("bass", 0.3, false);
    for (int i = 0; i < 3; ++i) pulse.press(2);
    pulse.publish(SoundReactor::State{}, 0);

    SoundPulse::Reading r = pulse.read();
    // The later level replaces the earlier one and the hits add up: 0.9 then 0.5, both with a hit,
    // give 0.5 and 2.
    EXPECT_EQ(r.sound.tracks.at("kick"), (BlobSound::Track{0.5, 2}));
    EXPECT_EQ(r.sound.tracks.at("bass"), (BlobSound::Track{0.3, 0}));
    EXPECT_EQ(r.sound.pads.at(2), 3);

    pulse.clearTracks();
    EXPECT_TRUE(pulse.read().sound.tracks.empty());
    pulse.track("kick", 0.2, false);
    r = pulse.read();
    // Unlike a role that goes absent, a cleared track loses its hits and starts again from 0.
    EXPECT_EQ(r.sound.tracks.at("kick"), (BlobSound::Track{0.2, 0}));
    EXPECT_EQ(r.sound.pads.at(2), 3) << "clearing tracks leaves the pads";
}

}  // namespace
}  // namespace orvane
