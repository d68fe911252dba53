#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/collage/collage_library.h"
#include "app/ui/kit/plate_button.h"

class QLineEdit;

namespace orvane {

class CardButton;
class KitLabel;
class SetupField;

// One pack download as the sticker picker lists it.
struct StickerDownloadLine {
    enum class Indicator { clock, progress, check, warning };
    Indicator indicator = Indicator::clock;
    QString text;
    bool secondary = false;
    // The ring of a running download: `done` of `total` (at least 1).
    int done = 0;
    int total = 1;
    bool operator==(const StickerDownloadLine&) const = default;
};
StickerDownloadLine stickerDownloadLine(const CollageLibrary::Download& download);
// "Убрать готовые" shows once a download has finished or failed.
bool stickerShowsClearFinished(const std::vector<CollageLibrary::Download>& downloads);

// One of the picker's three add modes: a symbol over a title on a plate lit while its mode is open.
class StickerAddButton : public KitControl {
    Q_OBJECT

public:
    StickerAddButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    void setLit(bool lit);
    bool lit() const { return lit_; }
    const QString& title() const { return title_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
    QString symbol_;
    bool lit_ = false;
};

// The pack field: the link field with "Добавить" while packs can be fetched, else the bot token
// field with "Сохранить". The typed token is masked, handed to the library and dropped; it is
// never shown, logged or kept by the field.
class StickerPackField : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        std::function<QString()> link;
        std::function<void(QString)> setLink;
        std::function<QString()> token;
        std::function<void(QString)> setToken;
    };

    StickerPackField(CollageLibrary& library, Texts texts, QWidget* parent = nullptr);

    // Shows the form `canDownload` asks for.
    void refresh();
    bool linkForm() const { return linkForm_; }
    SetupField* linkField() const { return link_; }
    CardButton* addButton() const { return add_; }
    SetupField* tokenField() const { return token_; }
    CardButton* saveButton() const { return save_; }

    // The add action: the typed text goes to the library as typed, and the field empties.
    void addPack();
    void saveToken();

private:
    CollageLibrary& library_;
    Texts texts_;
    bool linkForm_ = false;
    QWidget* linkRow_ = nullptr;
    SetupField* link_ = nullptr;
    CardButton* add_ = nullptr;
    KitLabel* linkHint_ = nullptr;
    KitLabel* tokenHint_ = nullptr;
    QWidget* tokenRow_ = nullptr;
    SetupField* token_ = nullptr;
    CardButton* save_ = nullptr;
};

// One download row: the state's indicator and its text, at most two lines.
class StickerDownloadRow : public QWidget {
    Q_OBJECT

public:
    explicit StickerDownloadRow(StickerDownloadLine line, QWidget* parent = nullptr);
    void setLine(StickerDownloadLine line);
    const StickerDownloadLine& line() const { return line_; }
    KitLabel* label() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StickerDownloadLine line_;
    KitLabel* text_ = nullptr;
};

}  // namespace orvane
