#pragma once

#include <QObject>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sources/vision_services.h"
#include "core/base/choice.h"

namespace orvane {

// The optional vision models that do not ship with the application: what each is called
// and is for, which files make it up and where they come from, and the state of each on
// this computer. Lives on the main thread; `isInstalled` and `installedFiles` answer from
// any thread.
//
// Files are ones OpenCV's DNN module reads (ONNX, or Darknet configuration and weights).
// A model is installed as one item in the models folder: a file, or a folder of files.
// While a download runs the item is gathered under its name plus ".partial", and the file
// being fetched is written to its name plus ".download"; neither counts as installed.
class ModelLibrary : public QObject {
    Q_OBJECT

public:
    enum class Model { depth, objects, person };
    static constexpr std::array<Model, 3> allModels{Model::depth, Model::objects, Model::person};

    // One downloadable file of a model.
    struct File {
        std::string url;  // https
        // The file's place inside the installed item, relative, "/" between folders; empty
        // when the file is itself the installed item.
        std::string path;
        // 64 lowercase hexadecimal digits; absent when only the size is known.
        std::optional<std::string> sha256;
        // The exact size; a file of any other size is refused.
        std::uint64_t bytes = 0;
        // Other hosts the file's host may redirect to (a download host of its own); every other
        // redirect must stay on the file's scheme, host and port.
        std::vector<std::string> redirectHosts{};

        // Weighs the file in the overall progress and in the rows' sizes.
        double megabytes() const { return static_cast<double>(bytes) / 1e6; }
        bool operator==(const File&) const = default;
    };

    // Who made a model and under which licence, for the program's credits.
    struct Credit {
        std::string name;
        std::string licence;
        std::string link;  // the model's public page
        bool operator==(const Credit&) const = default;
    };

    struct Entry {
        std::string installedName;  // one name inside the models folder
        std::vector<File> files;    // in download order
        Credit credit{};

        std::uint64_t totalBytes() const;
        double megabytes() const { return static_cast<double>(totalBytes()) / 1e6; }
        bool operator==(const Entry&) const = default;
    };
    using Catalogue = std::map<Model, Entry>;

    struct State {
        enum class Kind { downloading, failed, missing, installed };
        Kind kind = Kind::missing;
        double progress = 0;  // downloading: 0…1
        std::string message;  // failed: the text shown to the user

        static State downloading(double progress) { return {Kind::downloading, progress, {}}; }
        static State failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
        static State missing() { return {}; }
        static State installed() { return {Kind::installed, 0, {}}; }
        bool operator==(const State&) const = default;
    };

    // The failures of the library's own making.
    struct DownloadError {
        enum class Kind { server, corrupted };
        Kind kind = Kind::server;
        int status = 0;    // server: the HTTP status, 0 for an answer that is not HTTP
        std::string name;  // corrupted: the file's path, or the installed name

        static DownloadError server(int status) { return {Kind::server, status, {}}; }
        static DownloadError corrupted(std::string name) { return {Kind::corrupted, 0, std::move(name)}; }
        // The user's text.
        std::string description() const;
        bool operator==(const DownloadError&) const = default;
    };

    struct Settings {
        std::filesystem::path folder;  // the models folder
        Catalogue catalogue;
        // Plain http to a literal loopback address; only tests serve models that way.
        bool allowLoopbackHttp = false;
        // A transfer that moves no data for this long fails.
        std::chrono::milliseconds transferTimeout{30000};
        // Opens a download's files, in catalogue order, with the reader that will load them:
        // why they give no model, or none when they do. Unset, size and digest are all that
        // is checked.
        std::function<std::optional<std::string>(Model model, const std::vector<std::filesystem::path>& files)>
            check{};
    };
    // The models folder under the data folder and the built-in catalogue, https only; with
    // ORVANE_MODELS_URL the catalogue rebased on that address. Downloads are opened with
    // OpenCV's DNN readers and run once before they count as installed.
    static Settings defaultSettings();
    // OpenCV's DNN reader on a model's files (Darknet when one of them is a ".cfg"
    // configuration, else ONNX), and one pass of the network as the model's effect runs it on
    // a small picture. Why they give no working network, or none.
    static std::optional<std::string> openWithReader(Model model, const std::vector<std::filesystem::path>& files);
    // The catalogue with every file fetched from `base` instead of its own host:
    // "<base>/<installed name>" for a one-file model, "<base>/<installed name>/<path>" for the
    // files of a folder model; sizes and digests stay. None unless `base` is https, or plain
    // http to a literal loopback address; `loopbackHttp` then tells which.
    static std::optional<Catalogue> rebased(const Catalogue& catalogue, std::string_view base,
                                            bool* loopbackHttp = nullptr);

    // The built-in catalogue.
    static const Catalogue& catalogue();
    static std::string_view title(Model model);
    static std::string_view purpose(Model model);
    // "Orvane/Models" in the data folder.
    static std::filesystem::path modelsFolder();

    // The installed model's files in catalogue order, or none when any is missing. Each
    // must be a regular file of the catalogue's size that lies inside the models folder
    // once symbolic links are followed. Safe from any thread.
    static std::optional<std::vector<std::filesystem::path>> installedFiles(Model model);
    static std::optional<std::vector<std::filesystem::path>> installedFiles(
        const Entry& entry, const std::filesystem::path& folder);
    static bool isInstalled(Model model) { return installedFiles(model).has_value(); }

    // A model file the user put into the models folder himself, or none: `name` relative
    // and without "..", a non-empty regular file inside the folder.
    static std::optional<std::filesystem::path> userModelFile(std::string_view name);
    static std::optional<std::filesystem::path> userModelFile(std::string_view name,
                                                              const std::filesystem::path& folder);

    // The files the vision workers load for `model`: the catalogue's person and objects
    // models; the pose and hand models are the user's own "pose.onnx" and "hands.onnx".
    static std::optional<VisionModelFiles> visionModelFiles(VisionModel model,
                                                            const std::filesystem::path& folder,
                                                            const Catalogue& catalogue);

    // The process's library, made on first use on the main thread; lives for the process.
    static ModelLibrary& shared();

    ModelLibrary();
    explicit ModelLibrary(Settings settings);
    // Cancels running downloads and waits for them to end.
    ~ModelLibrary() override;
    ModelLibrary(const ModelLibrary&) = delete;
    ModelLibrary& operator=(const ModelLibrary&) = delete;

    const Settings& settings() const { return settings_; }
    const std::map<Model, State>& states() const { return states_; }
    // Observers are told only when the states really change.
    void setStates(std::map<Model, State> states);
    // `missing` when there is no entry.
    State state(Model model) const;
    bool isDownloading(Model model) const { return tasks_.contains(model); }

    // Main thread. Starts the download of every file of the model unless one runs; also the
    // retry after a failure, which fetches everything again.
    void download(Model model);
    // Main thread. Stops a running download; its state becomes `missing` when it has ended.
    void cancel(Model model);
    // Main thread. Cancels, deletes the installed item and sets `missing`.
    void remove(Model model);

signals:
    void statesChanged();

private:
    struct Task;

    void setState(Model model, State state);
    void report(Model model, const std::shared_ptr<Task>& task);
    void finish(Model model, const std::shared_ptr<Task>& task);

    Settings settings_;
    std::map<Model, State> states_;
    std::map<Model, std::shared_ptr<Task>> tasks_;
};

template <>
struct Choice<ModelLibrary::Model> {
    using M = ModelLibrary::Model;
    static constexpr std::array<ChoiceCase<M>, 3> cases{{
        {M::depth, "depth"},
        {M::objects, "objects"},
        {M::person, "person"},
    }};
};

// The application's answer to the vision workers: the files of an installed model in the
// models folder, or none. Safe from any thread.
std::optional<VisionModelFiles> installedModelFiles(VisionModel model);

}  // namespace orvane
