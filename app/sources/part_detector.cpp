#include "app/sources/part_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "core/window/body_parts.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

using Kind = WindowLifecycle::Kind;

// A gray OpenCV matrix as a dlib image, without a copy.
struct GrayImage {
    const cv::Mat* mat;
};
long num_rows(const GrayImage& image) { return image.mat->rows; }
long num_columns(const GrayImage& image) { return image.mat->cols; }
const void* image_data(const GrayImage& image) { return image.mat->data; }
long width_step(const GrayImage& image) { return static_cast<long>(image.mat->step[0]); }

}  // namespace
}  // namespace orvane

namespace dlib {
template <>
struct image_traits<orvane::GrayImage> {
    using pixel_type = unsigned char;
};
}  // namespace dlib

namespace orvane {

namespace {

constexpr std::array<Kind, 5> landmarkKinds = {Kind::eye, Kind::brow, Kind::mouth, Kind::nose, Kind::ear};
constexpr std::array<Kind, 5> bodyKinds = {Kind::body, Kind::arm, Kind::leg, Kind::foot, Kind::torso};

// Index ranges [first, last] of dlib's 68 points, per landmark kind, in the order the boxes
// are made; image-left regions first.
struct Region {
    Kind kind;
    int first;
    int last;
};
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
constexpr float minDetectionScore = 0.25f;

// The smallest face worth a window is a twelfth of the picture's height. The cascade looks at
// a copy scaled so that such a face just fills its window: every extra pixel of the copy is
// paid for at every scale, and a smaller copy would lose that face.
constexpr double smallestFaceRows = 12;
// Steps between the cascade's scales, and the overlapping hits a face needs to count.
constexpr double faceScaleStep = 1.1;
constexpr int faceNeighbours = 3;
// How far hits may differ and still count for one face; the cascade's own value.
constexpr double faceGroupOverlap = 0.2;
// HOG works on a smaller copy; people stay large enough in it.
constexpr int peopleWorkingHeight = 360;

bool located(const Keypoint& k) { return k.confidence > 0.3f; }

template <std::size_t N>
bool sharesKind(const std::set<Kind>& parts, const std::array<Kind, N>& kinds) {
    return std::any_of(kinds.begin(), kinds.end(), [&](Kind k) { return parts.contains(k); });
}

// The big landmark model is read once and shared by every detector that holds it.
std::shared_ptr<const dlib::shape_predictor> loadLandmarkModel(const std::filesystem::path& file,
                                                               std::string& error) {
    static std::mutex mutex;
    static std::weak_ptr<const dlib::shape_predictor> cache;
    std::lock_guard lock(mutex);
    if (auto shared = cache.lock()) return shared;
    auto model = std::make_shared<dlib::shape_predictor>();
    try {
        dlib::deserialize(file.string()) >> *model;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    if (model->num_parts() != 68) {
        error = "not a 68-point model";
        return nullptr;
    }
    cache = model;
    return model;
}

std::vector<Rect> normalized(const std::vector<cv::Rect>& rects, cv::Size size) {
    std::vector<Rect> out;
    out.reserve(rects.size());
    const double sx = 1.0 / size.width, sy = 1.0 / size.height;
    for (const cv::Rect& r : rects) out.emplace_back(r.x * sx, r.y * sy, r.width * sx, r.height * sy);
    return out;
}

cv::Mat scaledDown(const cv::Mat& gray, double scale) {
    if (scale >= 1) return gray;
    cv::Mat small;
    const cv::Size size(std::max(1, static_cast<int>(std::lround(gray.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(gray.rows * scale))));
    cv::resize(gray, small, size, 0, 0, cv::INTER_AREA);
    return small;
}

}  // namespace

struct PartDetector::Backends {
    explicit Backends(const VisionModelLocator& models)
        : pose(VisionModel::pose, models), hands(VisionModel::hands, models) {}

    std::optional<cv::CascadeClassifier> cascade;
    bool cascadeFailed = false;
    std::shared_ptr<const dlib::shape_predictor> landmarks;
    bool landmarksFailed = false;
    std::optional<cv::HOGDescriptor> people;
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

PartDetector::PartDetector(Settings settings)
    : settings_(std::move(settings)), backends_(std::make_unique<Backends>(settings_.models)) {
    boundVisionThreads();
}

PartDetector::~PartDetector() = default;

PartDetector::Found PartDetector::detect(const PixelBuffer& pixels, bool faces, const std::set<Kind>& parts) {
    const bool landmarks = sharesKind(parts, landmarkKinds);
    const bool bodies = sharesKind(parts, bodyKinds);
    const bool hands = parts.contains(Kind::hand);
    if (!faces && !landmarks && !bodies && !hands) return {};

    Found found;
    try {
        const cv::Mat bgra = matView(pixels);
        cv::Mat gray;
        if (faces || landmarks || bodies) cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
        const double aspect = static_cast<double>(pixels.width()) / pixels.height();

        if (faces || landmarks) {
            const std::vector<Rect> faceBoxes = findFaces(gray);
            if (faces) found.faces = faceBoxes;
            if (landmarks) addFaceLandmarks(gray, faceBoxes, parts, found);
        }
        if (bodies) {
            if (VisionNet* net = backends_->pose.get()) {
                if (const auto outputs = net->run(pixels); outputs && !outputs->empty()) {
                    for (const KeypointDetection& body : decodeKeypoints(
                             outputs->front(), bodyPointCount, net->input(), minDetectionScore, maxBodies)) {
                        addBody(body.points, parts, aspect, found);
                        if (faces) addMissedFace(body.points, aspect, found);
                    }
                }
            } else if (parts.contains(Kind::body)) {
                addPeople(findPeople(gray), parts, found);
            }
        }
        if (hands) {
            std::vector<Rect>& boxes = found.parts[Kind::hand];
            if (VisionNet* net = backends_->hands.get()) {
                if (const auto outputs = net->run(pixels); outputs && !outputs->empty()) {
                    for (const KeypointDetection& hand : decodeKeypoints(
                             outputs->front(), handPointCount, net->input(), minDetectionScore, maxHands)) {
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

std::vector<Rect> PartDetector::findFaces(const cv::Mat& gray) {
    Backends& b = *backends_;
    if (!b.cascade && !b.cascadeFailed) {
        cv::CascadeClassifier cascade;
        std::error_code ec;
        if (std::filesystem::is_regular_file(settings_.faceCascade, ec) &&
            cascade.load(settings_.faceCascade.string()) && !cascade.empty()) {
            b.cascade = std::move(cascade);
        } else {
            b.cascadeFailed = true;
            if (Log::enabled())
                Log::print("faces unavailable: no face cascade at " + settings_.faceCascade.string());
        }
    }
    if (!b.cascade) return {};
    const cv::Size window = b.cascade->getOriginalWindowSize();
    const cv::Mat small = scaledDown(gray, window.height * smallestFaceRows / gray.rows);
    cv::Mat level;
    cv::equalizeHist(small, level);
    // Past twice its window's size the cascade moves its window one pixel at a time instead of
    // two, four times the places to try, and that cost most of a run. Instead each halving of
    // the picture is searched for one doubling of sizes, all at the first one's density; the
    // hits of all of them are grouped together as the cascade groups its own.
    const cv::Size octaveTop(2 * window.width - 1, 2 * window.height - 1);
    std::vector<cv::Rect> hits, octaveHits;
    std::vector<int> counts;
    while (level.cols >= window.width && level.rows >= window.height) {
        b.cascade->detectMultiScale(level, octaveHits, counts, faceScaleStep, 0, 0, window, octaveTop);
        const double sx = static_cast<double>(small.cols) / level.cols;
        const double sy = static_cast<double>(small.rows) / level.rows;
        for (const cv::Rect& r : octaveHits)
            hits.emplace_back(cvRound(r.x * sx), cvRound(r.y * sy), cvRound(r.width * sx),
                              cvRound(r.height * sy));
        const cv::Size next(level.cols / 2, level.rows / 2);
        if (next.width < window.width || next.height < window.height) break;
        cv::Mat half;
        cv::resize(level, half, next, 0, 0, cv::INTER_AREA);
        level = half;
    }
    cv::groupRectangles(hits, faceNeighbours, faceGroupOverlap);
    return normalized(hits, small.size());
}

void PartDetector::addFaceLandmarks(const cv::Mat& gray, std::span<const Rect> faces,
                                    const std::set<Kind>& parts, Found& found) {
    // The big model is not read before there is a face to put points on.
    if (faces.empty()) return;
    Backends& b = *backends_;
    if (!b.landmarks && !b.landmarksFailed) {
        std::string error;
        b.landmarks = loadLandmarkModel(settings_.landmarkModel, error);
        if (!b.landmarks) {
            b.landmarksFailed = true;
            if (Log::enabled()) Log::print("landmark model unavailable: " + error);
        }
    }
    if (!b.landmarks) return;
    const GrayImage image{&gray};
    const double w = gray.cols, h = gray.rows;
    std::vector<Point> points(68);
    for (const Rect& face : faces) {
        const dlib::rectangle box(std::lround(face.minX() * w), std::lround(face.minY() * h),
                                  std::lround(face.maxX() * w) - 1, std::lround(face.maxY() * h) - 1);
        const dlib::full_object_detection shape = (*b.landmarks)(image, box);
        if (shape.num_parts() != points.size()) continue;
        for (unsigned long i = 0; i < shape.num_parts(); ++i)
            points[i] = {shape.part(i).x() / w, shape.part(i).y() / h};
        addLandmarks(points, face, parts, found);
    }
}

std::vector<Rect> PartDetector::findPeople(const cv::Mat& gray) {
    Backends& b = *backends_;
    if (!b.people) {
        b.people.emplace();
        b.people->setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    }
    const cv::Mat small = scaledDown(gray, static_cast<double>(peopleWorkingHeight) / gray.rows);
    const cv::Size window = b.people->winSize;
    if (small.cols < window.width || small.rows < window.height) return {};
    std::vector<cv::Rect> rects;
    b.people->detectMultiScale(small, rects, 0, cv::Size(8, 8), cv::Size(), 1.05, 2);
    return normalized(rects, small.size());
}

void PartDetector::addLandmarks(std::span<const Point> landmarks, const Rect& face,
                                const std::set<Kind>& parts, Found& found) {
    if (landmarks.size() != 68) return;
    for (const Region& region : landmarkRegions) {
        if (!parts.contains(region.kind)) continue;
        const auto points = landmarks.subspan(region.first, region.last - region.first + 1);
        const auto box = BodyParts::box(points, 0.3);
        if (!box) continue;
        found.parts[region.kind].push_back(*box);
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
    if (body.size() != bodyPointCount || !(aspect > 0) || !std::isfinite(aspect)) return;
    const auto location = [&](Joint j) -> std::optional<Point> {
        if (!located(body[j])) return std::nullopt;
        return body[j].point;
    };
    const auto ls = location(leftShoulder), rs = location(rightShoulder);
    const double scale = ls && rs ? std::hypot(aspect * (ls->x - rs->x), ls->y - rs->y) / aspect : 0.24;

    for (Joint j : joints)
        if (const auto p = location(j)) found.keypoints.push_back(*p);

    if (parts.contains(Kind::body)) {
        for (Joint j : joints)
            if (const auto p = location(j))
                found.parts[Kind::body].push_back(BodyParts::box(*p, scale * 0.25, aspect));
    }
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
            found.parts[Kind::foot].push_back(box.offsetBy(0, 0.3 * box.height()));
        }
    }
    if (parts.contains(Kind::torso)) {
        std::vector<Point> points;
        for (Joint j : torsoJoints)
            if (const auto p = location(j)) points.push_back(*p);
        if (points.size() >= 3) {
            if (const auto box = BodyParts::box(points, 0.12)) found.parts[Kind::torso].push_back(*box);
        }
    }
}

void PartDetector::addMissedFace(std::span<const Keypoint> body, double aspect, Found& found) {
    if (body.size() != bodyPointCount) return;
    std::vector<Point> head;
    for (const Keypoint& k : body.first(headPointCount))
        if (located(k)) head.push_back(k.point);
    const auto face = BodyParts::face(head, aspect);
    if (!face) return;
    if (std::any_of(found.faces.begin(), found.faces.end(),
                    [&](const Rect& f) { return f.intersects(*face); }))
        return;
    found.faces.push_back(*face);
}

void PartDetector::addPeople(std::span<const Rect> people, const std::set<Kind>& parts, Found& found) {
    if (!parts.contains(Kind::body)) return;
    for (const Rect& person : people) found.parts[Kind::body].push_back(person);
}

std::optional<Rect> PartDetector::handBox(std::span<const Keypoint> hand) {
    std::vector<Point> points;
    for (const Keypoint& k : hand)
        if (located(k)) points.push_back(k.point);
    return BodyParts::box(points, 0.15);
}

}  // namespace orvane
