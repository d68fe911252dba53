/*
 * Checks how a folder of audio files becomes an editable, storable set of stems. A folder walk,
 * fed here from a map in memory, yields relative paths; binding sorts them and carries over saved
 * roles and gains; the result is written to JSON and read back. The relative path identifies a
 * stem throughout, so saved choices follow the path, while the display name and the suggested role
 * come from the file name.
 */
#include "core/sound/stem_set.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(Stem, NameIsTheLastComponentWithoutExtension) {
    EXPECT_EQ(Stem("drums/Kick 01.wav").name(), "Kick 01");
    EXPECT_EQ(Stem("bass.mp3").name(), "bass");
    // Only the last dot after the last slash starts the extension, so the dot in the folder name
    // does no harm and "c.d" keeps its own.
    EXPECT_EQ(Stem("a.b/c.d.aiff").name(), "c.d");
    EXPECT_EQ(Stem("vox/lead").name(), "lead");
    EXPECT_EQ(Stem("drums/Kick 01.wav").id(), "drums/Kick 01.wav");
}

TEST(Stem, RoleDefaultsToTheNamesSuggestion) {
    EXPECT_EQ(Stem("drums/Kick_01.wav").role, InstrumentRole::hit);
    EXPECT_EQ(Stem("Lead Vox.wav").role, InstrumentRole::voice);
    EXPECT_EQ(Stem("Lead Vox.wav", InstrumentRole::bass, 0.5),
              Stem("Lead Vox.wav", InstrumentRole::bass, 0.5));
    EXPECT_EQ(Stem("Lead Vox.wav", InstrumentRole::bass).role, InstrumentRole::bass);
    EXPECT_EQ(Stem("x.wav").gain, 1.0);
}

TEST(StemSet, FinishedMixesAreRecognisedByName) {
    for (const char* name :
         {"Full Mix.wav", "song MASTER.wav", "Rough Mix 2.aif", "ruff mix.mp3", "Reference Mix.flac"})
        EXPECT_TRUE(StemSet::isFinishedMix(name)) << name;
    // The words must stand alone: "mixdown" and "fullmix" contain "mix" but remain ordinary stems.
    for (const char* name : {"Kick.wav", "mixdown.wav", "fullmix.wav"})
        EXPECT_FALSE(StemSet::isFinishedMix(name)) << name;
}

TEST(StemSet, FileNamesSortLikeTheFileBrowser) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Digit runs compare by numeric value, so 2 precedes 10 and 007 equals 7. The two long numbers
    // exceed 64 bits, so converting them to an integer would overflow. Case is ignored beyond
    // ASCII too: by raw code points the capital В would come before the small б.
    for (const Case c :
         {Case{"track 2.wav", "track 10.wav", -1}, Case{"Track 1.wav", "track 2.wav", -1},
          Case{"KICK.wav", "kick.wav", 0}, Case{"a.wav", "B.wav", -1}, Case{"take 007.wav", "take 7.wav", 0},
          Case{"t9", "t10a", -1}, Case{"track", "track 1", -1}, Case{"Бас.wav", "бас.wav", 0},
          Case{"бас.wav", "Вокал.wav", -1},
          Case{"99999999999999999999999.wav", "100000000000000000000000.wav", -1}}) {
        EXPECT_EQ(compareFileNames(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, or a sort built on this comparison would have
        // no consistent order.
        EXPECT_EQ(compareFileNames(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

// A folder tree held in memory: folder path -> entries.
struct Tree {
    // The root folder is stored under the empty string, and subfolder keys carry no leading slash.
    std::map<std::string, std::vector<StemSet::Entry>> folders;
    StemSet::ListFolder lister() const {
        // Captures this, so the tree must outlive the returned callback. Folders added after the
        // call are still seen.
        return [this](const std::string& relative) -> std::optional<std::vector<StemSet::Entry>> {
            const auto it = folders.find(relative);
            // An unknown folder gives nullopt, meaning it cannot be listed, which differs from an
            // empty list of entries.
            if (it == folders.end()) return std::nullopt;
            return it->second;
        };
    }
};

TEST(StemSet, AudioFilesSkipsHiddenMixesAndOtherFiles) {
    Tree tree;
    // The flag marks a folder. "Kick.WAV" shows that the extension is matched without regard to
    // case, and ".git" has a listing of its own, so its absence from the result proves hidden
    // folders are not entered.
    tree.folders[""] = {{"Kick.WAV", false},     {"bass.mp3", false},  {".hidden.wav", false},
                        {"Full Mix.wav", false}, {"notes.txt", false}, {"vox", true},
                        {".git", true},          {"broken", true}};
    tree.folders["vox"] = {{"lead.aiff", false}};
    tree.folders[".git"] = {{"x.wav", false}};
    // "broken" cannot be listed: it contributes nothing.
    EXPECT_EQ(StemSet::audioFiles(tree.lister(), 4),
              (std::vector<std::string>{"Kick.WAV", "bass.mp3", "vox/lead.aiff"}));
}

TEST(StemSet, AudioFilesWalksAtMostDepthLevels) {
    Tree tree;
    std::string path;
    for (const char* level : {"a", "b", "c", "d", "e"}) {
        // Filled before path grows, so each folder holds the next folder and a file beside it: ""
        // holds a and a.wav, "a" holds b and b.wav.
        tree.folders[path] = {{level, true}, {std::string(level) + ".wav", false}};
        path = path.empty() ? level : path + "/" + level;
    }
    tree.folders[path] = {{"deep.wav", false}};
    // Levels 0..4 are listed: a.wav ... e.wav lie at most four levels down; deep.wav five.
    const auto files = StemSet::audioFiles(tree.lister(), 4);
    // Deepest first, because the walk enters a folder as soon as it meets its entry, and here the
    // folder is listed ahead of the file.
    EXPECT_EQ(files,
              (std::vector<std::string>{"a/b/c/d/e.wav", "a/b/c/d.wav", "a/b/c.wav", "a/b.wav", "a.wav"}));
    // Depth 0 would still list the root, so a negative depth lists nothing at all.
    EXPECT_TRUE(StemSet::audioFiles(tree.lister(), -1).empty());
    EXPECT_TRUE(StemSet::audioFiles(nullptr, 4).empty());
}

TEST(StemSet, BindSortsKeepsSavedChoicesAndDropsTheRest) {
    const std::vector<std::string> sorted = {"track 10.wav", "track 2.wav", "Track 1.wav", "readme.txt"};
    const StemSet plain = StemSet::bind(sorted, std::nullopt);
    ASSERT_EQ(plain.stems.size(), 3u);
    EXPECT_EQ(plain.stems[0].file, "Track 1.wav");
    EXPECT_EQ(plain.stems[1].file, "track 2.wav");
    EXPECT_EQ(plain.stems[2].file, "track 10.wav");

    // For a path saved twice the first entry wins, so bass.wav stays voice at 0.5. The saved
    // gone.wav is dropped because it is not among the files, and kick.wav, never saved, gets its
    // suggested role and gain 1.0.
    const StemSet saved({Stem("bass.wav", InstrumentRole::voice, 0.5),
                         Stem("gone.wav", InstrumentRole::hit, 0.2),
                         Stem("bass.wav", InstrumentRole::sparkle, 0.9)});
    const std::vector<std::string> files = {"kick.wav", "bass.wav"};
    const StemSet bound = StemSet::bind(files, saved);
    EXPECT_EQ(bound, StemSet({Stem("bass.wav", InstrumentRole::voice, 0.5),
                              Stem("kick.wav", InstrumentRole::hit, 1.0)}));
}

TEST(StemSet, RoleLookupAndChange) {
    StemSet set({Stem("a.wav", InstrumentRole::hit, 0.7), Stem("b.wav", InstrumentRole::bass)});
    EXPECT_EQ(set.role("a.wav"), InstrumentRole::hit);
    EXPECT_EQ(set.role("c.wav"), std::nullopt);
    set.set(InstrumentRole::voice, "a.wav");
    // Changing the role leaves the gain of 0.7 alone.
    EXPECT_EQ(set.stems[0], Stem("a.wav", InstrumentRole::voice, 0.7));
    const StemSet before = set;
    // An unknown path changes nothing; in particular, no stem is added for it.
    set.set(InstrumentRole::silent, "c.wav");
    EXPECT_EQ(set, before);
}

TEST(StemSet, StemsFileRoundTripsWithSortedKeys) {
    const StemSet set(
        {Stem("drums/kick.wav", InstrumentRole::hit, 0.8), Stem("Вокал.wav", InstrumentRole::voice, 1.0)});
    const auto bytes = set.encoded();
    ASSERT_TRUE(bytes.ok());
    // Compares the first position of each key in the text, which pins the alphabetical key order
    // within a stem.
    EXPECT_LT(bytes->find("\"file\""), bytes->find("\"gain\""));
    EXPECT_LT(bytes->find("\"gain\""), bytes->find("\"role\""));
    EXPECT_NE(bytes->find('\n'), std::string::npos);
    const auto back = StemSet::decode(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(*back, set);

    // Escaped slashes, integer gains and unknown keys are read as well.
    const auto other =
        StemSet::decode(R"({"stems":[{"file":"drums\/snare.wav","role":"hit","gain":1,"x":0}],"v":2})");
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(*other, StemSet({Stem("drums/snare.wav", InstrumentRole::hit, 1.0)}));
}

TEST(StemSet, MalformedStemsFilesAreRefused) {
    // Unlike unknown keys, missing ones are errors, and so are wrong types: nothing is converted
    // from a string or boolean. Role names are case-sensitive, and 1e999 is valid JSON syntax but
    // too large for a double.
    for (const char* text :
         {"", "[]", "{}", R"({"stems":{}})", R"({"stems":[1]})", R"({"stems":[{"role":"hit","gain":1}]})",
          R"({"stems":[{"file":"a.wav","gain":1}]})", R"({"stems":[{"file":"a.wav","role":"hit"}]})",
          R"({"stems":[{"file":"a.wav","role":"Hit","gain":1}]})",
          R"({"stems":[{"file":"a.wav","role":"hit","gain":"1"}]})",
          R"({"stems":[{"file":"a.wav","role":"hit","gain":true}]})",
          R"({"stems":[{"file":7,"role":"hit","gain":1}]})",
          R"({"stems":[{"file":"a.wav","role":"hit","gain":1e999}]})"})
        EXPECT_FALSE(StemSet::decode(text).ok()) << text;

    // The byte 0xff never occurs in valid UTF-8, so such a name cannot be written as JSON text and
    // encoding reports an error.
    EXPECT_FALSE(StemSet({Stem(std::string("bad\xff.wav"), InstrumentRole::hit)}).encoded().ok());
}

}  // namespace
}  // namespace orvane
