#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/collage/collage_library.h"
#include "app/ui/cards/sticker_card.h"
#include "app/ui/cards/sticker_pack_field.h"

class QFileDialog;
class QGridLayout;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace orvane {

class AppModel;
class KitLabel;
class StickerThumbs;

// Everything the sticker picker's look depends on at one moment.
struct StickerPickerInput {
    std::vector<CollageLibrary::Source> sources;
    std::vector<std::string> hidden;
    std::string folder;
    // Ids of the sets the picture loader could not read.
    std::set<std::string> failed;
    std::optional<std::string> message;
    bool canDownload = false;
    std::vector<CollageLibrary::Download> downloads;
    bool addingPack = false;
};

struct StickerPickerRows {
    // A custom folder flies instead of the sets: only its panel shows.
    bool folderPanel = false;
    QString folderName;
    // "3 из 5"; none with a custom folder or an empty library.
    std::optional<QString> badge;
    // The empty-library box instead of the grid.
    bool empty = false;
    int gridHeight = 0;
    std::vector<StickerCardRow> cards;
    std::vector<QString> notes;
    bool addingPack = false;
    bool linkForm = false;
    std::optional<QString> message;
    std::vector<StickerDownloadLine> downloads;
    bool clearFinished = false;
    bool operator==(const StickerPickerRows&) const = default;
};

// How many sets fly at once; the picture loader's own limit.
int stickerFlyingLimit();
// Sets of the library that are switched on.
int stickerShownCount(const std::vector<CollageLibrary::Source>& sources,
                      const std::vector<std::string>& hidden);
// The grid's height for `sets` cards in two columns: rows of 160 less the last gap, at most 416.
int stickerGridHeight(std::size_t sets);
// The failure note naming the sets the loader could not read, in library order; none when none failed.
std::optional<QString> stickerFailureNote(const std::vector<CollageLibrary::Source>& sources,
                                          const std::set<std::string>& failed);
// The hidden list after switching, "only this" and removing a set.
std::vector<std::string> stickerToggled(const std::vector<std::string>& hidden, const std::string& id);
std::vector<std::string> stickerRemoved(std::vector<std::string> hidden, const std::string& id);
// The custom folder's name as shown: its last path component.
QString stickerFolderName(const std::string& folder);
StickerPickerRows stickerPickerRows(const StickerPickerInput& input);

// The open panel of "Свои картинки": pictures, stickers and folders, several at a time.
QFileDialog* makePicturesDialog(QWidget* owner);

// What the picker reaches outside the model; tests give their own.
struct StickerPickerServices {
    CollageLibrary* library = nullptr;
    StickerThumbs* thumbs = nullptr;
    // Read under the picture loader's lock.
    std::function<std::set<std::string>()> failedSources;
    // The open panels: they answer through the callback, an empty answer when cancelled.
    std::function<void(QWidget* owner, std::function<void(std::vector<std::filesystem::path>)>)>
        choosePictures;
    std::function<void(QWidget* owner, std::function<void(std::optional<std::filesystem::path>)>)>
        chooseFolder;
    // Opens a folder in the desktop's file browser; the answer is ignored.
    std::function<void(const std::filesystem::path&)> reveal;
    std::filesystem::path libraryFolder;

    // The shared library, thumbnails and loader, the desktop's file dialogs and file browser.
    static StickerPickerServices standard();
};

class StickerAddButton;
class StickerNotes;

// The stickers card of the control bar: every picture set of the collage library as a card to
// switch on and off, how many fly and why none might, and the ways to add a pack, own pictures or
// a custom folder. It keeps no setting: the hidden sets and the folder are the look's. Closes
// itself through `close` when the mode leaves the collage. Main thread.
class StickerPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 430;

    StickerPicker(AppModel& model, std::function<void()> close, StickerPickerServices services,
                  QWidget* parent = nullptr);
    // With the standard services.
    StickerPicker(AppModel& model, std::function<void()> close, QWidget* parent = nullptr);
    ~StickerPicker() override;

    StickerPickerInput input() const;
    const StickerPickerRows& rows() const { return rows_; }
    bool dropping() const { return dropping_; }
    // Whether every shown card's pile has arrived, for pictures of the picker.
    bool pilesReady() const;

    // The actions behind the controls.
    void toggle(const CollageLibrary::Source& source);
    void only(const CollageLibrary::Source& source);
    void remove(const CollageLibrary::Source& source);
    void add(std::vector<std::filesystem::path> files);
    void choosePictures();
    void chooseFolder();
    void flipAddingPack();
    // Dropped file URLs: one add per file; false when none was a local file.
    bool drop(const QList<QUrl>& urls);
    void setDropping(bool dropping);
    // Reads the loader's failed sets again.
    void pollFailures();

    StickerCard* card(const std::string& id) const;
    StickerPackField* packField() const { return packField_; }
    QScrollArea* grid() const { return scroll_; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    void refresh();
    void rebuildCards();
    void rebuildAdding();
    void askVisiblePiles();
    const CollageLibrary::Source* source(const std::string& id) const;
    void editHidden(const std::function<void(std::vector<std::string>&)>& change);

    AppModel& model_;
    std::function<void()> close_;
    StickerPickerServices services_;
    QString link_;
    QString token_;
    bool addingPack_ = false;
    bool dropping_ = false;
    // Laid over the picker while files are dragged over it.
    QWidget* dropHighlight_ = nullptr;
    std::set<std::string> failed_;
    StickerPickerRows rows_;
    std::vector<std::string> cardIds_;

    KitLabel* badge_ = nullptr;
    QWidget* badgeBox_ = nullptr;
    QWidget* setsBlock_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* gridBox_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    QWidget* emptyBox_ = nullptr;
    QVBoxLayout* notes_ = nullptr;
    std::vector<QString> shownNotes_;
    QWidget* adding_ = nullptr;
    std::vector<StickerAddButton*> modes_;
    StickerPackField* packField_ = nullptr;
    QVBoxLayout* addingTail_ = nullptr;
    QWidget* addingTailBox_ = nullptr;
    QWidget* folderPanel_ = nullptr;
    KitLabel* folderName_ = nullptr;
    std::map<std::string, StickerCard*> cards_;
    QTimer* failures_ = nullptr;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace orvane
