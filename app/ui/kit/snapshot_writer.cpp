/*
 * Writes pictures as PNG files into one folder and reports whether the promised ones exist. The
 * constructor makes the folder and records a failure, which later writes and the final check both
 * consult. Each writer also joins a shared list, through which finishUnfinished closes those still
 * open. Problems go through complain, to the callback or to standard error.
 */
#include "app/ui/kit/snapshot_writer.h"

#include <QBuffer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/defaults/in_memory_defaults.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// The writers alive, in the order they were made; main thread only.
std::vector<SnapshotWriter*>& liveWriters() {
    static std::vector<SnapshotWriter*> writers;
    return writers;
}

}  // namespace

SnapshotWriter::SnapshotWriter(fs::path folder, std::function<void(std::string_view)> complain)
    : folder_(std::move(folder)), complain_(std::move(complain)) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec || !fs::is_directory(folder_)) {
        folderFailed_ = true;
        // The parameter hides the method of the same name here, hence this->; the callback itself
        // has already been moved into complain_.
        this->complain("snapshot: cannot create folder " + folder_.string() +
                       (ec ? ": " + ec.message() : std::string(": not a folder")));
    }
    liveWriters().push_back(this);
}

SnapshotWriter::~SnapshotWriter() { std::erase(liveWriters(), this); }

std::optional<int> SnapshotWriter::finishUnfinished() {
    std::optional<int> worst;
    // A copy, so that a writer made inside a complaint callback cannot invalidate this loop by
    // growing the live list.
    const std::vector<SnapshotWriter*> writers = liveWriters();
    for (SnapshotWriter* writer : writers) {
        if (writer->finished_) continue;
        const int status = writer->finish();
        // A first status of 0 still sets the result, which keeps "all went well" apart from
        // "nothing to finish"; statuses 0 and 1 give 1.
        worst = std::max(worst.value_or(0), status);
    }
    return worst;
}

fs::path SnapshotWriter::file(std::string_view name) const { return folder_ / (std::string(name) + ".png"); }

void SnapshotWriter::promise(std::string name) { promised_.push_back(std::move(name)); }

bool SnapshotWriter::write(std::string_view name, const QImage& image) {
    const fs::path path = file(name);
    if (image.isNull()) {
        complain("snapshot: nothing to write for " + path.string());
        return false;
    }
    // Quiet, because the constructor already complained about the folder.
    if (folderFailed_) return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        complain("snapshot: cannot encode " + path.string());
        return false;
    }
    QSaveFile out(QString::fromStdString(path.string()));
    // QSaveFile replaces the target only on commit, so a failed open or a short write leaves an
    // older picture as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit()) {
        complain("snapshot: cannot write " + path.string() + ": " + out.errorString().toStdString());
        return false;
    }
    return true;
}

fs::path SnapshotWriter::scratchFolder() {
    if (!scratch_) scratch_ = std::make_unique<QTemporaryDir>();
    return scratch_->path().toStdString();
}

AppModel::Environment SnapshotWriter::scratchModel() {
    AppModel::Environment e;
    e.defaults = std::make_shared<InMemoryDefaults>();
    e.presetFolder = scratchFolder() / "presets";
    return e;
}

int SnapshotWriter::finish() {
    finished_ = true;
    scratch_.reset();
    int status = folderFailed_ ? 1 : 0;
    for (const std::string& name : promised_) {
        std::error_code ec;
        // With ec passed, a path that cannot be examined counts as missing instead of throwing.
        if (!fs::is_regular_file(file(name), ec)) {
            complain("snapshot: missing " + file(name).string());
            status = 1;
        }
    }
    return status;
}

void SnapshotWriter::complain(const std::string& line) const {
    if (complain_) {
        complain_(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

}  // namespace orvane
