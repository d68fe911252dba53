/*
 * Opens a user's media file in two passes: the first reads its opening bytes to find the demuxer,
 * whose name is then checked against the list for the wanted kind, and the second opens the file
 * again with that demuxer. Each pass fills a dictionary of its own, as FFmpeg's open calls take
 * out the options they use. Failures come back as text, FFmpeg's codes among them.
 */
#include "platform/media/media_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
}

#include <optional>

#include "platform/defaults/regular_file.h"
#include "platform/log/media_log.h"

namespace orvane {

namespace {

// Demuxers by FFmpeg's names; none of them opens a path other than its own file.
constexpr const char* kSoundFormats = "wav,w64,aiff,caf,mp3,flac,ogg,mov,aac,matroska,wv,au";
constexpr const char* kMovieFormats =
    "wav,w64,aiff,caf,mp3,flac,ogg,mov,aac,matroska,wv,au,avi,mpegts,mpeg,flv,asf";

const char* allowed(MediaKind kind) { return kind == MediaKind::sound ? kSoundFormats : kMovieFormats; }

struct Dictionary {
    AVDictionary* d = nullptr;
    // Frees whatever entries FFmpeg left in the dictionary, on the early returns too.
    ~Dictionary() { av_dict_free(&d); }
};

// The demuxer FFmpeg would pick for the file, from its first bytes.
Result<const AVInputFormat*, std::string> probe(const std::string& url) {
    Dictionary options;
    av_dict_set(&options.d, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    int rc = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options.d);
    if (rc < 0) return fail(avError(rc));
    const AVInputFormat* format = nullptr;
    rc = av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0);
    // Closed before the result is checked, so both outcomes release it; `format` points to
    // FFmpeg's own static data and outlives the handle.
    avio_closep(&io);
    if (rc < 0 || !format) return fail(rc < 0 ? avError(rc) : std::string("unknown format"));
    return format;
}

}  // namespace

Result<AVFormatContext*, std::string> openMediaFile(const std::filesystem::path& file, MediaKind kind) {
    if (auto why = notRegularFile(file)) return fail(std::move(*why));
    MediaLog::install();
    const std::string url = "file:" + file.string();
    auto format = probe(url);
    if (!format) return fail(format.error());
    // A demuxer's name can itself be a list: MP4 files come as "mov,mp4,m4a,...", which matches
    // through "mov". Testing for <= 0 also refuses the negative value the forwarder gives without
    // the library.
    if (av_match_list((*format)->name, allowed(kind), ',') <= 0)
        return fail(std::string("its format (") + (*format)->name + ") is not " +
                    (kind == MediaKind::sound ? "a sound file's" : "a movie's"));

    // The demuxer checked above is the one used; the whitelists hold even so.
    Dictionary options;
    av_dict_set(&options.d, "protocol_whitelist", "file", 0);
    av_dict_set(&options.d, "format_whitelist", allowed(kind), 0);
    AVFormatContext* context = nullptr;
    int rc = avformat_open_input(&context, url.c_str(), *format, &options.d);
    if (rc < 0) return fail(avError(rc));
    rc = avformat_find_stream_info(context, nullptr);
    if (rc < 0) {
        // From here the context is ours to close; when avformat_open_input fails, it has freed the
        // context itself.
        avformat_close_input(&context);
        return fail(avError(rc));
    }
    return context;
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace orvane
