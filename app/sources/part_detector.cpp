/*
 * Finds faces, facial features, body parts and hands in one picture and returns them as boxes,
 * with key points beside them. The detect method works out which stages the wanted kinds need,
 * opens the vision module at the first real request, and runs faces and landmarks first, then
 * bodies, then hands. Faces and landmarks come from the module's own backends, bodies and hands
 * from key point networks that may be absent. The add methods turn each stage's points into boxes
 * and append them to one shared result, and the body stage also reads the faces already there to
 * fill in missed ones.
 */
#include "app/sources/part_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/sources/vision_kit.h"
#include "app/sources/vision_net.h"
#include "core/window/body_parts.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

using Kind = WindowLifecycle::Kind;

// One wanted kind from this list is enough to run the face search and the landmark stage, even
// when faces themselves are not wanted.
constexpr std::array<Kind, 5> landmarkKinds = {Kind::eye, Kind::brow, Kind::mouth, Kind::nose, Kind::ear};
constexpr std::array<Kind, 5> bodyKinds = {Kind::body, Kind::arm, Kind::leg, Kind::foot, Kind::torso};

// Index ranges [first, last] of dlib's 68 points, per landmark kind, in the order the boxes
// are made; image-left regions first.
struct Region {
    Kind kind;
    int first;
    int last;
};
// The mouth takes the outer lip only, since the inner lip points, 60 to 67, lie within it. Ears
// have no points among the 68 and so no row here; addLandmarks derives them from the jaw line.
constexpr std::array<Region, 6> landmarkRegions = {{
    {Kind::eye, 36, 41},
    {Kind::eye, 42, 47},
    {Kind::brow, 17, 21},
    {Kind::brow, 22, 26},
    {Kind::mouth, 48, 59},
    {Kind::nose, 27, 35},
}};
constexpr int jawFirst = 0, jawLast = 16;

// COCO key points.
enum Joint : int {
    // The values index the network's key point list directly, so they must keep the COCO order.
    // Points 1 to 4, the eyes and ears, have no name here and are reached through headPointCount.
    nose = 0,
    leftShoulder = 5,
    rightShoulder = 6,
    leftElbow = 7,
    rightElbow = 8,
    leftWrist = 9,
    rightWrist = 10,
    leftHip = 11,
    rightHip = 12,
    leftKnee = 13,
    rightKnee = 14,
    leftAnkle = 15,
    rightAnkle = 16,
};
constexpr int bodyPointCount = 17;
// Nose, eyes and ears.
constexpr int headPointCount = 5;
// The joints that become key points and body boxes; the nose is left out and serves only the
// search for a missed face.
constexpr std::array<Joint, 12> joints = {leftShoulder, rightShoulder, leftElbow, rightElbow,
                                          leftWrist,    rightWrist,    leftHip,   rightHip,
                                          leftKnee,     rightKnee,     leftAnkle, rightAnkle};
constexpr std::array<std::pair<Joint, Joint>, 4> armBones = {{{leftShoulder, leftElbow},
                                                              {leftElbow, leftWrist},
                                                              {rightShoulder, rightElbow},
                                                              {rightElbow, rightWrist}}};
constexpr std::array<std::pair<Joint, Joint>, 4> legBones = {
    {{leftHip, leftKnee}, {leftKnee, leftAnkle}, {rightHip, rightKnee}, {rightKnee, rightAnkle}}};
constexpr std::array<Joint, 4> torsoJoints = {leftShoulder, rightShoulder, leftHip, rightHip};

constexpr int handPointCount = 21;
constexpr int maxHands = 2;
constexpr int maxBodies = 10;
// The least score for a whole detected body or hand; single points are judged separately by
// located.
constexpr float minDetectionScore = 0.25f;

// Points at or below the threshold count as absent everywhere in this file, so their coordinates
// are never used.
bool located(const Keypoint& k) { return k.confidence > 0.3f; }

template <std::size_t N>
bool sharesKind(const std::set<Kind>& parts, const std::array<Kind, N>& kinds) {
    return std::any_of(kinds.begin(), kinds.end(), [&](Kind k) { return parts.contains(k); });
}

}  // namespace

// Keeps the vision backends out of the class's header. A null network from pose or hands means
// that stage has no model to run.
struct PartDetector::Backends {
    explicit Backends(const VisionModelLocator& models)
        : pose(VisionModel::pose, models), hands(VisionModel::hands, models) {}

    // Made at the first detection, when the vision module is opened.
    std::unique_ptr<PartBackends> cv;
    LazyVisionNet pose;
    LazyVisionNet hands;
};

PartDetector::Settings PartDetector::defaultSettings() {
    return {
        // The LBP cascade takes about a third of the Haar cascade's time. It misses a face in a
        // few more frames, gaps the part finder's smoothing bridges.
        .faceCascade =
            std::filesystem::path(ORVANE_OPENCV_DATA_DIR) / "lbpcascades" / "lbpcascade_frontalface.xml",
        .landmarkModel =
            std::filesystem::path(ORVANE_DLIB_DATA_DIR) / "shape_predictor_68_face_landmarks.dat",
        .models = installedVisionModel,
    };
}

PartDetector::PartDetector() : PartDetector(defaultSettings()) {}

// The locator is read from settings_, not from the parameter, which has been moved from by then;
// settings_ must therefore be declared before backends_.
PartDetector::PartDetector(Settings settings)
    : settings_(std::move(settings)), backends_(std::make_unique<Backends>(settings_.models)) {}

// Defined here, where Backends is a complete type and can be destroyed.
PartDetector::~PartDetector() = default;

PartDetector::Found PartDetector::detect(const PixelBuffer& pixels, bool faces, const std::set<Kind>& parts) {
    const bool landmarks = sharesKind(parts, landmarkKinds);
    const bool bodies = sharesKind(parts, bodyKinds);
    const bool hands = parts.contains(Kind::hand);
    // Leaves before the vision module is opened, so a call that wants nothing loads nothing.
    if (!faces && !landmarks && !bodies && !hands) return {};

    Backends& b = *backends_;
    // A failed opening is not remembered: cv stays null and the next call asks again.
    if (!b.cv) {
        const auto kit = VisionKit::open();
        if (!kit) return {};
        b.cv = (*kit)->makePartBackends(settings_.faceCascade, settings_.landmarkModel);
    }
    Found found;
    try {
        // Must come before faces, landmarks and people, which take no picture and work on the one
        // read here. A request for hands alone passes false, because the network is given the
        // pixels itself.
        b.cv->read(pixels, faces || landmarks || bodies);
        const double aspect = static_cast<double>(pixels.width()) / pixels.height();

        if (faces || landmarks) {
            // Landmarks are placed inside face boxes, so the faces are searched for either way but
            // reported only when wanted.
            const std::vector<Rect> faceBoxes = b.cv->faces();
            if (faces) found.faces = faceBoxes;
            if (landmarks) {
                for (const PartBackends::Landmarks& face : b.cv->landmarks(faceBoxes))
                    addLandmarks(face.points, faceBoxes[face.face], parts, found);
            }
        }
        if (bodies) {
            // People detection stands in only for a missing network, not for one that ran and
            // found nobody. It yields whole persons, so arms, legs, feet and torso stay empty
            // without the pose model.
            if (VisionNetwork* net = b.pose.get()) {
                if (const auto detected = net->keypoints(pixels, bodyPointCount, minDetectionScore, maxBodies)) {
                    for (const KeypointDetection& body : *detected) {
                        addBody(body.points, parts, aspect, found);
                        // Relies on the face stage having filled found.faces already, otherwise
                        // each face would be added a second time.
                        if (faces) addMissedFace(body.points, aspect, found);
                    }
                }
            } else if (parts.contains(Kind::body)) {
                addPeople(b.cv->people(), parts, found);
            }
        }
        if (hands) {
            // Creates the hand entry even when no hand is found, so the caller may meet an empty
            // list under this kind.
            std::vector<Rect>& boxes = found.parts[Kind::hand];
            if (VisionNetwork* net = b.hands.get()) {
                if (const auto detected = net->keypoints(pixels, handPointCount, minDetectionScore, maxHands)) {
                    for (const KeypointDetection& hand : *detected) {
                        if (const auto box = handBox(hand.points)) boxes.push_back(*box);
                    }
                }
            }
        }
    } catch (const std::exception&) {
        // OpenCV and dlib throw; a picture they cannot handle gives nothing.
        return {};
    }
    return found;
}

void PartDetector::addLandmarks(std::span<const Point> landmarks, const Rect& face,
                                const std::set<Kind>& parts, Found& found) {
    // The regions index fixed positions, so a list of any other length is refused rather than read
    // out of range.
    if (landmarks.size() != 68) return;
    for (const Region& region : landmarkRegions) {
        if (!parts.contains(region.kind)) continue;
        // The last index is inclusive, hence the added one: 36 to 41 gives six points.
        const auto points = landmarks.subspan(region.first, region.last - region.first + 1);
        const auto box = BodyParts::box(points, 0.3);
        if (!box) continue;
        found.parts[region.kind].push_back(*box);
        // A region's box centre also serves as a key point, except for the brows.
        if (region.kind != Kind::brow) found.keypoints.push_back(box->center());
    }
    if (parts.contains(Kind::ear)) {
        const auto jaw = landmarks.subspan(jawFirst, jawLast - jawFirst + 1);
        std::vector<Rect>& ears = found.parts[Kind::ear];
        for (const Rect& ear : BodyParts::ears(jaw, face)) ears.push_back(ear);
    }
}

void PartDetector::addBody(std::span<const Keypoint> body, const std::set<Kind>& parts, double aspect,
                           Found& found) {
    // Written as a negated comparison so that NaN is refused too. A picture of zero height gives
    // an infinite or NaN aspect and ends here.
    if (body.size() != bodyPointCount || !(aspect > 0) || !std::isfinite(aspect)) return;
    const auto location = [&](Joint j) -> std::optional<Point> {
        if (!located(body[j])) return std::nullopt;
        return body[j].point;
    };
    const auto ls = location(leftShoulder), rs = location(rightShoulder);
    // The shoulder distance as a fraction of the picture's width, which sizes the boxes below to
    // the person. Multiplying x by the aspect puts both axes in picture heights, and the division
    // turns the result into widths. At aspect 16:9, shoulders 0.2 apart in x and level give 0.2,
    // so arms are 0.064 thick and legs 0.084. With a shoulder missing, a fixed 0.24 is used.
    const double scale = ls && rs ? std::hypot(aspect * (ls->x - rs->x), ls->y - rs->y) / aspect : 0.24;

    // Added whichever body kinds are wanted, unlike the boxes below.
    for (Joint j : joints)
        if (const auto p = location(j)) found.keypoints.push_back(*p);

    if (parts.contains(Kind::body)) {
        for (Joint j : joints)
            if (const auto p = location(j))
                found.parts[Kind::body].push_back(BodyParts::box(*p, scale * 0.25, aspect));
    }
    // A bone needs both of its ends; with the wrist hidden, the upper arm still gets its box and
    // the forearm gets none.
    const auto addBones = [&](Kind kind, const auto& bones, double thickness) {
        if (!parts.contains(kind)) return;
        for (const auto& [first, second] : bones) {
            const auto a = location(first), b = location(second);
            if (a && b) found.parts[kind].push_back(BodyParts::segment(*a, *b, thickness, aspect));
        }
    };
    addBones(Kind::arm, armBones, scale * 0.32);
    addBones(Kind::leg, legBones, scale * 0.42);
    if (parts.contains(Kind::foot)) {
        for (Joint ankle : {leftAnkle, rightAnkle}) {
            const auto p = location(ankle);
            if (!p) continue;
            const Rect box = BodyParts::box(*p, scale * 0.4, aspect);
            // The foot lies below the ankle and y grows downward, so the box moves down by 0.3 of
            // its height: one 0.1 high moves by 0.03.
            found.parts[Kind::foot].push_back(box.offsetBy(0, 0.3 * box.height()));
        }
    }
    if (parts.contains(Kind::torso)) {
        std::vector<Point> points;
        for (Joint j : torsoJoints)
            if (const auto p = location(j)) points.push_back(*p);
        // One of the four corners may be missing, but two points, such as the shoulders alone, do
        // not outline a torso.
        if (points.size() >= 3) {
            if (const auto box = BodyParts::box(points, 0.12)) found.parts[Kind::torso].push_back(*box);
        }
    }
}

// Estimates a face from the nose, eyes and ears of a body, for heads the face search did not
// report.
void PartDetector::addMissedFace(std::span<const Keypoint> body, double aspect, Found& found) {
    if (body.size() != bodyPointCount) return;
    std::vector<Point> head;
    for (const Keypoint& k : body.first(headPointCount))
        if (located(k)) head.push_back(k.point);
    const auto face = BodyParts::face(head, aspect);
    if (!face) return;
    // Any overlap counts as the same face. The list includes faces added for earlier bodies, so
    // they are compared as well.
    if (std::any_of(found.faces.begin(), found.faces.end(),
                    [&](const Rect& f) { return f.intersects(*face); }))
        return;
    found.faces.push_back(*face);
}

// Puts one box around each whole person under the body kind, where addBody puts a small box at
// each joint.
void PartDetector::addPeople(std::span<const Rect> people, const std::set<Kind>& parts, Found& found) {
    if (!parts.contains(Kind::body)) return;
    for (const Rect& person : people) found.parts[Kind::body].push_back(person);
}

// Boxes the located points of one hand, however many there are; when no box comes back, detect
// skips that hand.
std::optional<Rect> PartDetector::handBox(std::span<const Keypoint> hand) {
    std::vector<Point> points;
    for (const Keypoint& k : hand)
        if (located(k)) points.push_back(k.point);
    return BodyParts::box(points, 0.15);
}

}  // namespace orvane
