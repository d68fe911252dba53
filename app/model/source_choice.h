#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_fwd.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// The picture source the stage is fed by, stored under "source" so the next launch starts
// with it; with the recently used videos and the mirror flag beside it.
class SourceChoice {
public:
    enum class Kind { camera, test, video };

    static SourceChoice camera(std::string id) { return {Kind::camera, std::move(id)}; }
    static SourceChoice test() { return {Kind::test, {}}; }
    static SourceChoice video(std::string path) { return {Kind::video, std::move(path)}; }

    Kind kind() const { return kind_; }
    // The camera's id or the video's path; empty for `test`.
    const std::string& text() const { return text_; }

    bool operator==(const SourceChoice&) const = default;

    // {"camera": {"id": …}}, {"test": {}} or {"video": {"path": …}}.
    Json encode() const;
    // Exactly one of the three case keys (other keys are ignored) holding an object with the
    // case's string; anything else gives none.
    static std::optional<SourceChoice> decode(const Json& j);

    // An encoding failure writes nothing.
    void save(UserDefaults& defaults) const;
    void save() const;
    // None when nothing is stored or the data does not decode; the caller falls back.
    static std::optional<SourceChoice> load(const UserDefaults& defaults);
    static std::optional<SourceChoice> load();

    // True unless "mirror" holds false.
    static bool loadMirror(const UserDefaults& defaults);
    static bool loadMirror();

    static constexpr std::size_t kMaxRecentVideos = 3;
    // The stored recent videos, most recent first, keeping only files that exist now.
    static std::vector<std::string> recentVideos(const UserDefaults& defaults);
    static std::vector<std::string> recentVideos();
    // Puts the path first, without repeats, and keeps at most three.
    static void rememberVideo(const std::string& path, UserDefaults& defaults);
    static void rememberVideo(const std::string& path);

private:
    SourceChoice(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_ = Kind::test;
    std::string text_;
};

}  // namespace orvane

template <>
struct std::hash<orvane::SourceChoice> {
    std::size_t operator()(const orvane::SourceChoice& c) const noexcept {
        return std::hash<std::string>()(c.text()) * 31 + static_cast<std::size_t>(c.kind());
    }
};
