/*
 * Receives FFmpeg's log callbacks, joins message pieces into whole lines and prints the first line
 * of each kind. Pieces gather per thread, while the filter that remembers kinds is shared by the
 * process and guarded by a mutex.
 */
#include "platform/log/media_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>

#include "platform/log/log.h"

namespace orvane {

namespace {

MediaLog::Filter& filter() {
    static MediaLog::Filter shared;
    return shared;
}

}  // namespace

void MediaLog::route(void* object, int level, const char* format, va_list args) {
    // Checked before any formatting: most messages are chatter.
    if (level > AV_LOG_WARNING || !format || !Log::enabled()) return;
    // A line may come in pieces: the first names its kind, the last ends it.
    thread_local std::string pending;
    thread_local std::string pendingKind;
    // By FFmpeg's convention, a logging object's first field points to its AVClass.
    const AVClass* cls = object ? *static_cast<AVClass* const*>(object) : nullptr;
    const char* name = cls && cls->item_name ? cls->item_name(object) : nullptr;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    const std::string who = name ? name : "ffmpeg";
    if (pending.empty()) {
        pending = "media: [" + who + "] ";
        // Uses the unexpanded format, so "frame %d" with 1 and with 2 is one kind.
        pendingKind = who + '\x1f' + format;
    }
    pending += text;
    const std::size_t length = std::strlen(format);
    if (length == 0 || format[length - 1] != '\n') {
        // An unfinished line is held back until it reaches 4096 characters, which bounds the
        // buffer.
        if (pending.size() < 4096) return;
    }
    const std::string line = std::move(pending);
    const std::string kind = std::move(pendingKind);
    pending.clear();
    pendingKind.clear();
    if (auto shown = filter().take(level, kind, line)) Log::print(*shown);
}

std::optional<std::string> MediaLog::Filter::take(int level, const std::string& kind,
                                                  const std::string& text) {
    if (level > AV_LOG_WARNING) return std::nullopt;
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    // Blank lines leave before the insertion, so they use up no kind.
    if (line.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (seen_.size() >= kMaxKinds || !seen_.insert(kind).second) return std::nullopt;
    return line;
}

void MediaLog::install() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(route); });
}

}  // namespace orvane
