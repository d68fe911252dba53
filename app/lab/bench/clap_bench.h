#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Counts the hand claps in recordings with the live clap detector, to tune its sensitivity.
struct ClapBench {
    // One line per file, in order.
    static std::string text(std::span<const std::filesystem::path> files, double sensitivity);
    // The clap times in seconds; none when the file cannot be opened.
    static std::optional<std::vector<double>> claps(const std::filesystem::path& file, double sensitivity);
};

}  // namespace orvane
