/*
 * Checks how the optimization choice is loaded, changed, stored and published. A fixture ties one
 * settings object to in-memory defaults and a shared snapshot and records its change callbacks, so
 * a test can compare state, storage and published copy after each call. Stored values win at the
 * start; without a usable one the master switch follows the weak-machine flag and the items are
 * the full set. An override replaces the state for the run and stops further storing. The last
 * test goes through the process-wide snapshot instead, which is where slowNetsEnabled looks.
 */
#include "app/model/optimization_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/sources/vision_services.h"
#include "platform/defaults/in_memory_defaults.h"

namespace orvane {
namespace {

using Item = OptimizationSettings::Item;
using Snapshot = OptimizationSettings::Snapshot;

std::set<Item> allNine() { return {OptimizationSettings::all.begin(), OptimizationSettings::all.end()}; }

// Keeps the order given, which matters where a test compares the result with a stored array.
DefaultsValue::Array names(std::initializer_list<const char*> list) {
    DefaultsValue::Array out;
    for (const char* n : list) out.emplace_back(n);
    return out;
}

// Member order matters: `settings` is built from `defaults` and `shared`, so both must be declared
// before it. The callback holds `this`, so a Fixture has to stay where it was constructed.
struct Fixture {
    explicit Fixture(DefaultsValue::Dictionary stored = {}, bool weak = false)
        : defaults(std::make_shared<InMemoryDefaults>(std::move(stored))), settings(defaults, weak, shared) {
        // Attached after construction, so `changes` holds later changes and nothing from the
        // initial load.
        settings.onChange = [this](const Snapshot& old, const Snapshot& now) {
            changes.push_back({old, now});
        };
    }
    std::shared_ptr<InMemoryDefaults> defaults;
    OptimizationSettings::SharedSnapshot shared{Snapshot{}};
    OptimizationSettings settings;
    std::vector<std::pair<Snapshot, Snapshot>> changes;
};

TEST(OptimizationSettings, StartsFromTheMachineWhenNothingIsStored) {
    for (bool weak : {true, false}) {
        Fixture f({}, weak);
        EXPECT_EQ(f.settings.snapshot(), (Snapshot{weak, allNine()})) << weak;
        // The constructor itself must publish, as readers of the shared snapshot may come before
        // any change is made.
        EXPECT_EQ(f.shared.read(), f.settings.snapshot());
    }
}

TEST(OptimizationSettings, ReadsTheStoredChoiceStrictly) {
    struct Case {
        const char* what;
        DefaultsValue::Dictionary stored;
        Snapshot expected;
    };
    // The fixture's weak flag is false, so a fallback shows as the switch being off. An unknown
    // name costs only itself, but one non-text element discards the whole array, fade12 included.
    // An empty array is a valid choice of nothing, unlike a missing one, and the number 1 does not
    // count as true.
    const Case cases[] = {
        {"unknown names are skipped, duplicates merged",
         {{"optimization", true}, {"optimizationItems", names({"pool60", "bogus", "camera30", "pool60"})}},
         {true, {Item::camera30, Item::pool60}}},
        {"an empty array is no items", {{"optimizationItems", DefaultsValue::Array{}}}, {false, {}}},
        {"an array holding a non-text is no choice",
         {{"optimizationItems", DefaultsValue::Array{DefaultsValue("fade12"), DefaultsValue(3)}}},
         {false, allNine()}},
        {"a master switch that is no boolean is the machine's", {{"optimization", 1}}, {false, allNine()}},
    };
    for (const auto& c : cases) {
        Fixture f(c.stored);
        EXPECT_EQ(f.settings.snapshot(), c.expected) << c.what;
    }
}

TEST(OptimizationSettings, ChangesAreStoredSortedPublishedAndSurviveARestart) {
    Fixture f({{"optimizationItems", names({"lightWindows"})}});
    f.settings.set(Item::fade12, true);
    f.settings.set(Item::camera30, true);
    f.settings.setEnabled(true);
    // The items were added as lightWindows, fade12, camera30 but are stored in alphabetical order
    // of their names, whatever the order of the calls.
    EXPECT_EQ(f.defaults->getArray("optimizationItems"), names({"camera30", "fade12", "lightWindows"}));
    EXPECT_EQ(f.defaults->getBool("optimization"), true);

    const Snapshot expected{true, {Item::lightWindows, Item::fade12, Item::camera30}};
    EXPECT_EQ(f.shared.read(), expected);
    ASSERT_EQ(f.changes.size(), 3u);
    // Each record pairs the state before a change with the state after it: the first starts from
    // the loaded choice, the last ends at the final one.
    EXPECT_EQ(f.changes[0].first, (Snapshot{false, {Item::lightWindows}}));
    EXPECT_EQ(f.changes[2].second, expected);

    // Writes of equal values neither store nor publish.
    f.defaults->remove("optimization");
    // With the key just removed, any write would bring it back, which makes a needless store
    // visible. pool60 is already absent, so removing it is no change either.
    f.settings.setEnabled(true);
    f.settings.set(Item::fade12, true);
    f.settings.set(Item::pool60, false);
    EXPECT_EQ(f.changes.size(), 3u);
    EXPECT_FALSE(f.defaults->get("optimization"));
    f.defaults->set("optimization", true);

    OptimizationSettings::SharedSnapshot otherShared{Snapshot{}};
    // The weak flag is false here, so an enabled switch can come only from the stored value put
    // back above.
    OptimizationSettings restarted(f.defaults, false, otherShared);
    EXPECT_EQ(restarted.snapshot(), expected);
}

TEST(OptimizationSettings, ObserversSeeEachRealChange) {
    Fixture f;
    std::vector<OptimizationSettings::Property> seen;
    QObject::connect(&f.settings, &OptimizationSettings::changed,
                     [&](OptimizationSettings::Property p) { seen.push_back(p); });
    f.settings.setEnabled(true);
    f.settings.setEnabled(true);
    f.settings.set(Item::pool60, false);
    // Three calls, two signals: the second setEnabled(true) changes nothing. Removing pool60
    // counts as real because the fixture starts with the full set.
    EXPECT_EQ(seen,
              (std::vector{OptimizationSettings::Property::enabled, OptimizationSettings::Property::items}));
}

TEST(OptimizationSettings, OverrideAppliesForTheRunWithoutStoring) {
    struct Case {
        const char* value;
        Snapshot expected;
    };
    const Snapshot stored{true, {Item::fade12, Item::history8}};
    // "none" and "off" clear the switch but keep the stored items, while a list turns the switch
    // on and replaces them. Empty pieces and unknown names in a list are skipped; if no known name
    // remains, as with "bogus", the switch goes off and the items are empty. Names are
    // case-sensitive, so "Camera30" is unknown.
    const Case cases[] = {
        {"none", {false, stored.items}},
        {"off", {false, stored.items}},
        {"all", {true, allNine()}},
        {"on", {true, allNine()}},
        {"camera30,,pool60,bogus", {true, {Item::camera30, Item::pool60}}},
        {"bogus", {false, {}}},
        {"", {false, {}}},
        {"Camera30", {false, {}}},
    };
    for (const auto& c : cases) {
        Fixture f({{"optimization", true}, {"optimizationItems", names({"fade12", "history8"})}});
        const auto before = f.defaults->allValues();
        f.settings.override(c.value);
        EXPECT_EQ(f.settings.snapshot(), c.expected) << c.value;
        EXPECT_EQ(f.shared.read(), c.expected) << c.value;
        EXPECT_FALSE(f.settings.persists());
        EXPECT_EQ(f.defaults->allValues(), before) << c.value;

        // Later changes of the run stay unstored too.
        f.settings.set(Item::opaqueBar, true);
        // For "all" and "on" the item was already chosen, so that call changes nothing; in the
        // other cases it is a real change that must stay out of the defaults.
        EXPECT_EQ(f.defaults->allValues(), before) << c.value;
    }
}

TEST(OptimizationSettings, CommandLineOverrideComesBeforeDefaults) {
    {
        Fixture f({{"optimization", true}});
        // With no list given, the flag alone turns the optimization off for the run; the stored
        // true survives for the next start.
        f.settings.applyCommandLine(std::nullopt, true);
        EXPECT_FALSE(f.settings.enabled());
        EXPECT_EQ(f.defaults->getBool("optimization"), true);
    }
    {
        Fixture f;
        // When a list and the off flag come together, the list wins and the switch is on.
        f.settings.applyCommandLine(std::string("slowNets"), true);
        EXPECT_EQ(f.settings.snapshot(), (Snapshot{true, {Item::slowNets}}));
        EXPECT_FALSE(f.defaults->get("optimizationItems"));
    }
    {
        Fixture f;
        // With neither given, nothing is overridden, so later changes are still stored.
        f.settings.applyCommandLine(std::nullopt, false);
        EXPECT_TRUE(f.settings.persists());
        EXPECT_TRUE(f.changes.empty());
    }
}

TEST(OptimizationSettings, NoItemIsInEffectWithTheMasterSwitchOff) {
    const Snapshot off{false, allNine()};
    const Snapshot on{true, {Item::history8}};
    for (Item item : OptimizationSettings::all) {
        EXPECT_FALSE(off.inEffect(item));
        EXPECT_EQ(on.inEffect(item), item == Item::history8);
    }
    EXPECT_EQ(OptimizationSettings::logLine(off), "optimization: off");
    // The names come out in alphabetical order, not in the order written here, so equal choices
    // give equal log lines.
    EXPECT_EQ(OptimizationSettings::logLine({true, {Item::pool60, Item::lightWindows, Item::camera30}}),
              "optimization: camera30,lightWindows,pool60");
}

TEST(OptimizationSettings, ItemsHaveNamesTitlesAndHints) {
    for (Item item : OptimizationSettings::all) {
        // Names must survive the round trip, since the stored array and the override list both
        // consist of them.
        EXPECT_EQ(parseChoice<OptimizationSettings::Item>(toString(item)), item);
        EXPECT_FALSE(OptimizationSettings::title(item).empty());
        EXPECT_FALSE(OptimizationSettings::hint(item).empty());
        // The texts speak of this system: no other platform's window server or version.
        for (const std::string_view text :
             {OptimizationSettings::title(item), OptimizationSettings::hint(item)})
            for (const std::string_view word : {"WindowServer", "macOS", "Mac"})
                EXPECT_EQ(text.find(word), std::string_view::npos) << toString(item) << ": " << text;
    }
    EXPECT_EQ(OptimizationSettings::hint(Item::lightWindows),
              "X-сервер −40 %; на вид не отличить от настоящих.");
    EXPECT_EQ(OptimizationSettings::title(Item::camera30), "Камера 30 к/с");
    EXPECT_FALSE(parseChoice<OptimizationSettings::Item>("Camera30"));
}

TEST(OptimizationSettings, VisionWorkersReadTheProcessSnapshot) {
    auto defaults = std::make_shared<InMemoryDefaults>(
        DefaultsValue::Dictionary{{"optimization", true}, {"optimizationItems", names({"slowNets"})}});
    // slowNetsEnabled takes no arguments, so this settings object can reach it only by publishing
    // to the process-wide snapshot.
    OptimizationSettings settings(defaults, false, OptimizationSettings::processShared());
    EXPECT_TRUE(slowNetsEnabled());
    settings.setEnabled(false);
    // slowNets is still among the items here; the master switch alone turns it off. The last check
    // is the reverse: switch on, item gone.
    EXPECT_FALSE(slowNetsEnabled());
    settings.setEnabled(true);
    settings.set(Item::slowNets, false);
    EXPECT_FALSE(slowNetsEnabled());
}

}  // namespace
}  // namespace orvane
