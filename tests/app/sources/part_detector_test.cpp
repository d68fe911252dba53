#include "app/sources/part_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>
#include <opencv2/core/utility.hpp>

#include "tests/app/sources/painted_face.h"
#include "tests/support/app_process.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using Kind = WindowLifecycle::Kind;
using Found = PartDetector::Found;

void expectRect(const Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.minX(), x, 1e-9);
    EXPECT_NEAR(r.minY(), y, 1e-9);
    EXPECT_NEAR(r.width(), w, 1e-9);
    EXPECT_NEAR(r.height(), h, 1e-9);
}

// The box of [x0, x1] × [y0, y1] grown by `m` of its size on every side.
Rect grown(double x0, double y0, double x1, double y1, double m) {
    const double w = x1 - x0, h = y1 - y0;
    return Rect(x0 - m * w, y0 - m * h, w * (1 + 2 * m), h * (1 + 2 * m));
}

void expectSame(const Rect& a, const Rect& b) { expectRect(a, b.minX(), b.minY(), b.width(), b.height()); }

std::set<Kind> kindsOf(const Found& found) {
    std::set<Kind> kinds;
    for (const auto& [kind, boxes] : found.parts) kinds.insert(kind);
    return kinds;
}

// 68 points of a face in dlib's order, each region with a known extent.
std::vector<Point> landmarks() {
    std::vector<Point> p(68);
    for (int i = 0; i <= 16; ++i)  // jaw, image left to right
        p[i] = {0.30 + 0.025 * i, 0.45 + 0.15 * std::sin(M_PI * i / 16)};
    for (int i = 0; i < 5; ++i) {
        p[17 + i] = {0.34 + 0.025 * i, i % 2 ? 0.36 : 0.38};  // brow [0.34, 0.44] × [0.36, 0.38]
        p[22 + i] = {0.56 + 0.025 * i, i % 2 ? 0.36 : 0.38};  // brow [0.56, 0.66] × [0.36, 0.38]
    }
    for (int i = 0; i < 4; ++i) p[27 + i] = {0.50, 0.42 + 0.02 * i};   // bridge
    for (int i = 0; i < 5; ++i) p[31 + i] = {0.47 + 0.015 * i, 0.52};  // nose [0.47, 0.53] × [0.42, 0.52]
    const std::array<Point, 6> eye = {
        {{0.36, 0.42}, {0.38, 0.41}, {0.40, 0.41}, {0.42, 0.42}, {0.40, 0.43}, {0.38, 0.43}}};
    for (int i = 0; i < 6; ++i) {
        p[36 + i] = eye[i];                       // eye [0.36, 0.42] × [0.41, 0.43]
        p[42 + i] = {eye[i].x + 0.22, eye[i].y};  // eye [0.58, 0.64] × [0.41, 0.43]
    }
    for (int i = 0; i < 12; ++i)  // outer lips [0.44, 0.56] × [0.58, 0.62]
        p[48 + i] = {0.50 - 0.06 * std::cos(M_PI * i / 6), 0.60 + 0.02 * std::sin(M_PI * i / 6)};
    for (int i = 0; i < 8; ++i) p[60 + i] = {0.47 + 0.008 * i, 0.60};
    return p;
}

TEST(PartDetectorLandmarks, MapDlibRegionsOntoPartKinds) {
    const auto points = landmarks();
    const Rect face(0.28, 0.30, 0.44, 0.40);
    Found found;
    PartDetector::addLandmarks(points, face, {Kind::eye, Kind::brow, Kind::mouth, Kind::nose, Kind::ear},
                               found);

    ASSERT_EQ(found.parts[Kind::eye].size(), 2u);
    expectSame(found.parts[Kind::eye][0], grown(0.36, 0.41, 0.42, 0.43, 0.3));
    expectSame(found.parts[Kind::eye][1], grown(0.58, 0.41, 0.64, 0.43, 0.3));
    ASSERT_EQ(found.parts[Kind::brow].size(), 2u);
    expectSame(found.parts[Kind::brow][0], grown(0.34, 0.36, 0.44, 0.38, 0.3));
    ASSERT_EQ(found.parts[Kind::mouth].size(), 1u);
    expectRect(found.parts[Kind::mouth][0], 0.44 - 0.036, 0.58 - 0.012, 0.12 * 1.6, 0.04 * 1.6);
    ASSERT_EQ(found.parts[Kind::nose].size(), 1u);
    expectRect(found.parts[Kind::nose][0], 0.47 - 0.018, 0.42 - 0.03, 0.06 * 1.6, 0.10 * 1.6);

    // Ears beside the first and last jaw points, outside the face's middle.
    ASSERT_EQ(found.parts[Kind::ear].size(), 2u);
    EXPECT_NEAR(found.parts[Kind::ear][0].midX(), 0.30 - 0.1 * 0.44, 1e-9);
    EXPECT_NEAR(found.parts[Kind::ear][1].midX(), 0.70 + 0.1 * 0.44, 1e-9);
    EXPECT_NEAR(found.parts[Kind::ear][0].width(), 0.22 * 0.44, 1e-9);

    // Centres of the eyes, the mouth and the nose; brows give none.
    ASSERT_EQ(found.keypoints.size(), 4u);
    EXPECT_EQ(found.keypoints[0], found.parts[Kind::eye][0].center());
    EXPECT_EQ(found.keypoints[1], found.parts[Kind::eye][1].center());
    EXPECT_EQ(found.keypoints[2], found.parts[Kind::mouth][0].center());
    EXPECT_EQ(found.keypoints[3], found.parts[Kind::nose][0].center());
    EXPECT_TRUE(found.faces.empty());
}

TEST(PartDetectorLandmarks, OnlyTheAskedKindsAndOnlyFullShapes) {
    const auto points = landmarks();
    const Rect face(0.28, 0.30, 0.44, 0.40);
    Found brows;
    PartDetector::addLandmarks(points, face, {Kind::brow}, brows);
    EXPECT_EQ(kindsOf(brows), std::set<Kind>{Kind::brow});
    EXPECT_TRUE(brows.keypoints.empty());

    Found cut;
    PartDetector::addLandmarks(std::span(points).first(67), face, {Kind::eye, Kind::ear}, cut);
    EXPECT_EQ(cut, Found{});
}

// 17 COCO points, all located, shoulders 0.2 of the picture's width apart.
std::vector<Keypoint> standingBody() {
    std::vector<Keypoint> b(17, Keypoint{{0.5, 0.2}, 0.9f});
    b[1].point = {0.48, 0.18}, b[2].point = {0.52, 0.18}, b[3].point = {0.45, 0.19},
    b[4].point = {0.55, 0.19};
    b[5].point = {0.40, 0.30}, b[6].point = {0.60, 0.30};    // shoulders
    b[7].point = {0.38, 0.45}, b[8].point = {0.62, 0.45};    // elbows
    b[9].point = {0.37, 0.58}, b[10].point = {0.63, 0.58};   // wrists
    b[11].point = {0.45, 0.60}, b[12].point = {0.55, 0.60};  // hips
    b[13].point = {0.45, 0.75}, b[14].point = {0.55, 0.75};  // knees
    b[15].point = {0.45, 0.90}, b[16].point = {0.55, 0.90};  // ankles
    return b;
}

constexpr double kAspect = 16.0 / 9.0;
const std::set<Kind> kBodyKinds = {Kind::body, Kind::arm, Kind::leg, Kind::foot, Kind::torso};

TEST(PartDetectorBody, JointsBecomeLimbBoxesScaledByTheShoulders) {
    const auto body = standingBody();
    Found found;
    PartDetector::addBody(body, kBodyKinds, kAspect, found);
    const double scale = 0.2;

    ASSERT_EQ(found.keypoints.size(), 12u);
    EXPECT_EQ(found.keypoints.front(), (Point{0.40, 0.30}));
    EXPECT_EQ(found.keypoints.back(), (Point{0.55, 0.90}));

    ASSERT_EQ(found.parts[Kind::body].size(), 12u);
    expectRect(found.parts[Kind::body][0], 0.40 - scale * 0.125, 0.30 - scale * 0.125 * kAspect, scale * 0.25,
               scale * 0.25 * kAspect);
    ASSERT_EQ(found.parts[Kind::arm].size(), 4u);
    const double arm = scale * 0.32;
    expectRect(found.parts[Kind::arm][0], 0.38 - arm / 2, 0.30 - arm * kAspect / 2, 0.02 + arm,
               0.15 + arm * kAspect);
    ASSERT_EQ(found.parts[Kind::leg].size(), 4u);
    EXPECT_NEAR(found.parts[Kind::leg][0].width(), scale * 0.42, 1e-9);
    ASSERT_EQ(found.parts[Kind::foot].size(), 2u);
    const double foot = scale * 0.4 * kAspect;
    expectRect(found.parts[Kind::foot][0], 0.45 - scale * 0.2, 0.90 - foot / 2 + 0.3 * foot, scale * 0.4,
               foot);
    ASSERT_EQ(found.parts[Kind::torso].size(), 1u);
    expectSame(found.parts[Kind::torso][0], grown(0.40, 0.30, 0.60, 0.60, 0.12));
    EXPECT_TRUE(found.faces.empty());
}

TEST(PartDetectorBody, UnlocatedPointsAndUnaskedKinds) {
    // One shoulder only (0.3 is not above the bar): the default scale 0.24.
    auto body = standingBody();
    body[6].confidence = 0.3f;
    Found oneShoulder;
    PartDetector::addBody(body, {Kind::body, Kind::torso}, kAspect, oneShoulder);
    ASSERT_EQ(oneShoulder.parts[Kind::body].size(), 11u);
    EXPECT_NEAR(oneShoulder.parts[Kind::body][0].width(), 0.24 * 0.25, 1e-9);
    EXPECT_EQ(oneShoulder.parts[Kind::torso].size(), 1u);  // three of four torso points

    body[11].confidence = 0.1f;
    Found twoOfFour;
    PartDetector::addBody(body, {Kind::torso}, kAspect, twoOfFour);
    EXPECT_TRUE(twoOfFour.parts.empty());
    EXPECT_EQ(twoOfFour.keypoints.size(), 10u);  // joints are listed whatever is asked

    Found arms;
    PartDetector::addBody(standingBody(), {Kind::arm}, kAspect, arms);
    EXPECT_EQ(kindsOf(arms), std::set<Kind>{Kind::arm});

    Found wrongCount;
    const auto full = standingBody();
    PartDetector::addBody(std::span(full).first(16), kBodyKinds, kAspect, wrongCount);
    EXPECT_EQ(wrongCount, Found{});
}

TEST(PartDetectorBody, MissedFaceOnlyWhereNoFaceIsYet) {
    const auto body = standingBody();
    Found none;
    PartDetector::addMissedFace(body, kAspect, none);
    ASSERT_EQ(none.faces.size(), 1u);
    EXPECT_TRUE(none.faces[0].contains(Point{0.5, 0.19}));

    Found overlapping;
    overlapping.faces = {Rect(0.47, 0.15, 0.06, 0.08)};
    PartDetector::addMissedFace(body, kAspect, overlapping);
    EXPECT_EQ(overlapping.faces.size(), 1u);

    Found elsewhere;
    elsewhere.faces = {Rect(0.05, 0.05, 0.1, 0.1)};
    PartDetector::addMissedFace(body, kAspect, elsewhere);
    EXPECT_EQ(elsewhere.faces.size(), 2u);

    auto hidden = body;
    for (int i = 1; i < 5; ++i) hidden[i].confidence = 0.2f;  // the nose alone
    Found noFace;
    PartDetector::addMissedFace(hidden, kAspect, noFace);
    EXPECT_TRUE(noFace.faces.empty());
}

TEST(PartDetectorPeopleAndHands, PeopleAreBodyBoxesAndHandsTheirLocatedPoints) {
    const std::vector<Rect> people = {Rect(0.1, 0.1, 0.3, 0.8)};
    Found asked;
    PartDetector::addPeople(people, {Kind::body}, asked);
    EXPECT_EQ(asked.parts, (std::map<Kind, std::vector<Rect>>{{Kind::body, people}}));
    Found notAsked;
    PartDetector::addPeople(people, {Kind::arm, Kind::torso}, notAsked);
    EXPECT_EQ(notAsked, Found{});

    const std::vector<Keypoint> hand = {{{0.2, 0.2}, 0.9f}, {{0.3, 0.4}, 0.8f}, {{0.9, 0.9}, 0.2f}};
    ASSERT_TRUE(PartDetector::handBox(hand));
    expectSame(*PartDetector::handBox(hand), grown(0.2, 0.2, 0.3, 0.4, 0.15));
    EXPECT_EQ(PartDetector::handBox(std::span(hand).first(1)), std::nullopt);
}

PixelBufferRef syntheticPicture(int width, int height) {
    auto pixels = PixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels->row(y) + 4 * x;
            const bool block = (x / 40 + y / 30) % 3 == 0;
            p[0] = static_cast<std::uint8_t>(block ? 30 : x * 255 / width);
            p[1] = static_cast<std::uint8_t>(block ? 200 : y * 255 / height);
            p[2] = 90;
            p[3] = 255;
        }
    return pixels;
}

TEST(PartDetector, RunsOnlyWhatTheAskedKindsNeed) {
    std::map<VisionModel, int> asked;
    PartDetector::Settings settings = PartDetector::defaultSettings();
    settings.models = [&](VisionModel model) -> std::optional<VisionModelFiles> {
        ++asked[model];
        return std::nullopt;
    };
    settings.landmarkModel = "/nonexistent/landmarks.dat";
    PartDetector detector(settings);
    const auto picture = syntheticPicture(480, 270);

    EXPECT_EQ(detector.detect(*picture, false, {}), Found{});
    EXPECT_TRUE(asked.empty());

    // No face here, no models installed: the cascade finds nothing, hands get their empty
    // entry and arms nothing.
    const Found found = detector.detect(*picture, true, {Kind::eye, Kind::ear, Kind::arm, Kind::hand});
    EXPECT_TRUE(found.faces.empty());
    EXPECT_EQ(found.parts, (std::map<Kind, std::vector<Rect>>{{Kind::hand, {}}}));
    EXPECT_TRUE(found.keypoints.empty());
    EXPECT_EQ(asked, (std::map<VisionModel, int>{{VisionModel::pose, 1}, {VisionModel::hands, 1}}));

    // Without a pose model, bodies come from the people detector: nobody stands in this picture.
    const Found bodies = detector.detect(*picture, false, {Kind::body});
    EXPECT_TRUE(bodies.parts.empty());
}

PartDetector::Settings withoutModels() {
    PartDetector::Settings settings = PartDetector::defaultSettings();
    settings.models = [](VisionModel) { return std::optional<VisionModelFiles>(); };
    return settings;
}

// The finder gets half frames: of 1080p and 720p cameras, of a portrait video and of a small
// camera. The smallest wanted face is a twelfth of the picture's height; the cascade's box
// round a painted face is about 1.4 times the face's width, so a face a fifteenth of the
// height wide sits just above that limit. In the small picture the cascade's own window, 24
// pixels, is the limit. Larger faces are looked for in halved copies, one doubling of size
// per copy: faces whose box comes out near twice and four times the smallest sit at the seams.
TEST(PartDetectorFaces, FindsFacesFromTheSmallestWantedSizeUp) {
    struct Case {
        int width, height;
        double faceWidth;
    };
    const Case cases[] = {
        {960, 540, 540 / 15.0}, {640, 360, 360 / 15.0}, {540, 960, 960 / 15.0}, {320, 240, 20},
        {960, 540, 540 / 8.5},  {640, 360, 360 / 8.5},  {960, 540, 540 / 4.2},  {640, 360, 360 / 2.2},
        {960, 540, 540 / 4.0},  {640, 360, 360 / 4.0},  {540, 960, 960 / 4.0},  {320, 240, 60},
    };
    PartDetector detector(withoutModels());
    for (const Case& c : cases) {
        for (const Point& at : {Point{0.3, 0.35}, Point{0.62, 0.55}}) {
            SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " face " << c.faceWidth
                                              << " at " << at.x << "," << at.y);
            const auto picture = testing::texturedPicture(c.width, c.height);
            testing::paintFace(*picture, at.x * c.width, at.y * c.height, c.faceWidth);
            const Found found = detector.detect(*picture, true, {});
            ASSERT_EQ(found.faces.size(), 1u);
            const Rect& face = found.faces[0];
            EXPECT_TRUE(face.contains(at));
            EXPECT_GT(face.height() * c.height, c.faceWidth);
            EXPECT_LT(face.height() * c.height, 2 * c.faceWidth);
        }
    }
    // No face, nothing found.
    EXPECT_TRUE(detector.detect(*testing::texturedPicture(960, 540), true, {}).faces.empty());
}

// A picture of `width` × `height` with faces of the given width at the given places.
PixelBufferRef withFaces(int width, int height, std::initializer_list<Point> at, double faceWidth) {
    auto picture = testing::texturedPicture(width, height);
    for (const Point& p : at) testing::paintFace(*picture, p.x * width, p.y * height, faceWidth);
    return picture;
}

// Faces found, each given by the place of the test face it covers; -1 for any other box.
std::vector<int> facesAt(const Found& found, std::initializer_list<Point> places) {
    std::vector<int> which;
    for (const Rect& face : found.faces) {
        int index = -1;
        for (int i = 0; i < static_cast<int>(places.size()); ++i)
            if (face.contains(places.begin()[i])) index = i;
        which.push_back(index);
    }
    std::sort(which.begin(), which.end());
    return which;
}

// A detector searches again only where the picture changed: faces stay found on a still
// picture, follow a move, appear and go with what the picture shows.
TEST(PartDetectorFaces, FollowsTheFacesOfAChangingPicture) {
    const Point left{0.3, 0.35}, right{0.65, 0.55}, corner{0.12, 0.75};
    const double size = 540 / 8.0;
    struct Step {
        const char* what;
        std::initializer_list<Point> faces;
        int runs;
        std::vector<int> expected;  // indexes into {left, right, corner}
    };
    const Step steps[] = {
        {"one face", {left}, 1, {0}},
        {"the same picture, a round of stripes and more", {left}, 40, {0}},
        {"the face moved", {right}, 1, {1}},
        {"a second face came", {right, corner}, 1, {1, 2}},
        {"still", {right, corner}, 12, {1, 2}},
        {"one went", {corner}, 1, {2}},
        {"nobody", {}, 1, {}},
    };
    PartDetector detector(withoutModels());
    for (const Step& step : steps) {
        const auto picture = withFaces(960, 540, step.faces, size);
        for (int run = 0; run < step.runs; ++run) {
            SCOPED_TRACE(::testing::Message() << step.what << ", run " << run);
            EXPECT_EQ(facesAt(detector.detect(*picture, true, {}), {left, right, corner}), step.expected);
        }
    }
}

// Changes too small to count, run after run, still add up to a face that is found: a part of
// the picture is compared with how it looked when last searched, not with the picture before.
TEST(PartDetectorFaces, FindsAFaceThatFadesInTooSlowlyToCountAsAChange) {
    const auto empty = testing::texturedPicture(960, 540);
    const auto face = withFaces(960, 540, {{0.4, 0.4}}, 540 / 6.0);
    const auto blend = [&](double alpha) {
        auto out = PixelBuffer::create(960, 540);
        for (int y = 0; y < 540; ++y)
            for (int x = 0; x < 4 * 960; ++x)
                out->row(y)[x] = static_cast<std::uint8_t>(
                    std::lround((1 - alpha) * empty->row(y)[x] + alpha * face->row(y)[x]));
        return out;
    };
    PartDetector detector(withoutModels());
    ASSERT_TRUE(detector.detect(*empty, true, {}).faces.empty());
    for (int step = 1; step <= 20; ++step) detector.detect(*blend(step / 20.0), true, {});
    std::vector<Rect> faces;
    for (int run = 0; run < 16; ++run) faces = detector.detect(*face, true, {}).faces;
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_TRUE(faces[0].contains(Point{0.4, 0.4}));
}

// A 68-point model without trees: it puts `landmarks()` into every face box it is given.
void writeStillLandmarkModel(const std::filesystem::path& file) {
    dlib::matrix<float, 0, 1> shape(136);
    const std::vector<Point> points = landmarks();
    for (long i = 0; i < 68; ++i) {
        shape(2 * i) = static_cast<float>(points[static_cast<std::size_t>(i)].x);
        shape(2 * i + 1) = static_cast<float>(points[static_cast<std::size_t>(i)].y);
    }
    dlib::serialize(file.string()) << dlib::shape_predictor(shape, {}, {});
}

// The landmark model is read when its kinds are first asked for, with no face yet in sight,
// so its memory comes with the start of what wants it rather than with the first face. It is
// read beside the detections: faces found meanwhile come without their parts, then with them.
TEST(PartDetectorLandmarks, TheModelIsReadWhenItsKindsAreFirstAskedFor) {
    const testing::ScratchFolder scratch;
    PartDetector::Settings settings = withoutModels();
    settings.landmarkModel = scratch.dir / "landmarks.dat";
    writeStillLandmarkModel(settings.landmarkModel);
    PartDetector detector(settings);

    const auto empty = testing::texturedPicture(960, 540);
    EXPECT_EQ(detector.detect(*empty, true, {}), Found{});
    EXPECT_EQ(detector.detect(*empty, true, {Kind::eye, Kind::mouth}), Found{});
    // The small model is read in a moment: gone from the disk after that, it still puts points
    // on the face that comes.
    std::this_thread::sleep_for(std::chrono::duration<double>(2 * testing::kWaitScale));
    std::filesystem::remove(settings.landmarkModel);
    const Point at{0.4, 0.4};
    const auto face = withFaces(960, 540, {at}, 540 / 6.0);
    Found found;
    ASSERT_TRUE(testing::eventually(
        [&] {
            found = detector.detect(*face, true, {Kind::eye, Kind::mouth});
            return !found.parts.empty();
        },
        std::chrono::seconds(30)));
    ASSERT_EQ(found.faces.size(), 1u);
    EXPECT_EQ(kindsOf(found), (std::set<Kind>{Kind::eye, Kind::mouth}));
    EXPECT_EQ(found.parts.at(Kind::eye).size(), 2u);
    for (const Rect& eye : found.parts.at(Kind::eye)) EXPECT_TRUE(found.faces[0].contains(eye));
}

TEST(PartDetector, BoundsOpenCVsThreadsWhenItOpensTheVisionModule) {
    PartDetector detector(withoutModels());
    detector.detect(*syntheticPicture(64, 48), true, {});
    EXPECT_EQ(cv::getNumThreads(), kVisionThreads);
}

TEST(PartDetector, AMissingCascadeGivesNoFacesAndNoFailure) {
    PartDetector::Settings settings = PartDetector::defaultSettings();
    settings.faceCascade = "/nonexistent/cascade.xml";
    settings.models = [](VisionModel) { return std::optional<VisionModelFiles>(); };
    PartDetector detector(settings);
    const auto picture = syntheticPicture(64, 48);
    EXPECT_EQ(detector.detect(*picture, true, {Kind::eye}), Found{});
    EXPECT_EQ(detector.detect(*picture, true, {Kind::eye}), Found{});
}

}  // namespace
}  // namespace orvane
