#pragma once

#include <QString>

namespace orvane {

// The end of the run when the X server goes away. Qt's X11 platform says so with a warning and
// then calls exit(1), whose handlers tear the application down while the picture and effect
// threads still draw with it. The warning is taken as the cue instead: the line is still said,
// then the orderly stop runs and the process ends with status 1 without those handlers.
class DisplayLoss {
public:
    // Puts the handler in front of Qt's message handler, which still writes every message.
    static void install();

    // Whether a message of Qt's is the one it gives on losing its connection to the X server.
    static bool isLossMessage(const QString& message);
};

}  // namespace orvane
