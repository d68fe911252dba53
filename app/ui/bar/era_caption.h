#pragma once

#include <QSizeF>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/model/desk_style.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/motion.h"

namespace orvane {

class AppModel;

// Where a block of era lines is drawn relative to its resting place, and how.
struct CaptionShift {
    double x = 0;
    double blur = 0;
    double opacity = 1;
    bool operator==(const CaptionShift&) const = default;
};

// The block of the era now browsed comes in; the one it replaces goes out.
enum class CaptionRole { incoming, outgoing };

// The shift of a block `elapsed` seconds after the browsed era changed. Going forward the new
// era arrives from the right, blurred, as the old one leaves to the left; going back the sides
// swap. With reduced motion the blocks only cross-fade.
CaptionShift captionShift(CaptionRole role, bool back, bool reducedMotion, double elapsed);
// Whether that block has come to rest (or is gone) by `elapsed`.
bool captionShiftDone(CaptionRole role, bool reducedMotion, double elapsed);

// The sizes the caption keeps for every era: measured over all of them, so it does not change
// width while browsing.
struct EraCaptionMetrics {
    // The title and tagline of the widest era.
    QSizeF lines;
    // The short name of the longest style, reserved for the way back.
    double shortName = 0;

    static EraCaptionMetrics measure();
};

// The caption of the era being browsed, shown over the bar while the era browser is open: the
// era's title and tagline, a divider, and the key hints (arrows "эпоха", and "esc" with the
// short name of the era on the stage when browsing began, shown once another era is browsed).
// It only reads the model. Main thread only.
class EraCaption : public QWidget {
    Q_OBJECT

public:
    // `clock` stamps the model's changes and the drawing (seconds; `motionNow` unless a test
    // drives the time).
    explicit EraCaption(AppModel& model, QWidget* parent = nullptr,
                        std::function<double()> clock = motionNow);

    // One block of era lines as drawn at a moment.
    struct Block {
        DeskStyle::ID era;
        CaptionShift shift;
        bool operator==(const Block&) const = default;
    };
    // What the caption draws at `now` (seconds of `motionNow()`): the blocks, the incoming one
    // last, and the opacity of the way back.
    struct Frame {
        std::vector<Block> blocks;
        double wayBack = 0;
    };
    Frame frame(double now) const;

    // The short name beside "esc".
    QString wayBackName() const;

private:
    class Row;

    AppModel& model_;
    Row* row_;
};

}  // namespace orvane
