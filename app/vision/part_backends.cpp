#include "app/vision/part_backends.h"

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/vision/vision_net.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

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

// The smallest face worth a window is a twelfth of the picture's height. The cascade looks at
// a copy scaled so that such a face just fills its window: every extra pixel of the copy is
// paid for at every scale, and a smaller copy would lose that face.
constexpr double smallestFaceRows = 12;
// Steps between the cascade's scales, and the overlapping hits a face needs to count.
constexpr double faceScaleStep = 1.1;
constexpr int faceNeighbours = 3;
// How far hits may differ and still count for one face; the cascade's own value.
constexpr double faceGroupOverlap = 0.2;
// A face search of the whole picture costs most of a run, and from one run to the next most of
// a picture stays as it was. The cascade gives the same hits on the same pixels, so hits are
// kept where the working copy is as it was when they were found, and looked for again only
// where it changed since. A pixel changed when it moved by more than `changedLevel` (sensor
// noise stays below it); a cell of `changeCell` pixels changed when at least `changedPixels`
// of its pixels did.
constexpr int changedLevel = 24;
constexpr int changeCell = 8;
constexpr int changedPixels = 2;
// The cascade sees the picture with its contrast evened out as a whole, which a change in one
// place shifts everywhere a little; so every `refreshEvery` runs one of `refreshStripes`
// upright stripes is searched afresh whatever changed, the whole picture in turn.
constexpr int refreshEvery = 2;
constexpr int refreshStripes = 16;
// Past this many changed areas, or this share of the picture, the whole picture is searched.
constexpr int maxChangedAreas = 32;
constexpr double wholeSearchShare = 0.6;
// HOG works on a smaller copy; people stay large enough in it.
constexpr int peopleWorkingHeight = 360;

// The big landmark model is read once and shared by every detector that holds it. A reading
// may still run while the process ends, so what it locks is never torn down.
std::shared_ptr<const dlib::shape_predictor> loadLandmarkModel(const std::filesystem::path& file,
                                                               std::string& error) {
    static std::mutex& mutex = *new std::mutex;
    using Model = std::weak_ptr<const dlib::shape_predictor>;
    static Model& cache = *new Model;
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

// Reading the landmark model takes a second or more: it is read on a thread of its own, and
// the detections meanwhile give faces without their parts instead of waiting for it.
struct LandmarkLoad {
    std::mutex mutex;
    bool done = false;
    std::shared_ptr<const dlib::shape_predictor> model;
    std::string error;

    static std::shared_ptr<LandmarkLoad> start(const std::filesystem::path& file) {
        auto load = std::make_shared<LandmarkLoad>();
        // Detached: a detector that goes, or a quit, does not wait for the reading.
        std::thread([load, file] {
            std::string error;
            auto model = loadLandmarkModel(file, error);
            std::lock_guard lock(load->mutex);
            load->model = std::move(model);
            load->error = std::move(error);
            load->done = true;
        }).detach();
        return load;
    }
};

std::vector<Rect> normalized(const std::vector<cv::Rect>& rects, cv::Size size) {
    std::vector<Rect> out;
    out.reserve(rects.size());
    const double sx = 1.0 / size.width, sy = 1.0 / size.height;
    for (const cv::Rect& r : rects) out.emplace_back(r.x * sx, r.y * sy, r.width * sx, r.height * sy);
    return out;
}

cv::Mat scaledDown(const cv::Mat& gray, double scale, int interpolation = cv::INTER_AREA) {
    if (scale >= 1) return gray;
    cv::Mat small;
    const cv::Size size(std::max(1, static_cast<int>(std::lround(gray.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(gray.rows * scale))));
    cv::resize(gray, small, size, 0, 0, interpolation);
    return small;
}

// The cascade's hits from earlier runs, and the working copy as they saw it: each area as it
// was when last searched.
struct FaceSearch {
    cv::Mat seen;
    // Per octave (halving of the working copy), in that octave's pixels.
    std::vector<std::vector<cv::Rect>> hits;
    int run = 0;
};

// The areas of `now` that differ from `before`, in `now`'s pixels; the whole picture when
// there is nothing to compare with.
std::vector<cv::Rect> changedAreas(const cv::Mat& now, const cv::Mat& before) {
    const cv::Rect whole(0, 0, now.cols, now.rows);
    if (before.size() != now.size()) return {whole};
    cv::Mat changed;
    cv::absdiff(now, before, changed);
    cv::threshold(changed, changed, changedLevel, 255, cv::THRESH_BINARY);
    const cv::Size cells((now.cols + changeCell - 1) / changeCell, (now.rows + changeCell - 1) / changeCell);
    cv::Mat share;
    cv::resize(changed, share, cells, 0, 0, cv::INTER_AREA);
    const cv::Mat mask = share >= changedPixels * 255 / (changeCell * changeCell);
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    if (count - 1 > maxChangedAreas) return {whole};
    std::vector<cv::Rect> areas;
    for (int i = 1; i < count; ++i) {
        const cv::Rect cellBox(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                               stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        areas.push_back(cv::Rect(cellBox.x * changeCell, cellBox.y * changeCell, cellBox.width * changeCell,
                                 cellBox.height * changeCell) &
                        whole);
    }
    return areas;
}

// `r` in the pixels of a picture `sx` times as wide and `sy` times as tall, grown outward to
// whole pixels.
cv::Rect scaledOut(const cv::Rect& r, double sx, double sy) {
    const int x0 = static_cast<int>(std::floor(r.x * sx)), y0 = static_cast<int>(std::floor(r.y * sy));
    const int x1 = static_cast<int>(std::ceil(r.br().x * sx)),
              y1 = static_cast<int>(std::ceil(r.br().y * sy));
    return {x0, y0, x1 - x0, y1 - y0};
}

// Merges overlapping pairs until none overlap.
void mergeOverlapping(std::vector<cv::Rect>& rects) {
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < rects.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                if ((rects[i] & rects[j]).empty()) continue;
                rects[i] |= rects[j];
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                merged = true;
                break;
            }
    }
}

bool startsIn(const cv::Rect& hit, const std::vector<cv::Rect>& areas) {
    return std::any_of(areas.begin(), areas.end(), [&](const cv::Rect& a) { return a.contains(hit.tl()); });
}

// The faces in `small`, a working copy in which the smallest wanted face fills the cascade's
// window, searched where it differs from what the earlier searches saw.
std::vector<Rect> searchFaces(cv::CascadeClassifier& cascade, const cv::Mat& small, FaceSearch& search) {
    const cv::Size window = cascade.getOriginalWindowSize();
    const std::vector<cv::Rect> changed = changedAreas(small, search.seen);
    // Every changed area is searched below.
    if (search.seen.empty()) search.seen = small.clone();
    for (const cv::Rect& area : changed) small(area).copyTo(search.seen(area));
    const std::optional<int> stripe =
        search.run % refreshEvery == 0 ? std::optional(search.run / refreshEvery) : std::nullopt;
    search.run = (search.run + 1) % (refreshEvery * refreshStripes);

    cv::Mat level;
    cv::equalizeHist(small, level);
    // Past twice its window's size the cascade moves its window one pixel at a time instead of
    // two, four times the places to try, and that cost most of a run. Instead each halving of
    // the picture is searched for one doubling of sizes, all at the first one's density; the
    // hits of all of them are grouped together as the cascade groups its own.
    const cv::Size octaveTop(2 * window.width - 1, 2 * window.height - 1);
    std::vector<cv::Rect> hits, found;
    std::vector<int> counts;
    for (std::size_t octave = 0; level.cols >= window.width && level.rows >= window.height; ++octave) {
        if (search.hits.size() <= octave) search.hits.emplace_back();
        std::vector<cv::Rect>& kept = search.hits[octave];
        const double sx = static_cast<double>(small.cols) / level.cols;
        const double sy = static_cast<double>(small.rows) / level.rows;
        const cv::Rect whole(0, 0, level.cols, level.rows);

        // Where a window must start to be looked at again: where it would cover a change, and
        // this run's stripe if it has one.
        std::vector<cv::Rect> starts;
        for (const cv::Rect& area : changed) {
            const cv::Rect r = scaledOut(area, 1 / sx, 1 / sy);
            starts.push_back(cv::Rect(r.x - (octaveTop.width - 1), r.y - (octaveTop.height - 1),
                                      r.width + octaveTop.width - 1, r.height + octaveTop.height - 1) &
                             whole);
        }
        if (stripe) {
            const int x0 = level.cols * *stripe / refreshStripes;
            const int x1 = level.cols * (*stripe + 1) / refreshStripes;
            if (x1 > x0) starts.emplace_back(x0, 0, x1 - x0, level.rows);
        }
        mergeOverlapping(starts);
        double searched = 0;
        for (const cv::Rect& r : starts) searched += r.area();
        if (searched > wholeSearchShare * whole.area()) starts = {whole};

        std::erase_if(kept, [&](const cv::Rect& hit) { return startsIn(hit, starts); });
        for (const cv::Rect& start : starts) {
            // Room for the largest window of this octave from every start.
            const cv::Rect crop = cv::Rect(start.x, start.y, start.width + octaveTop.width - 1,
                                           start.height + octaveTop.height - 1) &
                                  whole;
            if (crop.width < window.width || crop.height < window.height) continue;
            cascade.detectMultiScale(level(crop), found, counts, faceScaleStep, 0, 0, window, octaveTop);
            for (cv::Rect hit : found) {
                hit += crop.tl();
                if (start.contains(hit.tl())) kept.push_back(hit);
            }
        }
        for (const cv::Rect& r : kept)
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

// The cascade, the landmark model and the people detector of one part detector, each loaded on
// first need on the caller's queue but for the landmark model, which is read on a thread of
// its own.
class CvPartBackends final : public PartBackends {
public:
    CvPartBackends(std::filesystem::path faceCascade, std::filesystem::path landmarkModel)
        : faceCascade_(std::move(faceCascade)), landmarkModel_(std::move(landmarkModel)) {}

    void read(const PixelBuffer& pixels, bool gray) override {
        gray_ = cv::Mat();
        if (gray) cv::cvtColor(matView(pixels), gray_, cv::COLOR_BGRA2GRAY);
    }

    std::vector<Rect> faces() override {
        if (!cascade_ && !cascadeFailed_) {
            cv::CascadeClassifier cascade;
            std::error_code ec;
            if (std::filesystem::is_regular_file(faceCascade_, ec) && cascade.load(faceCascade_.string()) &&
                !cascade.empty()) {
                cascade_ = std::move(cascade);
            } else {
                cascadeFailed_ = true;
                if (Log::enabled()) Log::print("faces unavailable: no face cascade at " + faceCascade_.string());
            }
        }
        if (!cascade_) return {};
        const cv::Size window = cascade_->getOriginalWindowSize();
        // Linear as the cascade scales its own copies: averaging areas at an uneven ratio took a
        // tenth of a run.
        const cv::Mat small =
            scaledDown(gray_, window.height * smallestFaceRows / gray_.rows, cv::INTER_LINEAR);
        FaceSearch& search = faceSearch_;
        if (search.seen.size() != small.size()) search = {};
        try {
            return searchFaces(*cascade_, small, search);
        } catch (...) {
            // Half a search would keep hits of a picture that is gone.
            search = {};
            throw;
        }
    }

    std::vector<Landmarks> landmarks(std::span<const Rect> faces) override {
        // Without the cascade no face comes to put points on.
        if (!cascade_) return {};
        // The big model (some 75 MB once read) is read when its kinds are first asked for, not at
        // the first face: the memory then comes with the start of what wants it, instead of at
        // whatever later moment a face, true or false, first shows. Faces found before it is read
        // come without their parts.
        if (!landmarks_ && !landmarksFailed_) {
            if (!landmarkLoad_) landmarkLoad_ = LandmarkLoad::start(landmarkModel_);
            std::lock_guard lock(landmarkLoad_->mutex);
            if (!landmarkLoad_->done) return {};
            landmarks_ = landmarkLoad_->model;
            if (!landmarks_) {
                landmarksFailed_ = true;
                if (Log::enabled()) Log::print("landmark model unavailable: " + landmarkLoad_->error);
            }
        }
        landmarkLoad_.reset();
        if (!landmarks_ || faces.empty()) return {};
        const GrayImage image{&gray_};
        const double w = gray_.cols, h = gray_.rows;
        std::vector<Landmarks> found;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const Rect& face = faces[f];
            const dlib::rectangle box(std::lround(face.minX() * w), std::lround(face.minY() * h),
                                      std::lround(face.maxX() * w) - 1, std::lround(face.maxY() * h) - 1);
            const dlib::full_object_detection shape = (*landmarks_)(image, box);
            if (shape.num_parts() != 68) continue;
            Landmarks points{f, std::vector<Point>(68)};
            for (unsigned long i = 0; i < shape.num_parts(); ++i)
                points.points[i] = {shape.part(i).x() / w, shape.part(i).y() / h};
            found.push_back(std::move(points));
        }
        return found;
    }

    std::vector<Rect> people() override {
        if (!people_) {
            people_.emplace();
            people_->setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
        }
        const cv::Mat small = scaledDown(gray_, static_cast<double>(peopleWorkingHeight) / gray_.rows);
        const cv::Size window = people_->winSize;
        if (small.cols < window.width || small.rows < window.height) return {};
        std::vector<cv::Rect> rects;
        people_->detectMultiScale(small, rects, 0, cv::Size(8, 8), cv::Size(), 1.05, 2);
        return normalized(rects, small.size());
    }

private:
    const std::filesystem::path faceCascade_;
    const std::filesystem::path landmarkModel_;
    cv::Mat gray_;
    std::optional<cv::CascadeClassifier> cascade_;
    bool cascadeFailed_ = false;
    FaceSearch faceSearch_;
    std::shared_ptr<const dlib::shape_predictor> landmarks_;
    std::shared_ptr<LandmarkLoad> landmarkLoad_;
    bool landmarksFailed_ = false;
    std::optional<cv::HOGDescriptor> people_;
};

}  // namespace

std::unique_ptr<PartBackends> makePartBackends(std::filesystem::path faceCascade, std::filesystem::path landmarkModel) {
    return std::make_unique<CvPartBackends>(std::move(faceCascade), std::move(landmarkModel));
}

}  // namespace orvane
