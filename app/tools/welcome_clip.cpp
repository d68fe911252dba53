// Makes the first-run tour's example clip at build time: six seconds of the moving test
// picture with a person in front, H.264 at 1280 × 720, 30 frames a second, without sound.
//
//     orvane_welcome_clip OUTPUT
//
// The clip is written in a private folder beside OUTPUT and moved into place only when it is
// whole, so an interrupted build never leaves half a clip.
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/recording/movie_writer.h"
#include "app/sources/welcome_example.h"
#include "platform/pixels/pixel_buffer_pool.h"

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "welcome clip: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: orvane_welcome_clip OUTPUT");
    namespace fs = std::filesystem;
    const fs::path output = fs::absolute(argv[1]);

    // The test picture's texts need a GUI application; no display is used.
    int qtArgc = 3;
    char name[] = "orvane_welcome_clip";
    char platformSwitch[] = "-platform";
    char offscreen[] = "offscreen";
    char* qtArgv[] = {name, platformSwitch, offscreen, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    QTemporaryDir scratch(QString::fromStdString((output.parent_path() / ".welcome-clip-XXXXXX").string()));
    if (!scratch.isValid()) return fail("cannot make a folder beside " + output.string());
    const fs::path draft = fs::path(scratch.path().toStdString()) / output.filename();

    orvane::MovieWriter::Settings settings;
    settings.codec = orvane::MovieWriter::Codec::h264;
    settings.width = orvane::WelcomeExample::kWidth;
    settings.height = orvane::WelcomeExample::kHeight;
    settings.fps = orvane::WelcomeExample::kFps;
    settings.bitrate = 2'000'000;
    auto opened = orvane::MovieWriter::open(draft, settings);
    if (!opened) return fail(opened.error().message());
    orvane::MovieWriter& writer = **opened;

    orvane::WelcomeExample example;
    orvane::PixelBufferPool frames(orvane::WelcomeExample::kWidth, orvane::WelcomeExample::kHeight);
    for (int i = 0; i < orvane::WelcomeExample::kFrames; ++i) {
        // Pooled frames: the writer gives each back once it is encoded, so memory is reused.
        const orvane::PixelBufferRef frame = frames.take();
        if (!frame) return fail("no memory for a frame");
        if (!example.draw(*frame, i)) return fail("cannot draw the example picture");
        if (!writer.appendVideo(frame, static_cast<double>(i) / orvane::WelcomeExample::kFps))
            return fail("a frame was refused");
    }
    auto finished = writer.finish();
    if (!finished) return fail(finished.error().message());
    fs::rename(finished->path, output, ec);
    if (ec) return fail("cannot move the clip to " + output.string() + ": " + ec.message());
    return 0;
}
