/*
 * Stores the picture source as a JSON object keyed by its kind, and beside it a short list of
 * recent videos and a mirror flag, each under its own key in user defaults. Loading a source
 * passes through the decoder, so data of the wrong shape counts as no choice. Remembering a video
 * rebuilds the list from the entries whose files still exist.
 */
#include "app/model/source_choice.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/model/stored_data.h"
#include "core/base/json.h"

namespace orvane {

namespace {
constexpr std::string_view kSourceKey = "source";
constexpr std::string_view kRecentKey = "recentVideos";
constexpr std::string_view kMirrorKey = "mirror";

bool fileExists(const std::string& path) {
    std::error_code ec;
    // This overload reports failure through the error code, so a path that cannot be examined
    // counts as missing instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}
}  // namespace

Json SourceChoice::encode() const {
    switch (kind_) {
        case Kind::camera:
            return Json{{"camera", Json{{"id", text_}}}};
        case Kind::video:
            return Json{{"video", Json{{"path", text_}}}};
        case Kind::test:
            break;
    }
    return Json{{"test", Json::object()}};
}

std::optional<SourceChoice> SourceChoice::decode(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const bool hasCamera = j.contains("camera"), hasTest = j.contains("test"), hasVideo = j.contains("video");
    // Adding the flags rejects an empty object (0) as well as an ambiguous one: camera with video
    // gives 2.
    if (int(hasCamera) + int(hasTest) + int(hasVideo) != 1) return std::nullopt;

    const char* caseKey = hasCamera ? "camera" : hasTest ? "test" : "video";
    const Json& inner = j.at(caseKey);
    if (!inner.is_object()) return std::nullopt;
    // The test source carries no text, so it returns before the string lookup.
    if (hasTest) return test();

    auto text = inner.contains(hasCamera ? "id" : "path") ? jsonString(inner.at(hasCamera ? "id" : "path"))
                                                          : std::nullopt;
    if (!text) return std::nullopt;
    return hasCamera ? camera(std::move(*text)) : video(std::move(*text));
}

void SourceChoice::save(UserDefaults& defaults) const { saveJsonData(defaults, kSourceKey, encode()); }

void SourceChoice::save() const { save(*UserDefaults::standard()); }

std::optional<SourceChoice> SourceChoice::load(const UserDefaults& defaults) {
    auto j = loadJsonData(defaults, kSourceKey);
    if (!j) return std::nullopt;
    return decode(*j);
}

std::optional<SourceChoice> SourceChoice::load() { return load(*UserDefaults::standard()); }

bool SourceChoice::loadMirror(const UserDefaults& defaults) {
    return defaults.getBool(kMirrorKey).value_or(true);
}

bool SourceChoice::loadMirror() { return loadMirror(*UserDefaults::standard()); }

std::vector<std::string> SourceChoice::recentVideos(const UserDefaults& defaults) {
    std::vector<std::string> out;
    auto stored = defaults.getArray(kRecentKey);
    if (!stored) return out;
    for (const DefaultsValue& v : *stored)
        if (const std::string* path = v.ifString(); path && fileExists(*path)) out.push_back(*path);
    return out;
}

std::vector<std::string> SourceChoice::recentVideos() { return recentVideos(*UserDefaults::standard()); }

void SourceChoice::rememberVideo(const std::string& path, UserDefaults& defaults) {
    // The new path takes the first place without a check that its file exists.
    DefaultsValue::Array list{DefaultsValue(path)};
    // With a, b, c stored and all present, remembering b gives b, a, c, and remembering d gives d,
    // a, b.
    for (std::string& old : recentVideos(defaults)) {
        if (list.size() >= kMaxRecentVideos) break;
        if (old != path) list.emplace_back(std::move(old));
    }
    // Entries filtered out as missing leave the store for good with this write.
    defaults.set(kRecentKey, std::move(list));
}

void SourceChoice::rememberVideo(const std::string& path) { rememberVideo(path, *UserDefaults::standard()); }

}  // namespace orvane
