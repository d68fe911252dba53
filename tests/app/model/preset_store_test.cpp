/*
 * Checks the preset store against real files in a temporary folder: saving, listing, deleting,
 * finding and choosing presets, and what must stay untouched when a step fails. Some tests use a
 * bare store, others reach it through an AppModel, because choosing reads and replaces the model's
 * current look. Both kinds share the fixture's defaults, folder and log lines, so a test can
 * compare the store with the files on disk and the stored selection. Where listing is under test
 * the files are written first, since a new store lists the folder without a reload.
 */
#include "app/model/preset_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "core/base/json.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "temp_folder.h"
#include "tests/support/fifo.h"

using namespace orvane;
using orvane::testing::TempFolder;

namespace {

namespace fs = std::filesystem;

// Returns a reference into the store's own list. An unknown name marks the test as failed but
// still yields the first entry, so the caller always has a valid reference to go on with.
const Preset& builtIn(std::string_view name) {
    for (const Preset& p : PresetStore::builtIns())
        if (p.name == name) return p;
    ADD_FAILURE() << "no built-in " << name;
    return PresetStore::builtIns().front();
}

// A look no preset holds.
MotionSettings ownLook() {
    MotionSettings m;
    m.sensitivity = 42;
    return m;
}

// Builds the document by joining text, without escaping. The name must therefore hold no quotes or
// backslashes, and `settings` goes in as raw JSON. Format version 2 keeps the settings from being
// migrated as version 1.
std::string presetFile(const std::string& name, const std::string& settings = "{}") {
    return R"({"formatVersion": 2, "name": ")" + name + R"(", "settings": )" + settings + "}";
}

class PresetStoreTest : public ::testing::Test {
protected:
    TempFolder temp;
    // The folder is only named here, not created, so tests can check that listing or a refused
    // save leaves it absent.
    fs::path folder = temp.path() / "Presets";
    // Shared with the stores and models, so a test can read the stored selection directly.
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::vector<std::string> lines;

    std::unique_ptr<PresetStore> makeStore() {
        // The log callback writes to the fixture's `lines`, so a store must not outlive the
        // fixture. The tests hold theirs in locals.
        return std::make_unique<PresetStore>(folder, defaults,
                                             [this](std::string_view l) { lines.emplace_back(l); });
    }

    // The environment takes plain pointers to the fixture's queue and clock. The model is a local
    // of its test and is destroyed before them.
    std::unique_ptr<AppModel> makeModel() {
        AppModel::Environment env;
        env.defaults = defaults;
        env.presetFolder = folder;
        env.queue = &queue;
        env.clock = &clock;
        env.log = [this](std::string_view l) { lines.emplace_back(l); };
        return std::make_unique<AppModel>(std::move(env));
    }

    // Keeps the order of presets(), so comparing the result checks the sorting as well.
    std::vector<std::string> userNames(const PresetStore& store) {
        std::vector<std::string> names;
        for (const Preset& p : store.presets())
            if (!p.builtIn) names.push_back(p.name);
        return names;
    }

    std::vector<std::string> filesInFolder() {
        std::vector<std::string> names;
        std::error_code ec;
        // The error code form gives an empty listing for a missing folder, where the other form
        // would throw.
        for (const auto& e : fs::directory_iterator(folder, ec))
            names.push_back(e.path().filename().string());
        // Directory order is not fixed, so the names are sorted by bytes. A space sorts before a
        // dot, which puts "a-b-c 2.json" ahead of "a-b-c.json" in the lists expected below.
        std::sort(names.begin(), names.end());
        return names;
    }

    FakeClock clock;
    FakeMainQueue queue{clock};
};

TEST(PresetBuiltIns, ElevenLooksInTheirOrder) {
    const auto& list = PresetStore::builtIns();
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0].name, "Instagram оригинал");
    EXPECT_EQ(list[3].name, "Стандартный");
    EXPECT_EQ(list[10].name, "Звук · Трэп");
    // The fourth entry is the plain default look. Its name is also the one that the old selection
    // name is migrated to in the last test.
    EXPECT_EQ(list[3].settings, MotionSettings());
    for (const Preset& p : list) {
        EXPECT_TRUE(p.builtIn);
        EXPECT_FALSE(p.file.has_value());
    }

    const MotionSettings& dense = builtIn("Instagram оригинал · плотный").settings;
    EXPECT_EQ(dense.maxWindows, 80);
    EXPECT_TRUE(dense.splitLarge);
    EXPECT_EQ(dense.motionRespawn, 0.07);

    const RoleMap& head = builtIn("Звук · Говорящая голова").settings.sound.roles;
    EXPECT_EQ(head.role(Instrument::whistling), InstrumentRole::voice);
    EXPECT_EQ(head.role(Instrument::clapping), InstrumentRole::hit);
    EXPECT_EQ(head.role(Instrument::drums), InstrumentRole::silent);
    // The map is compared whole, so an effect given to a further role would fail here too.
    EXPECT_EQ(head.effects, (std::map<InstrumentRole, std::string>{{InstrumentRole::voice, "nightVision"},
                                                                   {InstrumentRole::hit, "dither"}}));

    const MotionSettings& band = builtIn("Звук · Группа").settings;
    EXPECT_EQ(band.sound.triggers, (std::set<std::string>{"roles"}));
    EXPECT_EQ(band.sound.roles.effect(InstrumentRole::bass), "crt");
    EXPECT_EQ(band.sound.roles.effect(InstrumentRole::sparkle), "slice");
    EXPECT_EQ(band.parts, (std::set<std::string>{"eye", "brow", "mouth"}));

    // The sound looks survive their own stored form.
    for (const Preset& p : list) {
        auto back = MotionSettings::decode(p.settings.encode());
        ASSERT_TRUE(back.ok()) << p.name;
        EXPECT_EQ(back.value(), p.settings) << p.name;
    }
}

TEST_F(PresetStoreTest, SaveTrimsWritesSortedIndentedAndSelects) {
    auto store = makeStore();
    // Only the ends are trimmed, the newline included; the space inside the name stays. The
    // trimmed form is used for the file name, the stored name and the selection alike.
    ASSERT_TRUE(store->save(ownLook(), "  Мой вид \n"));
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"Мой вид.json"}));
    const std::string text = TempFolder::read(folder / "Мой вид.json");
    const Json doc = Json::parse(text);
    EXPECT_EQ(doc["name"], "Мой вид");
    EXPECT_EQ(doc["formatVersion"], 2);
    // Key order and indentation are properties of the text, so they are checked there and not in
    // the parsed document.
    EXPECT_LT(text.find("\"formatVersion\""), text.find("\"name\""));
    EXPECT_LT(text.find("\"name\""), text.find("\"settings\""));
    EXPECT_NE(text.find("\n  "), std::string::npos);

    EXPECT_EQ(userNames(*store), (std::vector<std::string>{"Мой вид"}));
    EXPECT_EQ(store->selectedName(), "Мой вид");
    // The selection reaches the defaults within the save call itself, with no queue to drain.
    EXPECT_EQ(defaults->getString("selectedPreset"), "Мой вид");
    EXPECT_EQ(store->selected()->settings, ownLook());
    EXPECT_FALSE(store->error().has_value());
}

TEST_F(PresetStoreTest, FileNamesAreSanitisedAndNumberedOnAClash) {
    auto store = makeStore();
    // The three names differ but become the same file name once slashes and colons turn into
    // dashes. The first gets "a-b-c", the next two get the numbers 2 and 3. The name inside the
    // document stays as given, and it is this name that tells the presets apart.
    ASSERT_TRUE(store->save(ownLook(), "a/b:c"));
    ASSERT_TRUE(store->save(ownLook(), "a:b/c"));
    ASSERT_TRUE(store->save(ownLook(), "a/b/c"));
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"a-b-c 2.json", "a-b-c 3.json", "a-b-c.json"}));
    EXPECT_EQ(Json::parse(TempFolder::read(folder / "a-b-c 2.json"))["name"], "a:b/c");

    // Saving under an existing name overwrites that preset's file, whatever it is called.
    fs::rename(folder / "a-b-c.json", folder / "elsewhere.json");
    // The store has to list the folder again to learn the file's new place before the next save
    // can follow it there.
    store->reload();
    MotionSettings changed = ownLook();
    changed.fade = 1.5;
    ASSERT_TRUE(store->save(changed, "a/b:c"));
    // The save went to the file the preset was read from. Had the path been built from the name
    // again, a new "a-b-c.json" would stand beside the renamed file.
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"a-b-c 2.json", "a-b-c 3.json", "elsewhere.json"}));
    EXPECT_EQ(Json::parse(TempFolder::read(folder / "elsewhere.json"))["settings"]["fade"], 1.5);
}

TEST_F(PresetStoreTest, BuiltInAndEmptyNamesAreRefused) {
    auto store = makeStore();
    // Names are compared after trimming, so " Стандартный " is refused as a built-in. An empty or
    // blank name is refused with the same message.
    for (const char* name : {"Хаос", "", "  \t\n", " Стандартный "}) {
        EXPECT_FALSE(store->save(ownLook(), name)) << name;
        EXPECT_EQ(store->error(), "Нельзя перезаписать встроенный пресет. Выбери другое название.");
    }
    // A refused save stops before it touches the disk and does not even create the folder.
    EXPECT_FALSE(fs::exists(folder));
    // A later successful save clears the message.
    ASSERT_TRUE(store->save(ownLook(), "Свой"));
    EXPECT_FALSE(store->error().has_value());
}

TEST_F(PresetStoreTest, ListingSortsSkipsAndLogs) {
    temp.write("Presets/p10.json", presetFile("Preset 10"));
    temp.write("Presets/p2.json", presetFile("preset 2"));
    temp.write("Presets/p1.json", presetFile("Preset 1"));
    temp.write("Presets/notes.txt", presetFile("Text"));
    // The extension must be exactly ".json" in lower case. This file and the text file are passed
    // over silently: they appear neither in the list nor in the log.
    temp.write("Presets/Upper.JSON", presetFile("Upper"));
    // A document without a name is listed under its file name without the extension.
    temp.write("Presets/Без имени.json", R"({"settings": {"sensitivity": 10}})");
    // Version 1 (no version): the old lifetime becomes a trail.
    temp.write("Presets/old.json", R"({"name": "Old", "settings": {"lifetime": 0.6}})");
    temp.write("Presets/broken.json", "{");
    // The name may be missing but the settings may not, so this file is skipped while the nameless
    // one above is listed.
    temp.write("Presets/empty.json", "{}");
    temp.write("Presets/flat.json", R"({"name": "Flat", "settings": [1]})");
    temp.write("Presets/badlook.json", presetFile("Bad", R"({"face": 1})"));
    temp.write("Presets/chaos.json", presetFile("Хаос"));
    // Both files are readable and claim one name, so one is listed and the other logged. The test
    // leaves open which of them wins.
    temp.write("Presets/dup1.json", presetFile("Dup"));
    temp.write("Presets/dup2.json", presetFile("Dup"));

    auto store = makeStore();
    const auto& all = store->presets();
    ASSERT_GE(all.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(all[i], PresetStore::builtIns()[i]);
    // Sorting ignores case and compares runs of digits as numbers, which puts "preset 2" between
    // "Preset 1" and "Preset 10". Plain byte order would put "Preset 10" ahead of it.
    EXPECT_EQ(userNames(*store),
              (std::vector<std::string>{"Dup", "Old", "Preset 1", "preset 2", "Preset 10", "Без имени"}));

    // The 11 built-ins come first, so index 12 is the second of the user's presets, after "Dup".
    const Preset& old = all[12];
    EXPECT_EQ(old.settings.motionTrail, 4);
    EXPECT_EQ(old.file, folder / "old.json");

    // The files are read in no fixed order, so the lines are sorted before they are compared by
    // index.
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 6u);
    // A reason follows the colon only here, where the settings are an object but a value in them
    // does not decode. Broken text, missing settings and settings of the wrong shape get the short
    // line.
    EXPECT_TRUE(lines[0].starts_with("preset badlook.json unreadable, skipped: ")) << lines[0];
    EXPECT_EQ(lines[1], "preset broken.json unreadable, skipped");
    EXPECT_EQ(lines[2], "preset chaos.json: name taken, skipped");
    EXPECT_TRUE(lines[3] == "preset dup1.json: name taken, skipped" ||
                lines[3] == "preset dup2.json: name taken, skipped")
        << lines[3];
    EXPECT_EQ(lines[4], "preset empty.json unreadable, skipped");
    EXPECT_EQ(lines[5], "preset flat.json unreadable, skipped");
}

TEST_F(PresetStoreTest, HostileFilesAreSkippedWithoutCrashOrWait) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const fs::path deepFile =
        temp.write("Presets/deep.json", presetFile("Deep", R"({"fade": )" + deep + "}"));
    temp.write("Presets/fine.json", presetFile("Fine"));
    fs::create_directories(folder);

    std::unique_ptr<PresetStore> store;
    // Opening a named pipe for reading normally blocks until somebody opens it for writing. A
    // listing that opened files by their extension alone could hang here for good.
    EXPECT_FALSE(orvane::testing::waitedOnFifo(folder / "fifo.json", [&] { store = makeStore(); }));
    EXPECT_EQ(userNames(*store), (std::vector<std::string>{"Fine"}));
    std::sort(lines.begin(), lines.end());
    // The deeply nested file gets the short line without a reason, the same as text that does not
    // parse.
    EXPECT_EQ(lines, (std::vector<std::string>{"preset deep.json unreadable, skipped",
                                               "preset fifo.json unreadable, skipped"}));

    // The same files named on the command line.
    EXPECT_FALSE(PresetStore::find(deepFile.string(), folder).has_value());
    // This pipe lies outside the preset folder, so it is reached as a path and not as a preset
    // name. That route must not block either.
    EXPECT_FALSE(orvane::testing::waitedOnFifo(temp.path() / "named.json", [&] {
        EXPECT_FALSE(PresetStore::find((temp.path() / "named.json").string(), folder).has_value());
    }));
}

TEST_F(PresetStoreTest, TemporaryFilesOfKilledSavesAreRemovedOnceStale) {
    // An hour has to count as stale and a file written just now must not. The exact limit is not
    // pinned by this test.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Each name tests one condition: a stale leftover of a ".json" save goes, while a fresh one,
    // which may belong to a save still running, stays. So do a stale leftover of some other file
    // and an old but finished preset.
    for (const char* name :
         {"Мой.json.tmp-a1B2c3", "Мой.json.tmp-fresh1", "notes.txt.tmp-a1B2c3", "Мой.json"}) {
        temp.write(std::string("Presets/") + name, presetFile("Мой"));
        // Writing sets the modification time, so the old time has to be put on after the write.
        if (std::string_view(name) != "Мой.json.tmp-fresh1") fs::last_write_time(folder / name, old);
    }
    auto store = makeStore();
    EXPECT_EQ(filesInFolder(),
              (std::vector<std::string>{"notes.txt.tmp-a1B2c3", "Мой.json", "Мой.json.tmp-fresh1"}));
    EXPECT_EQ(userNames(*store), (std::vector<std::string>{"Мой"}));
}

TEST_F(PresetStoreTest, ReloadWithoutAFolderListsTheBuiltIns) {
    // A missing folder is a normal state, so it gives the built-ins alone and logs nothing.
    auto store = makeStore();
    EXPECT_EQ(store->presets(), PresetStore::builtIns());
    EXPECT_TRUE(lines.empty());
}

TEST_F(PresetStoreTest, ChooseKeepsAnUnheldLookFirst) {
    auto model = makeModel();
    PresetStore& store = model->presets();
    store.setSelectedName(std::string("Стандартный"));

    // The current look is a preset's look: nothing is kept.
    model->setMotion(builtIn("Спокойный").settings);
    ASSERT_TRUE(store.choose("Хаос", *model));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(model->motion(), builtIn("Хаос").settings);
    EXPECT_EQ(store.selectedName(), "Хаос");

    // An own look is kept as "Мои последние настройки" before it is replaced; keeping does
    // not select it.
    model->setMotion(ownLook());
    std::vector<std::optional<std::string>> selections;
    // The name is read at the moment of each signal, so the list records what a listener would see
    // step by step and not just the final state.
    QObject::connect(&store, &PresetStore::selectedNameChanged,
                     [&] { selections.push_back(store.selectedName()); });
    ASSERT_TRUE(store.choose("Спокойный", *model));
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"Мои последние настройки.json"}));
    EXPECT_EQ(store.presets().back().settings, ownLook());
    EXPECT_EQ(selections.back(), "Спокойный");
    // The earlier selection may show up once among the recorded changes, ahead of the new name
    // that ends the list. A second time would mean a needless announcement.
    EXPECT_EQ(std::count(selections.begin(), selections.end(), std::optional<std::string>("Хаос")), 1);
    EXPECT_EQ(model->motion(), builtIn("Спокойный").settings);

    // A name nobody has changes nothing; the command line's preset can be chosen.
    EXPECT_FALSE(store.choose("Нет такого", *model));
    // The fields are the name, the look, not built in, and no file. Such a preset can be selected
    // and applied with nothing on disk behind it.
    Preset temporary{"Из командной строки", ownLook(), false, std::nullopt};
    store.setTemporary(temporary);
    ASSERT_TRUE(store.choose("Из командной строки", *model));
    EXPECT_EQ(store.selected(), temporary);
    EXPECT_EQ(model->motion(), ownLook());
}

TEST_F(PresetStoreTest, ChooseStopsWhenTheLookCannotBeKept) {
    // The preset folder's place is taken by a file, so nothing can be saved there.
    temp.write("Presets", "not a folder");
    auto model = makeModel();
    PresetStore& store = model->presets();
    store.setSelectedName(std::string("Стандартный"));
    model->setMotion(ownLook());

    // Keeping the current look comes before replacing it. When that save fails, choose gives up
    // and leaves both the look and the selection alone; going on would lose the only copy of the
    // user's look.
    EXPECT_FALSE(store.choose("Хаос", *model));
    EXPECT_EQ(model->motion(), ownLook());
    EXPECT_EQ(store.selectedName(), "Стандартный");
    ASSERT_TRUE(store.error().has_value());
    EXPECT_TRUE(store.error()->starts_with("Не удалось сохранить: ")) << *store.error();
}

TEST_F(PresetStoreTest, NothingIsKeptWhileNotPersisting) {
    auto model = makeModel();
    // The setting is made on the model and must reach its store. Choosing still replaces the look
    // then, but the old one is not written to a file and the selection is not stored.
    model->setPersists(false);
    EXPECT_FALSE(model->presets().persists());
    model->setMotion(ownLook());
    ASSERT_TRUE(model->presets().choose("Хаос", *model));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(model->motion(), builtIn("Хаос").settings);
    EXPECT_FALSE(defaults->get("selectedPreset").has_value());
}

TEST_F(PresetStoreTest, Delete) {
    auto store = makeStore();
    EXPECT_FALSE(store->remove("Хаос"));
    EXPECT_FALSE(store->remove("Нет такого"));
    ASSERT_TRUE(store->save(ownLook(), "Мой"));
    ASSERT_TRUE(store->save(ownLook(), "Другой"));
    // The save just above selected "Другой", so the selection has to be moved back for the
    // deletion to hit the selected preset.
    store->setSelectedName(std::string("Мой"));

    ASSERT_TRUE(store->remove("Мой"));
    EXPECT_EQ(userNames(*store), (std::vector<std::string>{"Другой"}));
    // Deleting the selected preset clears the selection in memory and removes its key from the
    // defaults, so a later start does not look for a preset that is gone.
    EXPECT_FALSE(store->selectedName().has_value());
    EXPECT_FALSE(defaults->get("selectedPreset").has_value());
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"Другой.json"}));

    // Deleting another preset leaves the selection.
    store->setSelectedName(std::string("Хаос"));
    ASSERT_TRUE(store->remove("Другой"));
    EXPECT_EQ(store->selectedName(), "Хаос");
}

TEST_F(PresetStoreTest, Find) {
    // The three files carry different fade values, 2, 3 and 4, so a result can be traced to the
    // file it came from.
    temp.write("Presets/Мой.json", presetFile("Мой", R"({"fade": 2})"));
    temp.write("Presets/a-b.json", presetFile("a/b", R"({"fade": 3})"));
    const fs::path elsewhere = temp.write("elsewhere/file.json", presetFile("Где-то", R"({"fade": 4})"));

    EXPECT_EQ(PresetStore::find("Хаос", folder), builtIn("Хаос"));
    EXPECT_EQ(PresetStore::find(elsewhere.string(), folder)->name, "Где-то");
    EXPECT_EQ(PresetStore::find("Мой", folder)->settings.fade, 2);
    // A ".json" argument that is no readable path is looked for with ".json" added.
    EXPECT_FALSE(PresetStore::find("Мой.json", folder).has_value());
    // A name with a slash is found although its file is called "a-b.json". In the next check the
    // slashes must not act as a path: read that way, it would lead to a "Мой.json" that exists,
    // yet nothing may be found.
    EXPECT_EQ(PresetStore::find("a/b", folder)->settings.fade, 3);
    EXPECT_FALSE(PresetStore::find("../Presets/Мой", folder).has_value());
    EXPECT_FALSE(PresetStore::find("нет", folder).has_value());
}

TEST_F(PresetStoreTest, SelectionIsReadMigratedAndWrittenBack) {
    // A stored name from before a preset was renamed. The store replaces it when it is made and
    // writes the present name back at once.
    defaults->set("selectedPreset", "Как на видео");
    auto store = makeStore();
    EXPECT_EQ(store->selectedName(), "Стандартный");
    EXPECT_EQ(defaults->getString("selectedPreset"), "Стандартный");

    store->setPersists(false);
    store->setSelectedName(std::string("Хаос"));
    // With persistence off the stored name stays as it was before, so a choice made meanwhile does
    // not carry over to the next start.
    EXPECT_EQ(defaults->getString("selectedPreset"), "Стандартный");
}

}  // namespace
