#pragma once

#include <string_view>

namespace orvane {

// The one switch for diagnostic lines on standard output. Test `Log::enabled()` before
// building a line, so a quiet run does no formatting work.
class Log {
public:
    // Settled on first read (see `decide`); readable from any thread.
    static bool enabled();
    // Whether the environment holds ORVANE_LOG; set at launch before the first read.
    static void setLogVariable(bool set);
    // Turns logging on for the rest of the process (the `--log` switch); nothing turns it off.
    static void enable();

    // The rule of the first read: on when standard output is a terminal, else when the
    // environment holds ORVANE_LOG, whatever its value (also empty).
    static bool decide(bool stdoutIsTerminal, bool logVariableSet);

    // Writes `line` and a line break to standard output in one piece, when enabled.
    static void print(std::string_view line);

    // Makes standard output line-buffered, so each line shows up as it is printed even in a
    // pipe or file. Call before anything is written to it.
    static void makeStdoutLineBuffered();
};

}  // namespace orvane
