/*
 * Pins the tables that tie sound classes to instruments, instruments to roles, and roles to words,
 * placements, bands and effects. The later tests cover what builds on them: the JSON form of
 * RoleMap, the role read from a stem's file name, and the choice of rectangles for a placement.
 * Decoding lays the given JSON over the standard map, which is why results are compared with
 * RoleMap::standard().
 */
#include "core/sound/instrument.h"

#include <gtest/gtest.h>

#include "core/base/json.h"

using namespace orvane;

TEST(Instrument, PresenceTakesTheHighestClass) {
    // Without any scores the map still holds all fifteen instruments at 0, so at() finds each of
    // them.
    auto empty = instrumentPresence({});
    ASSERT_EQ(empty.size(), 15u);
    for (const auto& [i, v] : empty) EXPECT_EQ(v, 0);

    // Cymbals get 0.7, the larger score, and not the sum 1.1. The name no instrument knows is
    // dropped without an error.
    auto p = instrumentPresence({{"hi_hat", 0.7}, {"gong", 0.4}, {"speech", 0.2}, {"unknown", 0.9}});
    EXPECT_EQ(p.at(Instrument::cymbals), 0.7);
    EXPECT_EQ(p.at(Instrument::voice), 0.2);
    EXPECT_EQ(p.at(Instrument::drums), 0);
}

TEST(Instrument, TablesAgreeWithTheStandardMap) {
    EXPECT_EQ(instrumentClasses(Instrument::guitar).size(), 10u);
    EXPECT_EQ(instrumentBands(Instrument::clapping).size(), 2u);
    EXPECT_TRUE(instrumentBands(Instrument::music).empty());
    const RoleMap& m = RoleMap::standard();
    // Compared as vectors, so the order of the instruments is part of the expectation.
    EXPECT_EQ(m.instruments(InstrumentRole::voice),
              (std::vector<Instrument>{Instrument::voice, Instrument::singing, Instrument::shout,
                                       Instrument::laughter, Instrument::whistling}));
    EXPECT_EQ(m.instruments(InstrumentRole::hit),
              (std::vector<Instrument>{Instrument::clapping, Instrument::drums}));
    EXPECT_EQ(m.instruments(InstrumentRole::sparkle), (std::vector<Instrument>{Instrument::cymbals}));
    EXPECT_EQ(m.instruments(InstrumentRole::bass), (std::vector<Instrument>{Instrument::bassGuitar}));
    // Five voices, two hits, one sparkle, one bass and these six add up to fifteen: each
    // instrument has exactly one role.
    EXPECT_EQ(m.instruments(InstrumentRole::silent).size(), 6u);
    EXPECT_EQ(m.effect(InstrumentRole::hit), "dither");
    EXPECT_EQ(m.effect(InstrumentRole::voice), std::nullopt);

    struct Row {
        InstrumentRole role;
        const char* word;
        RolePlacement placement;
        std::optional<SoundBand> band;
        std::optional<std::string_view> effect;
    };
    const Row rows[] = {
        {InstrumentRole::hit, "kick", RolePlacement::centre, SoundBand::bass, "dither"},
        {InstrumentRole::bass, "bass", RolePlacement::low, SoundBand::bass, "crt"},
        {InstrumentRole::voice, "voice", RolePlacement::mouth, SoundBand::voice, std::nullopt},
        {InstrumentRole::sparkle, "hat", RolePlacement::edges, SoundBand::high, "datamosh"},
        {InstrumentRole::silent, "pad", RolePlacement::none, std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(roleWord(r.role), r.word);
        EXPECT_EQ(rolePlacement(r.role), r.placement);
        EXPECT_EQ(roleBand(r.role), r.band);
        EXPECT_EQ(standardEffect(r.role), r.effect);
        // The placement's text must parse back to the same value, so changing a name in one
        // direction only fails here.
        EXPECT_EQ(parseChoice<RolePlacement>(toString(r.placement)), r.placement);
    }
    EXPECT_EQ(parseChoice<RolePlacement>("center"), std::nullopt);
}

TEST(RoleMap, StoredForm) {
    const Json encoded = RoleMap::standard().encode();
    ASSERT_EQ(encoded.at("instruments").size(), 15u);
    EXPECT_EQ(encoded.at("instruments").at("bassGuitar"), "bass");
    // A role without an effect is written as an empty string and not left out, because a missing
    // key means "keep the standard effect" when decoding.
    EXPECT_EQ(
        encoded.at("effects"),
        (Json{{"hit", "dither"}, {"bass", "crt"}, {"voice", ""}, {"sparkle", "datamosh"}, {"silent", ""}}));
    auto back = RoleMap::decode(encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, RoleMap::standard());

    // Named instruments change; the rest keep their standard role; missing effects stay.
    auto guitar = RoleMap::decode(Json{{"instruments", {{"guitar", "hit"}}}});
    ASSERT_TRUE(guitar);
    EXPECT_EQ(guitar->role(Instrument::guitar), InstrumentRole::hit);
    EXPECT_EQ(guitar->role(Instrument::drums), InstrumentRole::hit);
    EXPECT_EQ(guitar->role(Instrument::keys), InstrumentRole::silent);
    EXPECT_EQ(guitar->effects, RoleMap::standard().effects);

    // The empty string switches the hit effect off. "drums" is an instrument and no role, so its
    // entry is skipped, while bass and sparkle keep their standard effects.
    auto fx = RoleMap::decode(Json{{"effects", {{"hit", ""}, {"voice", "crt"}, {"drums", "glyphs"}}}});
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->effect(InstrumentRole::hit), std::nullopt);
    EXPECT_EQ(fx->effect(InstrumentRole::voice), "crt");
    EXPECT_EQ(fx->effect(InstrumentRole::bass), "crt");
    EXPECT_EQ(fx->effect(InstrumentRole::sparkle), "datamosh");

    // An unknown instrument, an unknown role and an empty object all leave the standard map as it
    // was; only values of the wrong type are errors.
    for (const Json& j : {Json{{"instruments", {{"kazoo", "hit"}}}},
                          Json{{"instruments", {{"guitar", "lead"}}}}, Json::object()}) {
        auto m = RoleMap::decode(j);
        ASSERT_TRUE(m);
        EXPECT_EQ(*m, RoleMap::standard());
    }
}

TEST(RoleMap, WrongTypesFailWithTheirPath) {
    struct Case {
        Json json;
        const char* path;
    };
    // The path names the innermost value with the wrong type, starting from "$" for the root. Null
    // is not read as "no effect"; that takes an empty string.
    const Case cases[] = {
        {Json::array(), "$"},
        {Json{{"instruments", "guitar"}}, "$.instruments"},
        {Json{{"instruments", {{"guitar", 3}}}}, "$.instruments.guitar"},
        {Json{{"effects", {{"hit", nullptr}}}}, "$.effects.hit"},
        {Json{{"effects", Json::array()}}, "$.effects"},
    };
    for (const auto& c : cases) {
        auto m = RoleMap::decode(c.json);
        ASSERT_FALSE(m) << c.json.dump();
        EXPECT_EQ(m.error().path, c.path);
    }
}

TEST(InstrumentRole, FromStemFileNames) {
    struct Case {
        const char* name;
        InstrumentRole role;
    };
    // Matching goes by whole words, ignoring case, in the last part of the path. Digits and
    // underscores end a word, so "Tom2" holds the word "tom", while "tomato" is a single word that
    // matches nothing. Names without a known word fall back to silent.
    const Case cases[] = {
        {"Kick_01.wav", InstrumentRole::hit},
        {"Tom2.aif", InstrumentRole::hit},
        {"tomato.wav", InstrumentRole::silent},
        {"Lead Vox.wav", InstrumentRole::voice},
        {"BV.wav", InstrumentRole::voice},
        {"Shaker.wav", InstrumentRole::sparkle},
        {"Sub Bass.wav", InstrumentRole::bass},
        {"808.wav", InstrumentRole::bass},
        {"Snare Room.wav", InstrumentRole::silent},
        {"Synth Arp.wav", InstrumentRole::sparkle},
        {"/stems/Floor Toms.wav", InstrumentRole::hit},
        {"stems/HH.flac", InstrumentRole::sparkle},
        {"Drum Bus.wav", InstrumentRole::hit},
        {"piano.wav", InstrumentRole::silent},
        {"song.mix.wav", InstrumentRole::silent},
        {"", InstrumentRole::silent},
        // Words split at Unicode quotes, dashes, spaces and punctuation of any script.
        {"BV’s.wav", InstrumentRole::voice},
        {"HH–01.wav", InstrumentRole::sparkle},
        {"«BD».wav", InstrumentRole::hit},
        {"Lead\u00a0BV.wav", InstrumentRole::voice},
        {"Бас—BD.wav", InstrumentRole::hit},
        {"Δρομοι·hh.wav", InstrumentRole::sparkle},
        {"BV，2.wav", InstrumentRole::voice},
        // Numbers are numbers in every script.
        {"Tom².wav", InstrumentRole::hit},
        {"Tom٢.wav", InstrumentRole::hit},
        // Letters of other scripts and marks on a letter stay in the word around them.
        {"BVЖ.wav", InstrumentRole::silent},
        {"hhα.wav", InstrumentRole::silent},
        {"HH\u0301.wav", InstrumentRole::silent},
        {"ÉBD.wav", InstrumentRole::silent},
        // A byte that is no UTF-8 reads as a Latin-1 letter or control; it never stops the rest.
        {"BV\xff.wav", InstrumentRole::silent},
        {"\xe2\x80 BV.wav", InstrumentRole::voice},
    };
    for (const auto& c : cases) EXPECT_EQ(standardRoleForFileName(c.name), c.role) << c.name;
}

TEST(RolePlacement, ChoosesByPlacement) {
    // Binary fractions, so the distances on the limits are exact.
    const Rect middle(0.375, 0.375, 0.25, 0.25);          // d 0, area 1/16
    // Here d is twice the larger of the centre's horizontal and vertical distances from 0.5. For
    // bottomNarrow the centre is (0.8125, 0.75), which gives max(0.625, 0.5) = 0.625.
    const Rect rightEdge(0.9375, 0.4375, 0.0625, 0.125);  // centre (0.97, 0.5), d 0.9375
    const Rect bottomWide(0.125, 0.8125, 0.5, 0.125);     // midY 0.875, d 0.75
    const Rect bottomNarrow(0.75, 0.6875, 0.125, 0.125);  // midY 0.75, d 0.625
    const Rect corner(0, 0, 0.0625, 0.125);               // d 0.9375, same area as rightEdge
    // rightEdge stands before corner on purpose: their areas are equal, so the edges case below
    // can check that ties keep this order.
    const std::vector<Rect> all = {rightEdge, middle, bottomNarrow, bottomWide, corner};

    // A limit of zero or less gives an empty list. Mouth and none give one even with room for
    // five, since they pick no rectangles.
    EXPECT_TRUE(choose(RolePlacement::centre, all, 0).empty());
    EXPECT_TRUE(choose(RolePlacement::centre, all, -3).empty());
    EXPECT_TRUE(choose(RolePlacement::mouth, all, 5).empty());
    EXPECT_TRUE(choose(RolePlacement::none, all, 5).empty());

    // Largest first and not nearest first: bottomWide (d 0.75, area 1/16) precedes bottomNarrow (d
    // 0.625, area 1/64). A d of 0.75 still passes as central, while 0.9375 does not.
    EXPECT_EQ(choose(RolePlacement::centre, all, 10), (std::vector<Rect>{middle, bottomWide, bottomNarrow}));
    // Only the height of the centre matters: midY 0.75 is still low enough, while middle and
    // rightEdge at 0.5 are not.
    EXPECT_EQ(choose(RolePlacement::low, all, 10), (std::vector<Rect>{bottomWide, bottomNarrow}));
    // Smallest first; equal areas keep their input order.
    EXPECT_EQ(choose(RolePlacement::edges, all, 2), (std::vector<Rect>{rightEdge, corner}));
}
