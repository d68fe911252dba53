/*
 * Pins down which effect name a window gets from its base effect, its trail parent, the mix
 * settings and its instrument role. Chances are first turned into shares, and a window is then
 * dealt either by a seeded random draw or, in regular mode, by running credit per name. Both the
 * generator and the credit live in the mix object, so results depend on the order of calls. Tests
 * that expect an exact sequence therefore start from a fresh mix with a fixed seed.
 */
#include "core/window/effect_mix.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace orvane;
using Option = EffectMix::Option;
using Name = std::optional<std::string>;

namespace {

// The uniforms and drawn sequences expected below hold for this seed only; a new value means
// working them out again.
constexpr std::uint64_t kSeed = 24301;

// A default RoleMap already carries effects, so they are cleared to keep roles from deciding the
// result.
RoleMap noRoleEffects() {
    RoleMap roles;
    roles.effects.clear();
    return roles;
}

// Asks for n windows in a row with no parent and no role, so only the mix settings and the state
// left in the mix by earlier calls decide each name.
std::vector<Name> deal(EffectMix& mix, const EffectMix::Settings& settings, int n, Name base = "glyphs") {
    std::vector<Name> out;
    for (int i = 0; i < n; ++i)
        out.push_back(mix.effect(base, std::nullopt, settings, std::nullopt, noRoleEffects()));
    return out;
}

}  // namespace

TEST(SplitMix64, PublishedSequence) {
    SplitMix64 g(0);
    EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(g.next(), 0x06C45D188009454Full);

    SplitMix64 u(kSeed);
    EXPECT_DOUBLE_EQ(u.uniform(), 0.038848734697185194);
    EXPECT_DOUBLE_EQ(u.uniform(), 0.3328011087394298);
    // The largest output stays below 1.
    EXPECT_LT(static_cast<double>(~0ull >> 11) * 0x1.0p-53, 1.0);
}

// Chances of zero or below drop out. A sum above 1 is scaled down, so 2 and 2 become 0.5 each,
// while a sum below 1 gets a rest entry at the end: 0.2 and 0.3 leave 0.5. The options come out in
// name order, since the map is sorted.
TEST(EffectMix, Options) {
    const std::string rest = EffectMix::restName();
    const struct {
        std::map<std::string, double> chances;
        std::vector<Option> expected;
    } cases[] = {
        {{}, {}},
        {{{"dither", 0}, {"crt", -1}}, {}},
        {{{"dither", 2}, {"crt", 2}}, {{"crt", 0.5}, {"dither", 0.5}}},
        {{{"dither", 0.3}, {"crt", 0.2}}, {{"crt", 0.2}, {"dither", 0.3}, {rest, 0.5}}},
        {{{"dither", 0.25}, {"crt", 0}}, {{"dither", 0.25}, {rest, 0.75}}},
        {{{"dither", 1}}, {{"dither", 1}}},
        // A sum past the double range still normalises.
        {{{"dither", 1e308}, {"crt", 1e308}}, {{"crt", 0.5}, {"dither", 0.5}}},
    };
    for (const auto& c : cases) EXPECT_EQ(EffectMix::options(c.chances), c.expected);
    // The name starts with a NUL character, so it has to be handled as a std::string with its
    // length; read as a C string it would look empty.
    EXPECT_EQ(rest.size(), 5u);
    EXPECT_EQ(rest[0], '\0');
}

TEST(EffectMix, DrawWalksTheSharesWithOneUniformPerWindow) {
    EffectMix::Settings s;
    s.enabled = true;
    // The shares stack up in name order: crt below 0.1, dither from there to 0.4, and the rest
    // keeps the base. So 0.039 gives crt, 0.333 gives dither and 0.441 gives glyphs.
    s.chances = {{"crt", 0.1}, {"dither", 0.3}};
    EffectMix mix(kSeed);
    // Uniforms of the seed: 0.039, 0.333, 0.365, 0.441, 0.047, 0.370, 0.162, 0.072.
    const std::vector<Name> expected = {"crt", "dither", "dither", "glyphs",
                                        "crt", "dither", "dither", "crt"};
    EXPECT_EQ(deal(mix, s, 8), expected);

    // Same seed, same questions, same answers.
    EffectMix again(kSeed);
    EXPECT_EQ(deal(again, s, 8), expected);
    // Equal generators show that both mixes used up the same number of draws, not just that the
    // names agree.
    EXPECT_EQ(again.random(), mix.random());
    EXPECT_TRUE(mix.credit().empty());
}

TEST(EffectMix, RegularDealsEvenlyByCredit) {
    EffectMix::Settings s;
    s.enabled = true;
    s.regular = true;
    s.chances = {{"dither", 2}, {"crt", 2}};
    EffectMix mix(kSeed);
    // Every window adds each share to its name's credit, and the highest credit wins and pays 1.
    // After crt wins the opening tie it stands at -0.5 and dither at 0.5, so dither is next.
    EXPECT_EQ(deal(mix, s, 4), (std::vector<Name>{"crt", "dither", "crt", "dither"}));
    EXPECT_EQ(mix.random(), SplitMix64(kSeed)) << "even dealing draws nothing";

    // One window in four gets dither, the rest keep the base effect.
    s.chances = {{"dither", 0.25}};
    EffectMix quarter(kSeed);
    // Credits for dither and rest run 0.25/0.75, then 0.5/0.5 after rest has paid. The tie goes to
    // dither, which is listed first, and the last two windows go to rest, bringing both back to 0.
    EXPECT_EQ(deal(quarter, s, 4, "crt"), (std::vector<Name>{"crt", "dither", "crt", "crt"}));
    for (const auto& [name, credit] : quarter.credit()) EXPECT_DOUBLE_EQ(credit, 0) << name;

    // Credit is kept per name across changed weights; dropped names keep theirs.
    s.chances = {{"glitch", 1}};
    quarter.effect(std::nullopt, std::nullopt, s, std::nullopt, noRoleEffects());
    // The only option gains 1 and pays 1, which leaves 0.
    EXPECT_EQ(quarter.credit().at("glitch"), 0);
    EXPECT_EQ(quarter.credit().count("dither"), 1u);
}

TEST(EffectMix, BaseParentAndRoleRules) {
    EffectMix::Settings on;
    on.enabled = true;
    on.chances = {{"dither", 1}};
    EffectMix::Settings off = on;
    off.enabled = false;

    RoleMap roles;  // standard: hit → dither, bass → crt, sparkle → datamosh
    roles.effects = {{InstrumentRole::hit, "dither"}, {InstrumentRole::bass, "crt"}};
    const EffectMix::Parent plain{}, withCrt{"crt"};

    const struct {
        const char* what;
        // Held by reference so that the loop can tell by address which cases run with the mix off.
        const EffectMix::Settings& settings;
        Name base;
        std::optional<EffectMix::Parent> parent;
        std::optional<InstrumentRole> role;
        Name expected;
    } cases[] = {
        {"mix off keeps the base", off, "glyphs", std::nullopt, std::nullopt, "glyphs"},
        {"mix off, no base", off, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"role effect even with mix off", off, "glyphs", std::nullopt, InstrumentRole::bass, "crt"},
        {"role effect beats the trail", on, "glyphs", withCrt, InstrumentRole::hit, "dither"},
        {"role without effect falls through", on, "glyphs", std::nullopt, InstrumentRole::voice, "dither"},
        {"trail keeps its effect", on, "glyphs", withCrt, std::nullopt, "crt"},
        {"trail without effect stays without", on, "glyphs", plain, std::nullopt, std::nullopt},
        {"no parent deals", on, "glyphs", std::nullopt, std::nullopt, "dither"},
    };
    for (const auto& c : cases) {
        // A new mix per case keeps draws made by one case from reaching the next.
        EffectMix mix(kSeed);
        EXPECT_EQ(mix.effect(c.base, c.parent, c.settings, c.role, roles), c.expected) << c.what;
        if (&c.settings == &off) {
            EXPECT_EQ(mix.random(), SplitMix64(kSeed)) << c.what;
        }
    }

    // Without trails a child is dealt like any window.
    EffectMix::Settings untrailed = on;
    // With perTrail on, this parent without an effect would leave the child without one too.
    untrailed.perTrail = false;
    EffectMix mix(kSeed);
    EXPECT_EQ(mix.effect("glyphs", plain, untrailed, std::nullopt, roles), "dither");
    // An empty effect table ignores the role.
    EXPECT_EQ(mix.effect("glyphs", std::nullopt, off, InstrumentRole::hit, noRoleEffects()), "glyphs");
}
