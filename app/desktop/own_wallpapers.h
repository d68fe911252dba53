#pragma once

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QTimer>
#include <QUuid>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/desktop/wallpaper_choice.h"

namespace orvane {

class UserDefaults;

// The pictures the user imported as wallpapers: each one a flattened HEIC copy in the
// application's folder, known by the SHA-256 of the imported file's bytes. The user's files are
// never changed. At most `limit` copies are kept, more only while more are in use. Main thread,
// except `prepare` and `image`.
class OwnWallpapers : public QObject {
    Q_OBJECT

public:
    struct Item {
        QUuid id;          // also the copy's file name
        std::string name;  // the imported file's name without its extension
        double added = 0;  // seconds since 2001-01-01 00:00:00 UTC
        std::string hash;  // 64 lower-case hexadecimal digits
        bool operator==(const Item&) const = default;
    };

    // What the user is told about an import.
    enum class Note { already, unreadable, small, noRoom };
    static std::string_view caption(Note note);

    // The outcome of preparing one file.
    struct Made {
        QUuid id;
        std::string hash;
        bool small = false;
        bool operator==(const Made&) const = default;
    };
    struct Known {
        std::string hash;
        bool operator==(const Known&) const = default;
    };
    struct Failed {
        Note note;
        bool operator==(const Failed&) const = default;
    };
    using Prepared = std::variant<Made, Known, Failed>;

    static constexpr int limit = 5;
    // How long a note stays after the last one shown.
    static constexpr int noteMilliseconds = 4000;

    // Without a key the store is a scratch store: it starts empty and never saves. With one, it
    // loads the list stored under it, keeping the items whose copy is in `folder`.
    explicit OwnWallpapers(std::optional<std::string> key, std::shared_ptr<UserDefaults> defaults = nullptr,
                           std::filesystem::path folder = WallpaperChoice::ownFolder(),
                           QObject* parent = nullptr);

    // The application's store, under "ownWallpapers".
    static OwnWallpapers& shared();

    const std::vector<Item>& items() const { return items_; }
    std::optional<Note> note() const { return note_; }
    int importing() const { return importing_; }
    const std::filesystem::path& folder() const { return folder_; }

    using Done = std::function<void(std::optional<QUuid>)>;
    // Imports the files one after another, preparing each away from the main thread, then
    // saves. `done` gets the id of the last file added or found already present.
    void add(std::vector<std::filesystem::path> files, std::set<QUuid> inUse, Done done = {});
    // Imports at once, without notes, eviction or saving; items are named by the whole file name.
    void addNow(const std::vector<std::filesystem::path>& files);
    // The two halves of `addNow`, for a caller that keeps the main thread free: the copies are
    // written on any thread (a file whose digest is in `known` or came earlier is written once),
    // and the store takes them on the main thread.
    struct Copy {
        std::filesystem::path file;
        Made made;
    };
    static std::vector<Copy> copies(const std::vector<std::filesystem::path>& files,
                                    const std::filesystem::path& folder, std::set<std::string> known = {});
    void adopt(const std::vector<Copy>& copies);
    // Forgets the item and deletes its copy.
    void remove(QUuid id);

    // The wallpapers the styles keep in `defaults` ("eraWallpapers"); an own one counts even
    // when its copy is gone, so that a chosen wallpaper is never taken for an unused one.
    static std::vector<WallpaperChoice> styleWallpapers(const UserDefaults& defaults);
    // The copies in use: the own wallpapers among the styles' wallpapers, and the take
    // backdrop's picture when it is one of the copies in `folder`.
    static std::set<QUuid> inUse(const std::vector<WallpaperChoice>& styleWallpapers,
                                 const std::optional<std::string>& backdropImagePath,
                                 const std::filesystem::path& folder = WallpaperChoice::ownFolder());

    // The copy decoded at the size that covers `size` points at `scale`, never larger than
    // stored; none for an empty target or an unreadable copy. Any thread.
    static std::optional<QImage> image(QUuid id, QSizeF size, double scale,
                                       const std::filesystem::path& folder = WallpaperChoice::ownFolder());

    // The work of importing one file: reads it, and writes its copy into `folder` unless its
    // digest is in `known`. Touches nothing else; any thread.
    static Prepared prepare(const std::filesystem::path& file, const std::filesystem::path& folder,
                            const std::set<std::string>& known);

    // The picture with transparency over black; opaque pictures as they are.
    static QImage opaque(const QImage& picture);

signals:
    void itemsChanged();
    void noteChanged();
    void importingChanged();

private:
    struct Batch;
    void next(std::shared_ptr<Batch> batch);
    void finish(std::shared_ptr<Batch> batch, Prepared prepared);
    void save();
    void evict(const std::set<QUuid>& keeping);
    void show(Note note);
    void setImporting(int value);

    std::optional<std::string> key_;
    std::shared_ptr<UserDefaults> defaults_;
    std::filesystem::path folder_;
    std::vector<Item> items_;
    std::optional<Note> note_;
    int importing_ = 0;
    QTimer noteEnd_;
};

}  // namespace orvane
