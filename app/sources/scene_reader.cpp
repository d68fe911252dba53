#include "app/sources/scene_reader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "app/sources/sources_config.h"

namespace orvane {

namespace {

constexpr float kOverlap = 0.45f;

struct Candidate {
    int label;
    cv::Rect2d rect;
    float confidence;
};

// Rows of [cx, cy, w, h, (objectness,) 80 class scores] from one output, whichever way round.
void collect(const cv::Mat& output, cv::Size input, bool darknet, std::vector<Candidate>& out) {
    cv::Mat table = lastTwoDimensions(output);
    if (table.empty() || table.type() != CV_32F) return;
    constexpr int labelCount = 80;
    const auto isRow = [](int n) { return n == labelCount + 5 || n == labelCount + 4; };
    if (!isRow(table.cols)) {
        if (!isRow(table.rows)) return;
        table = table.t();
    }
    const bool objectness = table.cols == labelCount + 5;
    const double sx = darknet ? 1.0 : 1.0 / input.width, sy = darknet ? 1.0 : 1.0 / input.height;
    for (int r = 0; r < table.rows; ++r) {
        const float* v = table.ptr<float>(r);
        const float* scores = v + (objectness ? 5 : 4);
        const int best = static_cast<int>(std::max_element(scores, scores + labelCount) - scores);
        // OpenCV's Darknet layers already multiply the class scores by the objectness.
        const float confidence = objectness && !darknet ? v[4] * scores[best] : scores[best];
        if (!(confidence >= ObjectDetector::kMinConfidence)) continue;
        if (!std::isfinite(v[0] + v[1] + v[2] + v[3])) continue;
        const double w = v[2] * sx, h = v[3] * sy;
        out.push_back({best, cv::Rect2d(v[0] * sx - w / 2, v[1] * sy - h / 2, w, h), confidence});
    }
}

}  // namespace

ObjectDetector::ObjectDetector() : ObjectDetector(installedVisionModel) {}

ObjectDetector::ObjectDetector(VisionModelLocator models) : net_(VisionModel::objects, std::move(models)) {}

const std::array<std::string_view, 80>& ObjectDetector::labels() {
    static constexpr std::array<std::string_view, 80> names = {
        "person",        "bicycle",    "car",           "motorbike",     "aeroplane",    "bus",
        "train",         "truck",      "boat",          "traffic light", "fire hydrant", "stop sign",
        "parking meter", "bench",      "bird",          "cat",           "dog",          "horse",
        "sheep",         "cow",        "elephant",      "bear",          "zebra",        "giraffe",
        "backpack",      "umbrella",   "handbag",       "tie",           "suitcase",     "frisbee",
        "skis",          "snowboard",  "sports ball",   "kite",          "baseball bat", "baseball glove",
        "skateboard",    "surfboard",  "tennis racket", "bottle",        "wine glass",   "cup",
        "fork",          "knife",      "spoon",         "bowl",          "banana",       "apple",
        "sandwich",      "orange",     "broccoli",      "carrot",        "hot dog",      "pizza",
        "donut",         "cake",       "chair",         "sofa",          "pottedplant",  "bed",
        "diningtable",   "toilet",     "tvmonitor",     "laptop",        "mouse",        "remote",
        "keyboard",      "cell phone", "microwave",     "oven",          "toaster",      "sink",
        "refrigerator",  "book",       "clock",         "vase",          "scissors",     "teddy bear",
        "hair drier",    "toothbrush",
    };
    return names;
}

std::vector<CCTV::Object> ObjectDetector::decode(const std::vector<cv::Mat>& outputs, cv::Size input,
                                                 bool darknet) {
    if (input.width <= 0 || input.height <= 0) return {};
    std::vector<Candidate> candidates;
    for (const cv::Mat& output : outputs) collect(output, input, darknet, candidates);

    std::map<int, std::vector<std::size_t>> byLabel;
    for (std::size_t i = 0; i < candidates.size(); ++i) byLabel[candidates[i].label].push_back(i);
    std::vector<std::size_t> kept;
    for (const auto& [label, members] : byLabel) {
        std::vector<cv::Rect2d> rects;
        std::vector<float> scores;
        for (std::size_t i : members) {
            rects.push_back(candidates[i].rect);
            scores.push_back(candidates[i].confidence);
        }
        std::vector<int> survivors;
        // Confidences were checked in `collect`; OpenCV would also drop those equal to its bar.
        cv::dnn::NMSBoxes(rects, scores, 0.0f, kOverlap, survivors);
        for (int s : survivors) kept.push_back(members[static_cast<std::size_t>(s)]);
    }
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].confidence > candidates[b].confidence;
    });
    std::vector<CCTV::Object> objects;
    for (std::size_t i : kept) {
        const Candidate& c = candidates[i];
        objects.push_back({std::string(labels()[static_cast<std::size_t>(c.label)]),
                           Rect(c.rect.x, c.rect.y, c.rect.width, c.rect.height), c.confidence});
    }
    return objects;
}

std::vector<CCTV::Object> ObjectDetector::detect(const PixelBuffer& pixels) {
    VisionNet* net = net_.get();
    if (!net) return {};
    const auto outputs = net->run(pixels);
    if (!outputs) return {};
    try {
        return decode(*outputs, net->input(), net->fromDarknet());
    } catch (const std::exception&) {
        return {};
    }
}

double SceneReader::maximumRate(std::optional<double> environment, bool slowNets) {
    if (environment) return *environment;
    return slowNets ? 12 : 30;
}

double SceneReader::maximumRate() {
    return maximumRate(SourcesConfig::current().sceneRate, slowNetsEnabled());
}

std::set<SceneReader::Kind> SceneReader::partsFor(const Wanted& wanted) {
    std::set<Kind> parts;
    if (wanted.face) parts.insert({Kind::eye, Kind::nose, Kind::mouth});
    if (wanted.body) parts.insert({Kind::torso, Kind::arm, Kind::leg, Kind::foot});
    if (wanted.hands) parts.insert(Kind::hand);
    return parts;
}

SceneReader& SceneReader::shared() {
    // Never destroyed: the effect may still offer frames while the process ends.
    static SceneReader* reader = new SceneReader();
    return *reader;
}

SceneReader::SceneReader()
    : SceneReader([detector = std::make_shared<PartDetector>()](
                      const PixelBuffer& pixels, bool faces,
                      const std::set<Kind>& parts) { return detector->detect(pixels, faces, parts); },
                  [] {
                      auto detector = std::make_shared<ObjectDetector>();
                      return Objects{
                          [detector](const PixelBuffer& pixels) { return detector->detect(pixels); },
                          [detector] { detector->unload(); }};
                  }(),
                  [] { return SceneReader::maximumRate(); }) {}

SceneReader::SceneReader(DetectParts parts, Objects objects, LatestFrameWorker::Rate rate, const Clock& clock)
    : clock_(clock), rate_(std::move(rate)), parts_(std::move(parts)), objects_(std::move(objects)) {}

SceneReader::~SceneReader() = default;

LatestFrameWorker& SceneReader::worker() {
    std::call_once(workerMade_, [this] {
        worker_ = std::make_unique<LatestFrameWorker>(
            "orvane.scene", rate_, [this](const Frame& frame, double) { work(frame); }, clock_);
    });
    return *worker_;
}

void SceneReader::setWanted(const Wanted& wanted) {
    std::lock_guard lock(mutex_);
    wanted_ = wanted;
}

SceneReader::Wanted SceneReader::wanted() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void SceneReader::submit(Frame frame) {
    if (frame) worker().submit(std::move(frame));
}

SceneReader::Scene SceneReader::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

SceneReader::Counters SceneReader::takeCounters() {
    std::lock_guard lock(mutex_);
    return std::exchange(counters_, Counters{});
}

void SceneReader::unload() {
    worker().perform([this] {
        if (objects_.unload) objects_.unload();
    });
}

void SceneReader::work(const Frame& frame) {
    if (!frame) return;
    const double t0 = clock_.mediaTime();
    const Wanted want = wanted();
    const std::set<Kind> parts = partsFor(want);
    PartDetector::Found found;
    if (parts_) found = parts_(*frame.pixelBuffer, want.face, parts);
    std::vector<CCTV::Object> objects;
    if (want.objects && objects_.detect) objects = objects_.detect(*frame.pixelBuffer);
    std::vector<CCTV::Thing> things = CCTV::describe(found.faces, found.parts, objects);
    const double t1 = clock_.mediaTime();

    std::lock_guard lock(mutex_);
    latest_ = Scene{latest_.version + 1, std::move(things), std::move(found.keypoints)};
    counters_.scenes += 1;
    counters_.seconds += t1 - t0;
}

}  // namespace orvane
