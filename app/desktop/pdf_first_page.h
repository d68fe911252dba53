#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane {

// A PDF's first page for the desktop icons, drawn by the helper program orvane_pdf_page in a
// process of its own: a hostile document (nesting without end, a page that draws for minutes)
// ends that process at its memory or time limit and the program never notices. Any thread but
// the main one: the caller waits for the helper.
struct PdfFirstPage {
    struct Limits {
        // The helper's address space and processor time, which it sets itself.
        std::uint64_t memoryMiB = 1024;
        int cpuSeconds = 10;
        // Past this the helper is killed, whatever it is doing.
        double wallSeconds = 30;
    };
    // The helper program and its limits.
    struct Drawer {
        std::filesystem::path helper;
        Limits limits;
    };

    // Helpers running at once, across all loads; each may take its whole memory limit.
    static constexpr int maxHelpers = 4;
    static constexpr const char* helperName = "orvane_pdf_page";
    // How much nicer than the program the helper runs (at most the lowest priority, 19).
    static constexpr int niceness = 10;

    // The page on white paper as the helper drew it for `side` × `side` (a pixel more where the
    // page's size rounds up: the caller fits it); none when the document cannot be opened or
    // drawn within the limits, the helper is missing, or it answers with anything but a PNG of
    // at most about twice that size. A document that failed once is not tried again until it
    // changes.
    static std::optional<QImage> draw(const std::filesystem::path& file, int side);

    // Where the helper is for a program in `programFolder`: beside it (the build tree), else in
    // ../libexec/orvane (the installed layout); none when neither holds it.
    static std::optional<std::filesystem::path> helperFor(const std::filesystem::path& programFolder);
    // For tests: draw with this helper and these limits; none goes back to the program's own.
    static void drawWith(std::optional<Drawer> drawer);
};

}  // namespace orvane
