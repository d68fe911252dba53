#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "app/sources/keypoint.h"
#include "app/sources/vision_services.h"
#include "core/base/geometry.h"
#include "core/window/window_lifecycle.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// Finds faces and body parts in one picture and turns them into boxes of each window kind,
// normalised to the picture with the origin at the top-left.
//
// Backends, and the kinds each yields:
//   faces      OpenCV's frontal-face LBP cascade, faces from a     → faces
//              twelfth of the picture's height up
//   landmarks  dlib's 68 points on each cascade face               → eye, brow, mouth, nose, ear
//   bodies     the pose model (17 key points) when installed       → body, arm, leg, foot, torso,
//                                                                    key points, missed faces
//              else OpenCV's HOG people detector                   → body (one box per person)
//   hands      the hand model (21 key points) when installed       → hand
//              else nothing (the hand entry exists and is empty)
// Every backend loads on first need, on the caller's queue, but for the landmark model, which
// is read on a thread of its own: until it is, faces come without their parts. A detector is not shared: its
// owner calls it on one queue. The backends live in the vision module (`VisionKit`), opened at
// the first detection; without it every detection finds nothing.
// The cascade's hits are kept from one picture to the next and looked for again only where the
// picture changed, and in a stripe of it that moves on every other call; so a series of
// pictures of one scene costs far less than a whole search each.
class PartDetector {
public:
    using Kind = WindowLifecycle::Kind;

    struct Found {
        std::vector<Rect> faces;
        // A kind has an entry once a box was added for it; ears and hands also when asked
        // for and none was found.
        std::map<Kind, std::vector<Rect>> parts;
        // The centres of eye, mouth and nose boxes, then the located body joints.
        std::vector<Point> keypoints;
        bool operator==(const Found&) const = default;
    };

    struct Settings {
        std::filesystem::path faceCascade;
        // dlib's 68-point shape predictor; loaded once per process and shared.
        std::filesystem::path landmarkModel;
        VisionModelLocator models;
    };
    // The system's cascade and landmark files and the application's model locator.
    static Settings defaultSettings();

    PartDetector();
    explicit PartDetector(Settings settings);
    ~PartDetector();
    PartDetector(const PartDetector&) = delete;
    PartDetector& operator=(const PartDetector&) = delete;

    // Runs only the backends the wanted kinds need; no faces and no parts run nothing. A
    // backend that fails gives an empty result for this picture; nothing is thrown.
    Found detect(const PixelBuffer& pixels, bool faces, const std::set<Kind>& parts);

    // How each backend's points become boxes; `found` grows.

    // `landmarks`: dlib's 68 points of one face (jaw 0–16, brows 17–26, nose 27–35, eyes
    // 36–47, outer lips 48–59, inner lips 60–67); other counts add nothing.
    static void addLandmarks(std::span<const Point> landmarks, const Rect& face, const std::set<Kind>& parts,
                             Found& found);
    // `body`: 17 key points in COCO order (nose, eyes, ears, shoulders, elbows, wrists, hips,
    // knees, ankles; left before right). `aspect` is the picture's width ÷ height.
    static void addBody(std::span<const Keypoint> body, const std::set<Kind>& parts, double aspect,
                        Found& found);
    // A face from the body's head points, unless it meets a face already found.
    static void addMissedFace(std::span<const Keypoint> body, double aspect, Found& found);
    // People boxes of the HOG detector.
    static void addPeople(std::span<const Rect> people, const std::set<Kind>& parts, Found& found);
    // The box of a hand's located points, or none.
    static std::optional<Rect> handBox(std::span<const Keypoint> hand);

private:
    struct Backends;

    Settings settings_;
    std::unique_ptr<Backends> backends_;
};

}  // namespace orvane
