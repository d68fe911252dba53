/*
 * Keeps the catalogue of models, finds their installed files on disk and runs downloads while
 * tracking a state for each model. A download gets a Task with its own thread; the worker stages
 * the files and sends progress through atomics and queued calls, and the finished signal brings
 * control back to the library's thread, where the result is committed and the state set. The maps
 * of tasks and states belong to that thread, while the worker touches only its Task. Cancelling
 * just raises a flag, so a task stays registered until its thread has ended. Lookups do not use
 * the states: they test the files themselves by location and size.
 */
#include "app/sources/model_library.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

#include "app/sources/model_download.h"
#include "app/sources/sources_config.h"
#include "app/sources/vision_kit.h"
#include "platform/dispatch/handover.h"
#include "platform/dispatch/thread_name.h"
#include "platform/paths/paths.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// The published files. Sizes are the hosts' exact byte counts; a digest is given only where
// the published file's digest is known.
ModelLibrary::Catalogue builtInCatalogue() {
    using File = ModelLibrary::File;
    // An empty path marks a model that is one file, stored under the installed name itself. With
    // paths given, the installed name is a folder, so the objects model ends up as
    // yolov3/yolov3.cfg and yolov3/yolov3.weights. The sizes serve twice: a download must match
    // them exactly, and so must a file already on disk to count as installed.
    ModelLibrary::Catalogue catalogue;
    // MiDaS v2.1 small: relative inverse depth from a 256 × 256 picture.
    catalogue[ModelLibrary::Model::depth] = {
        "midas_v21_small_256.onnx",
        {File{"https://github.com/isl-org/MiDaS/releases/download/v2_1/model-small.onnx",
              "",
              "2d8c6cb8f415229daf1eb041024208e2608c9f98e17c81cc7c6ecb449c56fd58",
              66764249,
              // Release files are served from the code host's download hosts.
              {"objects.githubusercontent.com", "release-assets.githubusercontent.com"}}},
        {"MiDaS v2.1 Small", "MIT", "https://github.com/isl-org/MiDaS"},
    };
    // YOLOv3 on the 80 COCO classes, as Darknet configuration and weights.
    catalogue[ModelLibrary::Model::objects] = {
        "yolov3",
        {File{"https://raw.githubusercontent.com/pjreddie/darknet/master/cfg/yolov3.cfg", "yolov3.cfg",
              std::nullopt, 8342},
         File{"https://pjreddie.com/media/files/yolov3.weights", "yolov3.weights", std::nullopt, 248007048}},
        {"YOLOv3", "public domain", "https://pjreddie.com/darknet/yolo/"},
    };
    // PP-HumanSeg: person and background from a 192 × 192 picture.
    catalogue[ModelLibrary::Model::person] = {
        "human_segmentation_pphumanseg_2023mar.onnx",
        {File{"https://media.githubusercontent.com/media/opencv/opencv_zoo/main/models/"
              "human_segmentation_pphumanseg/"
              "human_segmentation_pphumanseg_2023mar.onnx",
              "", "552d8a984054e59b5d773d24b9b12022b22046ceb2bbc4c9aaeaceb36a9ddf24", 6163938}},
        {"PP-HumanSeg", "Apache-2.0",
         "https://github.com/opencv/opencv_zoo/tree/main/models/human_segmentation_pphumanseg"},
    };
    return catalogue;
}

// Rules out subfolders as well, so that joining the name to a folder gives a direct child of it.
bool isPlainName(std::string_view name) {
    return ModelDownload::isSafeRelativePath(name) && name.find('/') == std::string_view::npos;
}

// Covers only what matters for building paths on disk. Addresses, sizes and digests are left to
// ModelDownload::validate.
bool hasSafePaths(const ModelLibrary::Entry& entry) {
    if (!isPlainName(entry.installedName) || entry.files.empty()) return false;
    // The empty path is allowed only when it is the sole file; next to others it fails the test
    // below.
    if (entry.files.size() == 1 && entry.files.front().path.empty()) return true;
    for (const auto& file : entry.files)
        if (!ModelDownload::isSafeRelativePath(file.path)) return false;
    return true;
}

// Both paths must already be free of links, since the comparison is on text alone. With root /m,
// the path /m/a/b gives "a/b" and is inside, /m2/a gives "../m2/a" and is not, and /m itself gives
// "." and is refused.
bool isInside(const fs::path& real, const fs::path& root) {
    const fs::path relative = real.lexically_relative(root);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// `path` with every symbolic link followed, when it is a regular file inside `root` (itself
// resolved) whose size `accept` takes.
template <class SizeTest>
std::optional<fs::path> checkedFile(const fs::path& path, const fs::path& root, SizeTest accept) {
    std::error_code ec;
    // Fails when the file does not exist. Links are followed before the location test, so a link
    // inside the folder that leads out of it is refused.
    const fs::path real = fs::canonical(path, ec);
    if (ec || !isInside(real, root) || !fs::is_regular_file(real, ec) || ec) return std::nullopt;
    const std::uintmax_t size = fs::file_size(real, ec);
    if (ec || !accept(size)) return std::nullopt;
    return real;
}

}  // namespace

// Everything one download shares between the library's thread and its worker. The entry and folder
// are copies, filled in before the thread starts and only read after that, so the worker does not
// depend on the settings.
struct ModelLibrary::Task {
    Entry entry;
    fs::path folder;
    std::atomic<bool> cancelled{false};
    // The newest progress, and whether a report of it is on its way to the main thread.
    std::atomic<double> latest{0};
    std::atomic<bool> reportPending{false};
    // A QThread must not be destroyed while it runs, so both finish and the destructor wait for it
    // before giving it up.
    std::unique_ptr<QThread> thread;
    // Written by the worker before its thread ends; read after `wait()`.
    std::optional<Result<Unit, ModelDownload::Failure>> outcome;
};

// Adds up to the largest value and stays there instead of wrapping. The test subtracts from the
// maximum, so it cannot overflow itself. For the objects model the sum is 8342 + 248007048 =
// 248015390.
std::uint64_t ModelLibrary::Entry::totalBytes() const {
    std::uint64_t total = 0;
    for (const auto& file : files)
        total = file.bytes > std::numeric_limits<std::uint64_t>::max() - total
                    ? std::numeric_limits<std::uint64_t>::max()
                    : total + file.bytes;
    return total;
}

std::string ModelLibrary::DownloadError::description() const {
    if (kind == Kind::server) return "сервер ответил " + std::to_string(status);
    return "файл повреждён при загрузке: " + name;
}

const ModelLibrary::Catalogue& ModelLibrary::catalogue() {
    // Built on the first call and kept for the life of the process, so references into it stay
    // valid.
    static const Catalogue catalogue = builtInCatalogue();
    return catalogue;
}

std::string_view ModelLibrary::title(Model model) {
    switch (model) {
        case Model::depth:
            return "Глубина";
        case Model::objects:
            return "Предметы";
        case Model::person:
            return "Силуэт";
    }
    // Reached only by a value outside the enumeration; the switch returns for each known model.
    return {};
}

std::string_view ModelLibrary::purpose(Model model) {
    switch (model) {
        case Model::depth:
            return "Depth Map, «Глубина» и «Дальнее тусклее» в «Символах»";
        case Model::objects:
            return "Предметы с названиями в CCTV Tracking";
        case Model::person:
            return "Силуэт человека в «Символах», Specimen Scan и «Коллаже»";
    }
    return {};
}

fs::path ModelLibrary::modelsFolder() { return Paths::shared().supportFolder() / "Models"; }

ModelLibrary::Settings ModelLibrary::defaultSettings() {
    Settings settings;
    settings.folder = modelsFolder();
    settings.catalogue = catalogue();
    settings.check = openWithReader;
    if (const auto& base = SourcesConfig::current().modelsUrl) {
        bool loopbackHttp = false;
        // The new catalogue and the loopback permission are taken together or not at all, so plain
        // http stays forbidden unless the accepted base address needs it.
        if (auto moved = rebased(settings.catalogue, *base, &loopbackHttp)) {
            settings.catalogue = std::move(*moved);
            settings.allowLoopbackHttp = loopbackHttp;
        } else {
            // Refused, not half-used: the models come from their own hosts.
            std::fprintf(
                stderr, "ORVANE_MODELS_URL ignored: \"%s\" is neither https nor http to a loopback address\n",
                base->c_str());
        }
    }
    return settings;
}

// Returns nothing when the model works and a description of the problem when it does not. During a
// download this runs on the worker thread, on the staged files, before anything is put in place.
std::optional<std::string> ModelLibrary::openWithReader(Model kind, const std::vector<fs::path>& files) {
    VisionModelFiles model;
    for (const fs::path& file : files) {
        // The extension decides the role: a Darknet configuration goes to one field and anything
        // else is taken as the model. The depth branch below does not use these fields and takes
        // its one file directly.
        if (file.extension() == ".cfg")
            model.config = file;
        else
            model.model = file;
    }
    const auto kit = VisionKit::open();
    if (!kit) return kit.error();
    // A reader may take files the network then cannot run (a layer that does not fit the one
    // before it): one pass over a small grey picture, as the effect will make them.
    const auto picture = PixelBuffer::create(64, 48);
    if (!picture) return std::string("no picture to try the model on");
    // Sets every byte to the same value, so all pixels are equal and the outcome does not depend
    // on leftover memory.
    std::fill(picture->data(), picture->data() + picture->byteCount(), std::uint8_t{0x80});
    // Depth has its own loader and its own pass, and returns within this branch; the code after it
    // deals with objects and person alone.
    if (kind == Model::depth) {
        if (files.size() != 1) return std::string("the depth model is not one file");
        auto net = (*kit)->loadDepthNetwork(files.front());
        if (!net) return net.error();
        if (!(*net)->estimate(*picture, DepthModelFormat{})) return std::string("the model gives no depth map");
        return std::nullopt;
    }
    auto net = (*kit)->loadNetwork(model, kind == Model::objects ? VisionModel::objects : VisionModel::person);
    if (!net) return net.error();
    // Each kind is tried through its own call, so a network that loads but cannot do that job is
    // turned down.
    if (kind == Model::objects ? !(*net)->objects(*picture) : !(*net)->coverage(*picture))
        return std::string("the model does not run on a picture");
    return std::nullopt;
}

// Points each file at another host while keeping sizes and digests, so that host has to serve the
// same bytes. With base B, the depth model is fetched from B/midas_v21_small_256.onnx and the
// objects configuration from B/yolov3/yolov3.cfg.
std::optional<ModelLibrary::Catalogue> ModelLibrary::rebased(const Catalogue& catalogue,
                                                             std::string_view base, bool* loopbackHttp) {
    std::string root(base);
    while (!root.empty() && root.back() == '/') root.pop_back();
    const QUrl url(QString::fromStdString(root), QUrl::StrictMode);
    // Loopback http is accepted here and reported through the flag below. A query or fragment is
    // refused because the paths are appended as text and would land inside it.
    if (!ModelDownload::isAllowedUrl(url, true) || url.hasQuery() || url.hasFragment()) return std::nullopt;
    Catalogue moved = catalogue;
    for (auto& [model, entry] : moved) {
        const bool single = entry.files.size() == 1 && entry.files.front().path.empty();
        for (File& file : entry.files) {
            file.url = root + "/" + entry.installedName + (single ? "" : "/" + file.path);
            // The catalogue's download hosts are the real hosts' own.
            file.redirectHosts.clear();
        }
    }
    // The base already passed with loopback http allowed, so failing without it means that it is
    // plain http. The pointer may be null when the caller has no use for the answer.
    if (loopbackHttp) *loopbackHttp = !ModelDownload::isAllowedUrl(url, false);
    return moved;
}

std::optional<std::vector<fs::path>> ModelLibrary::installedFiles(Model model) {
    const auto found = catalogue().find(model);
    if (found == catalogue().end()) return std::nullopt;
    return installedFiles(found->second, modelsFolder());
}

// All files or none: one that is missing, has the wrong size or lies outside the folder makes the
// whole model count as not installed. The result keeps the order of entry.files, which
// visionModelFiles relies on to match the two by index.
std::optional<std::vector<fs::path>> ModelLibrary::installedFiles(const Entry& entry,
                                                                  const fs::path& folder) {
    if (!hasSafePaths(entry)) return std::nullopt;
    std::error_code ec;
    // Resolved once for all the files, because checkedFile compares resolved paths. If the folder
    // does not exist yet, this fails and nothing is installed.
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    const bool single = entry.files.size() == 1 && entry.files.front().path.empty();
    std::vector<fs::path> found;
    for (const auto& file : entry.files) {
        const fs::path path =
            single ? folder / entry.installedName : folder / entry.installedName / file.path;
        // Compares the size and reads no content, so the lookup stays cheap even for a file of
        // 248007048 bytes.
        auto real = checkedFile(path, root, [&](std::uintmax_t size) { return size == file.bytes; });
        if (!real) return std::nullopt;
        found.push_back(std::move(*real));
    }
    return found;
}

std::optional<fs::path> ModelLibrary::userModelFile(std::string_view name) {
    return userModelFile(name, modelsFolder());
}

// For files that people place in the folder themselves. No expected size is known, so anything
// that is not empty is accepted; the name may include subfolders but must not lead out of the
// folder.
std::optional<fs::path> ModelLibrary::userModelFile(std::string_view name, const fs::path& folder) {
    if (!ModelDownload::isSafeRelativePath(name)) return std::nullopt;
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    return checkedFile(folder / fs::path(name), root, [](std::uintmax_t size) { return size > 0; });
}

std::optional<VisionModelFiles> ModelLibrary::visionModelFiles(VisionModel model, const fs::path& folder,
                                                               const Catalogue& catalogue) {
    auto fromCatalogue = [&](Model which) -> std::optional<VisionModelFiles> {
        const auto found = catalogue.find(which);
        if (found == catalogue.end()) return std::nullopt;
        const auto files = installedFiles(found->second, folder);
        if (!files) return std::nullopt;
        VisionModelFiles result;
        for (std::size_t i = 0; i < files->size(); ++i) {
            // The index is valid for both lists because installedFiles returns one path per entry
            // file, in order. A single-file model has an empty path here and so goes to the model
            // field.
            if (found->second.files[i].path.ends_with(".cfg"))
                result.config = (*files)[i];
            else
                result.model = (*files)[i];
        }
        // A configuration without a model file is no use to a reader, so it counts as not found.
        if (result.model.empty()) return std::nullopt;
        return result;
    };
    auto fromUser = [&](std::string_view name) -> std::optional<VisionModelFiles> {
        auto file = userModelFile(name, folder);
        if (!file) return std::nullopt;
        return VisionModelFiles{std::move(*file), {}};
    };
    // Pose and hands are not in the catalogue and come from files under fixed names, while person
    // and objects need a complete catalogue installation.
    switch (model) {
        case VisionModel::pose:
            return fromUser("pose.onnx");
        case VisionModel::hands:
            return fromUser("hands.onnx");
        case VisionModel::person:
            return fromCatalogue(Model::person);
        case VisionModel::objects:
            return fromCatalogue(Model::objects);
    }
    return std::nullopt;
}

std::optional<VisionModelFiles> installedModelFiles(VisionModel model) {
    return ModelLibrary::visionModelFiles(model, ModelLibrary::modelsFolder(), ModelLibrary::catalogue());
}

ModelLibrary& ModelLibrary::shared() {
    // Lives for the process: a download still running at exit is cut off with it, and its
    // staging item is cleared by the next download of that model.
    static ModelLibrary* library = new ModelLibrary();
    return *library;
}

ModelLibrary::ModelLibrary() : ModelLibrary(defaultSettings()) {}

// Takes the starting states from the disk and fills the map directly, without a signal. A model
// without a catalogue entry gets no state, which state() reads as missing.
ModelLibrary::ModelLibrary(Settings settings) : settings_(std::move(settings)) {
    for (Model model : allModels) {
        const auto found = settings_.catalogue.find(model);
        if (found == settings_.catalogue.end()) continue;
        states_[model] =
            installedFiles(found->second, settings_.folder) ? State::installed() : State::missing();
    }
}

ModelLibrary::~ModelLibrary() {
    // All flags go up before the first wait, so the downloads wind down at the same time and not
    // one after another.
    for (auto& [model, task] : tasks_) task->cancelled.store(true, std::memory_order_release);
    for (auto& [model, task] : tasks_) {
        // The worker uses a raw pointer to its task and reports to this object, so neither may go
        // away before the thread has ended.
        task->thread->wait();
        takeOver(task.get());
        // A download that got through before the cancel leaves its staging item.
        if (task->outcome && task->outcome->ok()) ModelDownload::discard(task->entry, task->folder);
        task->thread.reset();
    }
}

void ModelLibrary::setStates(std::map<Model, State> states) {
    // The signal goes out only for a real change, so setting a state again costs its listeners
    // nothing.
    if (states == states_) return;
    states_ = std::move(states);
    emit statesChanged();
}

ModelLibrary::State ModelLibrary::state(Model model) const {
    const auto found = states_.find(model);
    return found == states_.end() ? State::missing() : found->second;
}

void ModelLibrary::setState(Model model, State state) {
    // Works on a copy so that setStates can compare old with new and decide whether to signal.
    auto next = states_;
    next[model] = std::move(state);
    setStates(std::move(next));
}

void ModelLibrary::download(Model model) {
    // One download per model at a time. A cancelled one keeps its place until finish removes it,
    // so a request made before then does nothing.
    if (tasks_.contains(model)) return;
    const auto found = settings_.catalogue.find(model);
    if (found == settings_.catalogue.end()) return;
    setState(model, State::downloading(0));

    auto task = std::make_shared<Task>();
    task->entry = found->second;
    task->folder = settings_.folder;
    tasks_[model] = task;

    ModelDownload::Options options{settings_.allowLoopbackHttp, settings_.transferTimeout, {}};
    // The reader check needs to know which model it is judging, so the model is bound in here.
    // Without a check the option stays empty and stage skips that step.
    if (settings_.check)
        options.check = [check = settings_.check, model](const std::vector<fs::path>& files) {
            return check(model, files);
        };
    // The thread belongs to the task and holds these callbacks, so a shared pointer in them would
    // form a cycle and keep the task alive.
    const std::weak_ptr<Task> weak = task;
    // Reports are coalesced: at most one waits on the main queue, and it takes the newest
    // fraction when it runs.
    auto progress = [this, model, weak](double fraction) {
        const auto running = weak.lock();
        if (!running) return;
        running->latest.store(fraction, std::memory_order_release);
        // Exchange returns the earlier value, so only the call that raises the flag queues a
        // report. If 0.10 queues one and 0.11 and 0.12 follow before it runs, they are just
        // stored, and the report shows 0.12.
        if (running->reportPending.exchange(true, std::memory_order_acq_rel)) return;
        QMetaObject::invokeMethod(this, handedOver([this, model, weak] {
                                      if (auto t = weak.lock()) report(model, t);
                                  }),
                                  Qt::QueuedConnection);
    };
    // The task outlives its thread: the library waits for the thread before letting go.
    Task* raw = task.get();
    task->thread.reset(QThread::create([raw, options, progress] {
        setCurrentThreadName("orvane.models");
        // Runs on the worker and can take as long as the whole transfer. The outcome is stored
        // before the thread ends, so it is there once wait() has returned.
        raw->outcome = ModelDownload::stage(raw->entry, raw->folder, progress, raw->cancelled, options);
        handOver(raw);
    }));
    // Connected before the start, so even a download that fails at once is noticed. With this
    // object as context, finish runs on its thread and not on the worker.
    connect(task->thread.get(), &QThread::finished, this, [this, model, weak] {
        if (auto t = weak.lock()) finish(model, t);
    });
    task->thread->start();
}

// Returns at once and leaves the state alone; the worker notices the flag at its next check, and
// finish then sets the state.
void ModelLibrary::cancel(Model model) {
    const auto found = tasks_.find(model);
    if (found != tasks_.end()) found->second->cancelled.store(true, std::memory_order_release);
}

void ModelLibrary::remove(Model model) {
    // The flag goes up before the files are deleted, so that a download about to finish is
    // discarded in finish and does not bring the model back.
    cancel(model);
    const auto found = settings_.catalogue.find(model);
    // The name goes into a recursive removal, so it has to be a direct child of the models folder;
    // a name such as ".." would take in far more.
    if (found != settings_.catalogue.end() && isPlainName(found->second.installedName)) {
        std::error_code ignored;
        fs::remove_all(ModelDownload::targetPath(found->second, settings_.folder), ignored);
    }
    setState(model, State::missing());
}

void ModelLibrary::report(Model model, const std::shared_ptr<Task>& task) {
    // Lowered before the fraction is read. The other way round, a fraction stored between the two
    // steps would find a report still pending and would not be shown until the next one.
    task->reportPending.store(false, std::memory_order_release);
    const double fraction = task->latest.load(std::memory_order_acquire);
    const auto found = tasks_.find(model);
    // A queued report can outlive its download; comparing the task itself keeps an old one from
    // changing the state of a newer download.
    if (found == tasks_.end() || found->second != task) return;
    // After remove the state is already missing while the worker may still be stopping, and a late
    // report must not turn it back to downloading.
    if (state(model).kind != State::Kind::downloading) return;
    setState(model, State::downloading(fraction));
}

void ModelLibrary::finish(Model model, const std::shared_ptr<Task>& task) {
    // The finished signal is sent just before the thread really ends, so this short wait makes the
    // outcome ready to read.
    task->thread->wait();
    takeOver(task.get());
    Result<Unit, ModelDownload::Failure> result =
        task->outcome
            ? std::move(*task->outcome)
            : Result<Unit, ModelDownload::Failure>(
                  fail(ModelDownload::Failure{ModelDownload::PlatformError{"the download ended early"}}));
    // Its own finished signal brought us here; it goes once that delivery is over.
    task->thread.release()->deleteLater();
    // A cancel or remove that came while the last file was being checked still counts:
    // nothing is moved into place after it.
    if (result && task->cancelled.load(std::memory_order_acquire)) {
        ModelDownload::discard(task->entry, task->folder);
        result = fail(ModelDownload::Failure{ModelDownload::Cancelled{}});
    }
    // Runs on the library's thread, like cancel and remove, so neither can come between the flag
    // test above and the move.
    if (result) result = ModelDownload::commit(task->entry, task->folder);

    const auto found = tasks_.find(model);
    // Erased before the state is set, so that a listener reacting to the change can start a new
    // download at once. The caller's shared pointer keeps the task alive until this function
    // returns.
    if (found != tasks_.end() && found->second == task) tasks_.erase(found);
    if (result) {
        setState(model, State::installed());
    } else if (auto message = ModelDownload::message(result.error())) {
        // Failures with a text end up here; a cancellation has none and goes to the branch below,
        // which looks at the disk again.
        setState(model, State::failed(std::move(*message)));
    } else {
        // A cancelled re-download leaves an earlier installation as it was, and says so.
        setState(model, installedFiles(task->entry, task->folder) ? State::installed() : State::missing());
    }
}

}  // namespace orvane
