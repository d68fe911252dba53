/*
 * Reads a kit's label list, has a recogniser listen to the listed sounds, and turns what it heard
 * into scores per tag, a JSON file of those scores and a text report. The check that takes a model
 * validates the list, wraps the model as a Hear function and passes it to the general check. That
 * one averages the labels over a file's frames, has the means judged against the expected tags and
 * hands the rows to report. Errors travel up as text, and the first one ends the pass.
 */
#include "app/lab/bench/reference_kit_check.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "app/lab/bench/bench_text.h"
#include "app/sound/yamnet_classifier.h"
#include "platform/defaults/regular_file.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// A name that stays inside the kit folder.
bool isPlainName(const std::string& name) {
    // The empty name and the two dot names would point at a folder, a slash could lead out of it,
    // and an embedded zero byte would cut the path short in a system call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The search starts afresh after each cut, so "clap.wav.wav" gives "clap".
std::string withoutWav(std::string file) {
    for (std::size_t at; (at = file.find(".wav")) != std::string::npos;) file.erase(at, 4);
    return file;
}

}  // namespace

Result<std::vector<ReferenceKit::Item>, std::string> ReferenceKit::items(const fs::path& folder) {
    const fs::path path = folder / labelsFile;
    const RegularFileRead read = readRegularFile(path, std::size_t{16} << 20);
    if (read.state != RegularFileRead::State::read) return fail("cannot read " + path.string());
    // With false as the last argument the parser does not throw on bad text but returns a
    // discarded value, which the next line tests.
    const nlohmann::json json = nlohmann::json::parse(read.bytes, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return fail(path.string() + ": not a JSON array");
    std::vector<Item> items;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const nlohmann::json& j = json[i];
        const std::string at = path.string() + ": item " + std::to_string(i);
        if (!j.is_object() || !j.contains("file") || !j["file"].is_string() || !j.contains("tags") ||
            !j["tags"].is_array() || !j.contains("source") || !j["source"].is_string())
            return fail(at + " needs the text fields file and source and the array tags");
        Item item;
        item.file = j["file"].get<std::string>();
        item.source = j["source"].get<std::string>();
        if (!isPlainName(item.file)) return fail(at + ": \"" + item.file + "\" is not a plain file name");
        for (const nlohmann::json& t : j["tags"]) {
            // A tag that is not text takes the same error path as an unknown name; dump() can
            // print either.
            const auto tag = t.is_string() ? parseChoice<SoundTag>(t.get<std::string>()) : std::nullopt;
            if (!tag) return fail(at + ": unknown tag " + t.dump());
            item.tags.push_back(*tag);
        }
        items.push_back(std::move(item));
    }
    return items;
}

// A bad label list ends the pass before anything is heard or written. The scores file is written
// before the report is built, so a failed write gives no report.
Result<std::string, std::string> ReferenceKit::check(const fs::path& folder, const std::string& name,
                                                     const std::string& model, const Hear& hear) {
    auto listed = items(folder);
    if (!listed) return fail(listed.error());
    nlohmann::json scores = nlohmann::json::object();
    std::vector<Row> rows;
    for (const Item& item : *listed) {
        const std::vector<Frame> frames = hear(folder / item.file);
        std::map<std::string, double> means;
        for (const Frame& f : frames)
            for (const auto& [label, confidence] : f.confidences) means[label] += confidence;
        // A label missing from a frame counts as 0 there: 0.8 in one of two frames gives a mean of
        // 0.4. With no frames the divisor stays 1 and the means stay empty.
        const double divisor = frames.size() < 2 ? 1 : static_cast<double>(frames.size());
        for (auto& [label, sum] : means) sum /= divisor;
        const std::map<SoundTag, double> tagScores = soundTagScores(means);
        nlohmann::json fileScores = nlohmann::json::object();
        // Goes through the full tag list, so the JSON has the same keys for each file, with 0 for
        // a tag that got no score.
        for (const SoundTag tag : allSoundTags()) {
            const auto it = tagScores.find(tag);
            fileScores[std::string(toString(tag))] = it == tagScores.end() ? 0.0 : it->second;
        }
        scores[item.file] = std::move(fileScores);
        // The judge gets the expected tags as a set, without order or repeats; the item keeps its
        // own list for the report.
        rows.emplace_back(item,
                          KitScore::judge(std::set<SoundTag>(item.tags.begin(), item.tags.end()), tagScores));
    }
    const fs::path out = folder / ("scores-" + name + ".json");
    {
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file << scores.dump();
        // Closing flushes the buffer, so a write that fails only at the end still shows in the
        // test below.
        file.close();
        if (!file) return fail("cannot write " + out.string());
    }
    return report(rows, model);
}

std::string ReferenceKit::report(std::span<const Row> rows, const std::string& model) {
    std::vector<std::string> lines{"classifier: " + model, ""};
    int first = 0, within = 0;
    for (const auto& [item, verdict] : rows) {
        if (verdict.first) ++first;
        if (verdict.within) ++within;
        std::string expected = "ждали ";
        for (std::size_t i = 0; i < item.tags.size(); ++i) {
            if (i > 0) expected += '+';
            expected += toString(item.tags[i]);
        }
        std::string heard = "услышал: ";
        for (std::size_t i = 0; i < verdict.ranked.size() && i < 3; ++i) {
            if (i > 0) heard += ", ";
            heard += textf("%s %.2f", std::string(toString(verdict.ranked[i].tag)).c_str(),
                           verdict.ranked[i].score);
        }
        // The order of the tests matters: a verdict with first set gets the tick whatever within
        // says.
        const char* mark = verdict.first ? "✓" : verdict.within ? "~" : "✗";
        lines.push_back(std::string(mark) + " " + padRight(withoutWav(item.file), 24) + " " +
                        padRight(expected, 30) + " " + heard);
    }
    lines.emplace_back();
    // An empty kit scores 0 %, not a division by nothing.
    const int n = static_cast<int>(rows.size());
    // With 51 rows and 34 counted this gives 66.7, printed as 67%.
    const auto percent = [n](int count) { return n > 0 ? 100.0 * count / n : 0.0; };
    lines.push_back(textf("первым верно: %d из %d (%.0f%%) · среди первых: %d из %d (%.0f%%)", first, n,
                          percent(first), within, n, percent(within)));
    return joinLines(lines);
}

Result<ReferenceKit::Checked, std::string> ReferenceKit::check(const fs::path& folder,
                                                               std::shared_ptr<YAMNet> yamnet) {
    // A kit that cannot be read fails before any recogniser hears it.
    if (auto listed = items(folder); !listed) return fail(listed.error());
    Checked checked;
    checked.text =
        "classifier: macOS SoundAnalysis v1 is not available on this system (no scores-macos.json written)";
    checked.text += "\n\n";
    if (!yamnet) {
        checked.text += "YAMNet is not installed (put YAMNet.onnx and its class list YAMNet.json in " +
                        YAMNet::modelFile().parent_path().string() + ")";
        return checked;
    }
    // The model is captured by reference, which holds because the function is used only inside
    // this call.
    const Hear hear = [&yamnet](const fs::path& file) {
        std::vector<Frame> frames;
        for (YAMNet::Entry& e : yamnet->classify(file)) frames.push_back({e.time, std::move(e.confidences)});
        return frames;
    };
    auto text = check(folder, "yamnet-coreml", "YAMNet (Core ML)", hear);
    if (!text) return fail(text.error());
    checked.text += *text;
    checked.wroteScores = true;
    return checked;
}

}  // namespace orvane
