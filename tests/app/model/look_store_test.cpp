/*
 * Checks how a look travels between the defaults store and memory: filling in missing keys,
 * migrating older versions, setting aside data that does not read, and saving with a delay. The
 * load tests put raw JSON text under the look's key, then compare the loaded look, the log lines
 * and the keys left behind. The saver tests share a fake clock and a fake main queue, and they
 * advance the clock first and drain the queue second before they look for a scheduled save.
 */
#include "app/model/look_store.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"

using namespace orvane;

namespace {

// The look is stored as data. Text set as a plain string would count as nothing saved, so test
// input has to be turned into bytes first.
DefaultsValue::Bytes bytes(const std::string& text) { return DefaultsValue::Bytes(text.begin(), text.end()); }

// A defaults store already holding `text` as the saved look, together with the log lines its loads
// produce. Without a version the version key stays absent, and load then treats the look as
// version 1.
struct Stored {
    InMemoryDefaults defaults;
    std::vector<std::string> lines;

    explicit Stored(const std::string& text, std::optional<std::int64_t> version = std::nullopt) {
        defaults.set(LookStore::key, bytes(text));
        if (version) defaults.set(LookStore::versionKey, *version);
    }
    MotionSettings load() {
        // The callback receives only a view, so the line is copied into a string of its own before
        // it is kept.
        return LookStore::load(defaults, [&](std::string_view l) { lines.emplace_back(l); });
    }
};

TEST(LookStore, NothingSavedGivesTheDefaultLookAndWritesNothing) {
    InMemoryDefaults d;
    // A value of the wrong type under the key counts as nothing saved. The final size of 1 shows
    // that load neither set it aside nor wrote a version.
    d.set(LookStore::key, "a string is no data");
    EXPECT_EQ(LookStore::load(d), MotionSettings());
    EXPECT_EQ(d.allValues().size(), 1u);
}

TEST(LookStore, MissingKeysTakeTheirDefaultsAndOldVersionsMigrate) {
    // Defaults are merged in at depth: the empty "crt" object gets its members filled in just as
    // the missing top-level keys do.
    Stored partial(R"({"sensitivity": 90, "effects": {"crt": {}}})");
    MotionSettings expected;
    expected.sensitivity = 90;
    EXPECT_EQ(partial.load(), expected);
    EXPECT_TRUE(partial.lines.empty());

    Stored v1(R"({"lifetime": 0.6, "motionRespawn": 0.15, "faceLifetime": 0.3})");
    const MotionSettings migrated = v1.load();
    // The migrated trail is the old lifetime counted in respawn intervals: 0.6 / 0.15 = 4 here,
    // and 0.6 / 0.1 = 6 in the last case of this test.
    EXPECT_EQ(migrated.motionTrail, 4);
    EXPECT_EQ(migrated.faceTrail, 4);
    // A version-2 look keeps its trail whatever older keys it still holds.
    EXPECT_EQ(Stored(R"({"lifetime": 9, "motionTrail": 2})", 2).load().motionTrail, 2);
    // Absurd versions are no undefined behaviour: far past the current one reads as it is,
    // far below it migrates from version 1.
    EXPECT_EQ(Stored(R"({"lifetime": 0.6})", std::numeric_limits<std::int64_t>::max()).load(),
              MotionSettings());
    EXPECT_EQ(Stored(R"({"lifetime": 0.6, "motionRespawn": 0.1})", -7).load().motionTrail, 6);
}

TEST(LookStore, UnreadableDataIsKeptAsideByteForByte) {
    // The stretch style is listed because an unknown name there fails the look, unlike an unknown
    // window title, which takes its fallback. The last case therefore fails for its bytes, which
    // are not valid UTF-8, and not for the title being unknown.
    const std::string cases[] = {
        "[1, 2, 3]",
        "{not json",
        R"({"stretchStyle": "diagonal"})",
        R"({"face": 1})",
        R"({"maxWindows": 1e300})",
        R"({"effects": {"dither": {"dotSize": "big"}}})",
        std::string("{\"windowTitles\": \"\xff\xfe\"}"),
    };
    for (const std::string& text : cases) {
        Stored s(text);
        // An older copy is put there first to show that the newest unreadable data replaces it.
        s.defaults.set(LookStore::unreadableKey, bytes("older"));
        EXPECT_EQ(s.load(), MotionSettings()) << text;
        EXPECT_EQ(s.defaults.getData(LookStore::unreadableKey), bytes(text)) << text;
        // Load leaves the original data where it was, so setting it aside is a copy and not a
        // move.
        EXPECT_EQ(s.defaults.getData(LookStore::key), bytes(text)) << text;
        ASSERT_EQ(s.lines.size(), 1u) << text;
        EXPECT_TRUE(s.lines[0].starts_with(
            "settings unreadable, using defaults; raw data kept as motionSettings.unreadable: "))
            << s.lines[0];
    }
    Stored array("[]");
    array.load();
    EXPECT_EQ(array.lines[0],
              "settings unreadable, using defaults; raw data kept as motionSettings.unreadable: "
              "not an object");
}

TEST(LookStore, ALookNestedWithoutEndIsUnreadableNotACrash) {
    // The stored look is data inside the defaults file, so the file's own bound never saw it.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The brackets are balanced, so this is well-formed JSON and the refusal has to come from the
    // depth limit, not from a syntax error.
    Stored s(R"({"sensitivity": 90, "fade": )" + deep + "}");
    EXPECT_EQ(s.load(), MotionSettings());
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_TRUE(s.lines[0].ends_with("nested too deeply")) << s.lines[0];
    EXPECT_TRUE(s.defaults.getData(LookStore::unreadableKey) == s.defaults.getData(LookStore::key));
}

TEST(LookStore, LenientWhereTheLookIsLenient) {
    // None of these values makes the look unreadable. The title takes its fallback without a log
    // line, and the odd numbers are kept as they are, because limits are applied later, when
    // detector() or windowSettings() derive their values.
    Stored odd(R"({"windowTitles": "fancy", "unknownKey": [1], "sensitivity": -1e308, "maxWindows": -4})");
    const MotionSettings look = odd.load();
    EXPECT_TRUE(odd.lines.empty());
    EXPECT_EQ(look.windowTitles, WindowLifecycle::TitleStyle::brand);
    EXPECT_EQ(look.sensitivity, -1e308);
    EXPECT_EQ(look.maxWindows, -4);

    // The next save writes the current version and drops the unknown key.
    LookStore::save(look, odd.defaults);
    EXPECT_EQ(odd.defaults.getInteger(LookStore::versionKey), 2);
    const auto saved = odd.defaults.getData(LookStore::key);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(Json::parse(std::string(saved->begin(), saved->end())).contains("unknownKey"));
}

TEST(LookStore, SavedLookReadsBackAndSavesTheSameBytes) {
    MotionSettings look;
    look.sensitivity = 33.25;
    look.parts = {"eye", "mouth"};
    look.stretchStyle = WindowGeometry::StretchStyle::zoom;
    look.effects.effect = "crt";
    look.sound.triggers = {"roles", "loudness"};
    look.sound.roles.effects.erase(InstrumentRole::hit);

    InMemoryDefaults d;
    ASSERT_TRUE(LookStore::save(look, d));
    const auto first = d.getData(LookStore::key);
    const MotionSettings back = LookStore::load(d);
    EXPECT_EQ(back, look);
    LookStore::save(back, d);
    // Equal bytes, and not just equal looks, show that a load followed by a save neither adds nor
    // reorders anything.
    EXPECT_EQ(d.getData(LookStore::key), first);
}

// The queue is built on the clock, so the clock has to be declared before it. Savers are locals of
// the tests and are gone before these members are destroyed.
class LookSaverTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeMainQueue queue{clock};
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();

    // Load answers with the default look when nothing is stored, so the key has to be checked
    // first to tell "not saved" from "saved with default values".
    std::optional<MotionSettings> saved() {
        if (!defaults->getData(LookStore::key)) return std::nullopt;
        return LookStore::load(*defaults);
    }
};

TEST_F(LookSaverTest, ABurstEndsInOneSaveOfTheLastLook) {
    LookSaver saver(defaults, queue);
    MotionSettings look;
    for (int i = 1; i <= 10; ++i) {
        look.sensitivity = i;
        // Each call restarts the delay. The loop covers a full second, so a delay counted from the
        // first call would have run out inside it.
        saver.schedule(look);
        clock.advance(0.1);
        queue.drain();
        EXPECT_FALSE(saved().has_value()) << i;
    }
    // The last look was scheduled 0.1 s ago when the loop ends. This step makes it 0.35 s, still
    // without a save, and the next makes it 0.45 s, with one, so the delay lies between those two.
    clock.advance(0.25);
    queue.drain();
    EXPECT_FALSE(saved().has_value());
    clock.advance(0.1);
    queue.drain();
    ASSERT_TRUE(saved().has_value());
    EXPECT_EQ(saved()->sensitivity, 10);
    EXPECT_FALSE(saver.isPending());
}

TEST_F(LookSaverTest, SaveNowAtQuitAndCancel) {
    MotionSettings look;
    look.fade = 0.9;
    {
        LookSaver saver(defaults, queue);
        saver.schedule(look);
        // The save happens inside this call: the clock is not moved and the queue is not drained
        // before the value is read.
        saver.saveNow();
        EXPECT_FALSE(saver.isPending());
    }
    EXPECT_EQ(saved()->fade, 0.9);

    // A cancelled save, and one whose saver is gone, never run.
    defaults->remove(LookStore::key);
    {
        LookSaver saver(defaults, queue);
        saver.schedule(look);
        saver.cancel();
        LookSaver gone(defaults, queue);
        gone.schedule(look);
    }
    // A second is well past the delay seen in the burst test, so a save that had outlived its
    // cancel, or its saver, would have been written by now.
    clock.advance(1);
    queue.drain();
    EXPECT_FALSE(saved().has_value());
}

}  // namespace
