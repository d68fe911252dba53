#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "app/ui/tour/onboarding_state.h"

namespace orvane::tour {

// What the tour's window shows for one state of the tour: plain values that tests read without
// a display and the widgets draw.

// The live camera picture is what the mosaic shows now.
bool lit(const OnboardingState& s);
// The video page waits for a file.
bool waitingForVideo(const OnboardingState& s);
// The camera switch in the upper right corner; it can be turned only while a camera is found.
bool cameraSwitchShown(const OnboardingState& s);
bool cameraSwitchEnabled(const OnboardingState& s);
// The permission block of the camera page.
bool cameraStatusShown(const OnboardingState& s);

struct Hint {
    QString symbol;
    QString text;
    bool operator==(const Hint&) const = default;
};

// One page of the column under the picture, top to bottom.
struct Page {
    QString title;
    std::vector<QString> paragraphs;
    std::vector<Hint> hints;
    bool cameraStatus = false;
    // The camera page says that no camera was found.
    bool noCamera = false;
    bool lookRow = false;
    bool lesson = false;
};
Page page(const OnboardingState& s);

// The pause lesson's sentence and whether it is green.
QString lessonText(const OnboardingState& s);

struct Pill {
    QString symbol;
    QString text;
    bool operator==(const Pill&) const = default;
};

// The picture band and what lies over it.
struct Band {
    double opacity = 1;
    QString accessibleName;
    std::optional<Pill> pill;
    bool compactLooks = false;
    bool cameraOff = false;
    // The camera-off label says that no camera was found.
    bool cameraMissing = false;
    bool dropZone = false;
};
Band band(const OnboardingState& s);

// The drop zone's texts for the hover state.
struct DropZoneTexts {
    QString symbol;
    QString title;
};
DropZoneTexts dropZoneTexts(bool hover);

enum class Act { next, askCamera, finish, back, escape, pickVideo };

// The footer row, left to right.
struct Footer {
    int position = 1;
    QString indicatorName;
    bool close = false;
    bool note = false;
    bool pickVideo = false;
    bool back = false;
    QString primary;
    Act primaryAct = Act::next;
};
Footer footer(const OnboardingState& s);

// The shake's sideways offset for `times` shakes asked so far: two swings of 8 points per shake,
// at rest on whole numbers.
double shakeOffset(double times);

}  // namespace orvane::tour
