/*
 * Shows the sticker sets as a grid of switchable cards, with notes, ways to add pictures, and a
 * separate panel while a custom folder is in use. Signals from the library and the model lead to
 * refresh, which gathers a StickerPickerInput, turns it into StickerPickerRows with plain
 * functions, and updates the widgets from those rows. User actions don't touch the widgets' data:
 * they write new motion settings to the model or call the library, whose signals bring the change
 * back. Dialogs and copying finish later, so their callbacks hold guarded pointers.
 */
#include "app/ui/cards/sticker_picker.h"

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/collage/collage_images.h"
#include "app/model/app_model.h"
#include "app/stage/window_level.h"
#include "app/ui/cards/collage_sets.h"
#include "app/ui/cards/sticker_thumbs.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace fs = std::filesystem;
using Source = CollageLibrary::Source;

namespace {

constexpr double kStickerPickerMargin = 16;
constexpr int kCardHeight = 150;
// The card height plus the grid's vertical spacing of 10. The layout sets its spacing on its own,
// so these numbers must change together, or the visibility test in askVisiblePiles drifts from
// what is on screen.
constexpr int kRowPitch = 160;
constexpr int kGridCap = 416;

// A leading "~" is the home folder, as the picture loader reads the stored folder.
fs::path expandTilde(const std::string& folder) {
    // Only "~" alone or "~/" at the start counts: "~/Pics" becomes home/Pics, while "~bob" is kept
    // as it is. The min keeps substr in range for the one-character "~".
    if (folder == "~" || folder.rfind("~/", 0) == 0)
        return fs::path(QDir::homePath().toStdString()) /
               folder.substr(std::min<std::size_t>(2, folder.size()));
    return fs::path(folder);
}

// A note of the picker: the circled mark and an orange text over as many lines as it needs.
class StickerNote : public QWidget {
public:
    StickerNote(const QString& text, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* mark =
            new SymbolView(QStringLiteral("exclamationmark.circle"), 11.5, KitLabel::Tone::warning(), this);
        row->addWidget(mark, 0, Qt::AlignTop);
        label = new KitLabel(text, 11.5, KitWeight::regular, KitLabel::Tone::warning(), KitLabel::Lines::wrap,
                             this);
        row->addWidget(label, 1);
    }
    KitLabel* label = nullptr;
};

// A text button in the accent colour that opens something.
class StickerLink : public KitControl {
public:
    StickerLink(const QString& text, double points, QWidget* parent)
        : KitControl(parent), text_(text), points_(points) {
        setCursor(Qt::PointingHandCursor);
        setAccessible(*this, text, QAccessible::Link);
    }
    // Rounds up so that a fractional text width is not cut off, with 2 px to spare.
    QSize sizeHint() const override {
        const QFont f = kitFont(points_);
        return {static_cast<int>(std::ceil(textWidth(f, text_))) + 2,
                static_cast<int>(std::ceil(lineHeight(f)))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(kitFont(points_));
        p.setPen(hovered() ? Chrome::accent.lighter(120) : Chrome::accent);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
    double points_;
};

// A rounded box in faint ink behind its content.
class InkBox : public QWidget {
public:
    InkBox(double radius, double opacity, QWidget* parent)
        : QWidget(parent), radius_(radius), opacity_(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedPath(rect(), radius_), Chrome::inkAt(schemeOf(this), opacity_));
    }

private:
    double radius_;
    double opacity_;
};

// The count badge's capsule.
class BadgeBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsulePath(rect()), Chrome::inkAt(schemeOf(this), 0.08));
    }
};

// Laid over the picker while files are dragged over it.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        // The highlight lies over the cards, so pointer events must pass through it to what is
        // beneath. It stays hidden until setDropping shows it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A faint accent over the cards, which stay in sight, in a border drawn inside the edge.
        p.fillPath(roundedPath(QRectF(rect()), 16), withOpacity(Chrome::accent, 0.08));
        // The 2 px pen is centred on its path, so the path is inset by 1 and its radius drops from
        // 16 to 15; the border's outer edge then meets the filled shape.
        p.setPen(QPen(Chrome::accent, 2));
        p.drawPath(roundedPath(QRectF(rect()).adjusted(1, 1, -1, -1), 15));
        const QString text = uiText("Отпусти — добавлю в «Мои картинки»");
        const QFont f = kitFont(13, KitWeight::semibold);
        const double icon = 15;
        // Icon, 6 px gap and text are centred together as one block.
        const double w = icon + 6 + textWidth(f, text);
        const double x = (width() - w) / 2;
        const double y = height() / 2.0;
        Symbols::paint(p, QRectF(x, y - icon / 2, icon, icon), QStringLiteral("photo.badge.plus"), Chrome::accent,
                       Symbols::Weight::semibold);
        p.setFont(f);
        p.setPen(Chrome::accent);
        p.drawText(QRectF(x + icon + 6, y - 10, w, 20), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
};

// Pictures, stickers and folders in one dialog: a chosen folder is taken as it is rather than
// opened (a double click still opens it), and the accept button keeps its own title, which the
// dialog would turn into "Open" while a folder is selected.
class PicturesDialog final : public QFileDialog {
public:
    explicit PicturesDialog(QWidget* owner) : QFileDialog(owner) {
        // Only the widget dialog lets one selection hold files and folders.
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        setWindowTitle(uiText("Картинки, стикеры или папки с ними — они скопируются в «Мои картинки»"));
        setLabelText(QFileDialog::Accept, uiText("Добавить"));
        setNameFilters(
            {uiText("Картинки и стикеры") +
                 QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.tif *.tiff *.heic "
                                "*.avif *.webm *.tgs *.PNG *.JPG *.JPEG *.WEBM *.TGS)"),
             uiText("Все файлы") + QStringLiteral(" (*)")});
        // Queued so that it runs after the dialog has handled the same change and set its own
        // title; a direct call could be overwritten at once.
        const auto keepTitle = [this] {
            QMetaObject::invokeMethod(
                this, [this] { setLabelText(QFileDialog::Accept, uiText("Добавить")); }, Qt::QueuedConnection);
        };
        connect(this, &QFileDialog::currentChanged, this, keepTitle);
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, keepTitle);
    }

    // Ends the dialog with the selection as it stands. QFileDialog::accept would enter a selected
    // folder instead, so once all chosen paths exist this goes straight to QDialog::accept.
    // Callers should therefore rely on finished and selectedFiles, as the file dialog's own
    // selection signals are bypassed.
    void accept() override {
        const QStringList files = selectedFiles();
        const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const bool up = name && name->text() == QStringLiteral("..");
        // Anything missing, or "..", is the dialog's own business (it says so, or goes up).
        if (files.isEmpty() || up ||
            !std::all_of(files.begin(), files.end(), [](const QString& f) { return QFileInfo::exists(f); })) {
            QFileDialog::accept();
            return;
        }
        QDialog::accept();
    }
};

// Opens a file dialog above the stage and the bar: the bar's card is a popup that a dialog
// closes, so the dialog stands on its own at the modal panels' level until it is answered.
void openDialog(QFileDialog* dialog) {
    dialog->open();
    WindowStacking::showAtLevel(dialog, WindowLevel::modalPanel);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] { WindowStacking::forget(dialog); });
    QObject::connect(dialog, &QObject::destroyed, [dialog] { WindowStacking::forget(dialog); });
    dialog->raise();
    dialog->activateWindow();
}

// Widgets are hidden at once but deleted later. A click on "Убрать готовые" can lead back here
// through downloadsChanged while that very link is still handling its click, so an immediate
// delete would pull it from under its own signal.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            clearLayout(l);
            delete l;
        }
        delete item;
    }
}

}  // namespace

int stickerFlyingLimit() { return CollageImages::kSlots; }

// Counts the sets that are not listed as hidden. A set is on unless its id is listed, so a newly
// added one starts on, and a hidden id with no set behind it does not affect the count.
int stickerShownCount(const std::vector<Source>& sources, const std::vector<std::string>& hidden) {
    return static_cast<int>(std::count_if(sources.begin(), sources.end(), [&](const Source& s) {
        return std::find(hidden.begin(), hidden.end(), s.id) == hidden.end();
    }));
}

// Two cards to a row, rounded up, less the spacing after the last row: 1 or 2 sets give 150, 3
// give 310, and 5 would give 470 but are capped at 416, after which the grid scrolls. Zero sets
// would give -10, so the caller asks only when there are some.
int stickerGridHeight(std::size_t sets) {
    const int rows = static_cast<int>((sets + 1) / 2);
    return std::min(rows * kRowPitch - 10, kGridCap);
}

// Walks the sources rather than the failed ids, so titles come in the grid's order and a failed id
// whose set is gone is left out.
std::optional<QString> stickerFailureNote(const std::vector<Source>& sources,
                                          const std::set<std::string>& failed) {
    QStringList titles;
    for (const Source& s : sources)
        if (failed.count(s.id)) titles << modelText(s.title);
    if (titles.isEmpty()) return std::nullopt;
    return uiText("Не удалось прочитать: %1", {titles.join(QStringLiteral(", "))});
}

// The present state picks the direction: an id found in the hidden list is to be switched on, and
// one not found is to be switched off.
std::vector<std::string> stickerToggled(const std::vector<std::string>& hidden, const std::string& id) {
    const bool off = std::find(hidden.begin(), hidden.end(), id) != hidden.end();
    return collageSwitched(hidden, id, off);
}

std::vector<std::string> stickerRemoved(std::vector<std::string> hidden, const std::string& id) {
    std::erase(hidden, id);
    return hidden;
}

QString stickerFolderName(const std::string& folder) {
    fs::path path(folder);
    // A trailing slash leaves the last component empty, so "/home/Pics/" is stepped back to
    // "/home/Pics" and gives "Pics". The root has no name even then, and the whole path is shown.
    if (path.filename().empty()) path = path.parent_path();
    const std::string name = path.filename().string();
    return modelText(name.empty() ? folder : name);
}

// Works out what refresh shows from one input, without touching a widget. A custom folder replaces
// the sets altogether, so that case returns early and leaves the other rows at their defaults.
StickerPickerRows stickerPickerRows(const StickerPickerInput& in) {
    StickerPickerRows rows;
    if (!in.folder.empty()) {
        rows.folderPanel = true;
        rows.folderName = stickerFolderName(in.folder);
        return rows;
    }
    const int shown = stickerShownCount(in.sources, in.hidden);
    const int total = static_cast<int>(in.sources.size());
    rows.empty = in.sources.empty();
    if (!rows.empty) {
        // With three sets and one of them hidden this reads "2 из 3".
        rows.badge = uiText("%1 из %2", {QString::number(shown), QString::number(total)});
        rows.gridHeight = stickerGridHeight(in.sources.size());
    }
    for (const Source& s : in.sources) {
        StickerCardRow card;
        card.id = s.id;
        card.title = modelText(s.title);
        card.count = modelText(collageCountText(s));
        card.animated = s.animated;
        card.on = std::find(in.hidden.begin(), in.hidden.end(), s.id) == in.hidden.end();
        card.removable = isRemovableSet(s.id);
        rows.cards.push_back(std::move(card));
    }
    // The notes keep a fixed order: too many or none chosen first, then the unreadable sets.
    // Refresh compares the list as a whole, so a change of order would rebuild the notes.
    const int limit = stickerFlyingLimit();
    if (shown > limit)
        rows.notes.push_back(uiText("Включено %1 — одновременно летают первые %2 по алфавиту.",
                                    {QString::number(shown), QString::number(limit)}));
    if (!rows.empty && shown == 0)
        rows.notes.push_back(uiText("Ничего не выбрано — летают встроенные стикеры."));
    if (auto failure = stickerFailureNote(in.sources, in.failed)) rows.notes.push_back(*failure);
    rows.addingPack = in.addingPack;
    rows.linkForm = in.canDownload;
    if (in.message) rows.message = modelText(*in.message);
    for (const auto& d : in.downloads) rows.downloads.push_back(stickerDownloadLine(d));
    rows.clearFinished = stickerShowsClearFinished(in.downloads);
    return rows;
}

QFileDialog* makePicturesDialog(QWidget* owner) { return new PicturesDialog(owner); }

// Binds the picker to the shared library, thumbnails and image loader and to real dialogs. The
// picker tests the callbacks and thumbs before use, so those may be left empty in another set of
// services; library is used unchecked and must be set.
StickerPickerServices StickerPickerServices::standard() {
    StickerPickerServices s;
    s.library = &CollageLibrary::shared();
    s.thumbs = &StickerThumbs::shared();
    s.failedSources = [] { return CollageImages::shared().failedSources(); };
    s.libraryFolder = CollageImages::defaultFolder();
    s.choosePictures = [](QWidget* owner, std::function<void(std::vector<fs::path>)> done) {
        QFileDialog* dialog = makePicturesDialog(owner ? owner->window() : nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The callback runs for every answer: a cancelled dialog hands over an empty list. The
        // selection is read here, while the dialog still exists, since WA_DeleteOnClose removes it
        // after closing.
        QObject::connect(dialog, &QFileDialog::finished, dialog,
                         [dialog, done = std::move(done)](int result) {
                             std::vector<fs::path> chosen;
                             if (result == QDialog::Accepted)
                                 for (const QString& f : dialog->selectedFiles())
                                     chosen.emplace_back(f.toStdString());
                             done(std::move(chosen));
                         });
        openDialog(dialog);
    };
    s.chooseFolder = [](QWidget* owner, std::function<void(std::optional<fs::path>)> done) {
        auto* dialog = new QFileDialog(owner ? owner->window() : nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setWindowTitle(uiText("Папка, картинки из которой будут летать вместо твоих наборов"));
        dialog->setLabelText(QFileDialog::Accept, uiText("Выбрать"));
        QObject::connect(dialog, &QFileDialog::finished, dialog,
                         [dialog, done = std::move(done)](int result) {
                             const QStringList files = dialog->selectedFiles();
                             // Cancelling, or accepting with nothing selected, reports nullopt,
                             // which the picker takes as no change.
                             if (result == QDialog::Accepted && !files.isEmpty())
                                 done(fs::path(files.front().toStdString()));
                             else
                                 done(std::nullopt);
                         });
        openDialog(dialog);
    };
    s.reveal = [](const fs::path& folder) {
        // A folder that is not there shows nothing.
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) return;
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    };
    return s;
}

StickerPicker::StickerPicker(AppModel& model, std::function<void()> close, QWidget* parent)
    : StickerPicker(model, std::move(close), StickerPickerServices::standard(), parent) {}

// Builds each section once; later changes go through refresh, which shows, hides and refills them.
// The signals are connected before the library is asked to refresh, so a change it reports is not
// missed.
StickerPicker::StickerPicker(AppModel& model, std::function<void()> close, StickerPickerServices services,
                             QWidget* parent)
    : QWidget(parent), model_(model), close_(std::move(close)), services_(std::move(services)) {
    setFixedWidth(kWidth);
    setAcceptDrops(true);
    setAccessible(*this, uiText("Стикеры"), QAccessible::Grouping);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kStickerPickerMargin, kStickerPickerMargin, kStickerPickerMargin,
                               kStickerPickerMargin);
    column->setSpacing(14);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(new KitLabel(uiText("Стикеры"), 17, KitWeight::semibold, KitLabel::Tone::ink(),
                                   KitLabel::Lines::one, this));
    titles->addWidget(
        new KitLabel(uiText("Что летает вокруг тебя. Нажми на набор, чтобы включить или выключить."), 11.5,
                     KitWeight::regular, KitLabel::Tone::sub(), KitLabel::Lines::wrap, this));
    header->addLayout(titles, 1);
    badgeBox_ = new BadgeBox(this);
    auto* badgeLine = new QHBoxLayout(badgeBox_);
    badgeLine->setContentsMargins(8, 3, 8, 3);
    badge_ = new KitLabel({}, 11, KitWeight::medium, KitLabel::Tone::sub(), KitLabel::Lines::one, badgeBox_);
    badgeLine->addWidget(badge_);
    header->addWidget(badgeBox_, 0, Qt::AlignTop);
    column->addLayout(header);

    // Sets, notes and the adding section.
    setsBlock_ = new QWidget(this);
    auto* sets = new QVBoxLayout(setsBlock_);
    sets->setContentsMargins(0, 0, 0, 0);
    sets->setSpacing(14);
    scroll_ = new QScrollArea(setsBlock_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    // The cards lie on the card's own plate.
    for (QWidget* w : {static_cast<QWidget*>(scroll_), scroll_->viewport()}) {
        w->setAutoFillBackground(false);
        w->setAttribute(Qt::WA_TranslucentBackground);
        w->setStyleSheet(QStringLiteral("background: transparent;"));
    }
    gridBox_ = new QWidget;
    gridBox_->setAutoFillBackground(false);
    gridBox_->setAttribute(Qt::WA_TranslucentBackground);
    gridLayout_ = new QGridLayout(gridBox_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(10);
    gridLayout_->setVerticalSpacing(10);
    gridLayout_->setAlignment(Qt::AlignTop);
    gridLayout_->setColumnStretch(0, 1);
    gridLayout_->setColumnStretch(1, 1);
    // The scroll area takes ownership of gridBox_, which is why it was created without a parent.
    scroll_->setWidget(gridBox_);
    sets->addWidget(scroll_);
    // Scrolling brings in rows whose piles have not been asked for yet.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { askVisiblePiles(); });

    emptyBox_ = new InkBox(14, 0.05, setsBlock_);
    auto* empty = new QVBoxLayout(emptyBox_);
    empty->setContentsMargins(16, 22, 16, 22);
    empty->setSpacing(8);
    empty->addWidget(
        new SymbolView(QStringLiteral("sparkles.rectangle.stack"), 28, KitLabel::Tone::sub(), emptyBox_), 0,
        Qt::AlignHCenter);
    auto* emptyText =
        new KitLabel(uiText("Пока пусто — летают встроенные стикеры. Добавь стикерпак или свои "
                            "картинки ниже, или просто перетащи их сюда."),
                     12, KitWeight::regular, KitLabel::Tone::sub(), KitLabel::Lines::wrap, emptyBox_);
    emptyText->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    empty->addWidget(emptyText);
    sets->addWidget(emptyBox_);

    auto* notesBox = new QWidget(setsBlock_);
    notes_ = new QVBoxLayout(notesBox);
    notes_->setContentsMargins(0, 0, 0, 0);
    notes_->setSpacing(14);
    sets->addWidget(notesBox);

    adding_ = new QWidget(setsBlock_);
    auto* adding = new QVBoxLayout(adding_);
    adding->setContentsMargins(0, 0, 0, 0);
    adding->setSpacing(10);
    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    // The order matters: refresh lights modes_[0] as the pack button, so that entry has to stay
    // first. The other two open dialogs and are never lit.
    const struct {
        const char* title;
        const char* symbol;
        void (StickerPicker::*action)();
    } modes[] = {{"Стикерпак", "paperplane", &StickerPicker::flipAddingPack},
                 {"Свои картинки", "photo.badge.plus", &StickerPicker::choosePictures},
                 {"Своя папка", "folder", &StickerPicker::chooseFolder}};
    for (const auto& m : modes) {
        auto* button = new StickerAddButton(uiText(m.title), QString::fromUtf8(m.symbol), adding_);
        connect(button, &KitControl::clicked, this, [this, action = m.action] { (this->*action)(); });
        modeRow->addWidget(button, 1);
        modes_.push_back(button);
    }
    adding->addLayout(modeRow);
    // The typed link and token are kept in the picker's own members, and the field reaches them
    // through these four callbacks. The lambdas capture this, which holds because the field is the
    // picker's descendant.
    packField_ =
        new StickerPackField(*services_.library,
                             {[this] { return link_; }, [this](QString t) { link_ = std::move(t); },
                              [this] { return token_; }, [this](QString t) { token_ = std::move(t); }},
                             adding_);
    adding->addWidget(packField_);
    addingTailBox_ = new QWidget(adding_);
    addingTail_ = new QVBoxLayout(addingTailBox_);
    addingTail_->setContentsMargins(0, 0, 0, 0);
    addingTail_->setSpacing(10);
    adding->addWidget(addingTailBox_);
    auto* hint = new QHBoxLayout;
    hint->addWidget(new KitLabel(uiText("Картинки можно просто перетащить сюда."), 11, KitWeight::regular,
                                 KitLabel::Tone::sub(), KitLabel::Lines::one, adding_));
    hint->addStretch(1);
    auto* reveal = new StickerLink(uiText("Показать в папке"), 11, adding_);
    connect(reveal, &KitControl::clicked, this, [this] {
        if (services_.reveal) services_.reveal(services_.libraryFolder);
    });
    hint->addWidget(reveal);
    adding->addLayout(hint);
    sets->addWidget(adding_);
    column->addWidget(setsBlock_);

    // The custom folder's panel.
    folderPanel_ = new QWidget(this);
    auto* panel = new QVBoxLayout(folderPanel_);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(12);
    auto* folderBox = new InkBox(14, 0.06, folderPanel_);
    auto* folderRow = new QHBoxLayout(folderBox);
    folderRow->setContentsMargins(12, 12, 12, 12);
    folderRow->setSpacing(12);
    folderRow->addWidget(
        new SymbolView(QStringLiteral("folder.fill"), 28, KitLabel::Tone::fixed(Chrome::accent), folderBox));
    auto* folderText = new QVBoxLayout;
    folderText->setSpacing(2);
    folderName_ = new KitLabel({}, 13, KitWeight::semibold, KitLabel::Tone::ink(),
                               KitLabel::Lines::oneElidedMiddle, folderBox);
    folderText->addWidget(folderName_);
    folderText->addWidget(new KitLabel(uiText("Летает вся эта папка с подпапками."), 11, KitWeight::regular,
                                       KitLabel::Tone::sub(), KitLabel::Lines::one, folderBox));
    folderRow->addLayout(folderText, 1);
    panel->addWidget(folderBox);
    auto* folderButtons = new QHBoxLayout;
    folderButtons->setSpacing(8);
    folderButtons->addWidget(new CardButton(
        uiText("Вернуть мои стикеры"),
        [this] {
            // The sets switched off before stay off.
            MotionSettings look = model_.motion();
            look.effects.collage.folder.clear();
            model_.setMotion(std::move(look));
        },
        folderPanel_));
    folderButtons->addWidget(new CardButton(
        uiText("Другая папка…"), [this] { chooseFolder(); }, folderPanel_));
    folderButtons->addStretch(1);
    auto* revealFolder = new StickerLink(uiText("Показать в папке"), 12, folderPanel_);
    connect(revealFolder, &KitControl::clicked, this, [this] {
        if (services_.reveal) services_.reveal(expandTilde(model_.motion().effects.collage.folder));
    });
    folderButtons->addWidget(revealFolder, 0, Qt::AlignVCenter);
    panel->addLayout(folderButtons);
    column->addWidget(folderPanel_);

    dropHighlight_ = new DropHighlight(this);

    CollageLibrary* library = services_.library;
    // The signals share one type in this list, so one with different arguments needs a connect of
    // its own, as motionChanged and modeChanged have below.
    for (auto signal :
         {&CollageLibrary::sourcesChanged, &CollageLibrary::messageChanged, &CollageLibrary::downloadsChanged,
          &CollageLibrary::hasTokenChanged, &CollageLibrary::serviceChanged})
        connect(library, signal, this, [this] { refresh(); });
    connect(&model_, &AppModel::motionChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::modeChanged, this, [this](AppModel::Mode mode) {
        if (mode != AppModel::Mode::collage && close_) close_();
    });
    // A pile that was not ready when asked for is asked for again here, once the thumbnails report
    // a change.
    if (services_.thumbs)
        connect(services_.thumbs, &StickerThumbs::pilesChanged, this, [this] { askVisiblePiles(); });

    failures_ = new QTimer(this);
    failures_->setInterval(1000);
    connect(failures_, &QTimer::timeout, this, [this] { pollFailures(); });

    library->refresh();
    // pollFailures refreshes only when the failed set differs from the empty one it starts with,
    // so the explicit refresh after it is what guarantees the first fill.
    pollFailures();
    refresh();
}

StickerPicker::~StickerPicker() = default;

void StickerPicker::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Sets added or removed elsewhere show up each time the picker opens.
    if (e->spontaneous()) return;
    services_.library->refresh();
    pollFailures();
    if (!rows_.folderPanel) failures_->start();
    askVisiblePiles();
}

void StickerPicker::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // The failure note is read only while it can be seen.
    if (!e->spontaneous()) failures_->stop();
}

// Gathers the model's settings, the library's state and the picker's own flags in one place, so
// stickerPickerRows needs no access to any of them.
StickerPickerInput StickerPicker::input() const {
    const CollageLibrary& library = *services_.library;
    const CollageSettings& collage = model_.motion().effects.collage;
    StickerPickerInput in;
    in.sources = library.sources();
    in.hidden = collage.hidden;
    in.folder = collage.folder;
    in.failed = failed_;
    in.message = library.message();
    in.canDownload = library.canDownload();
    in.downloads = library.downloads();
    in.addingPack = addingPack_;
    return in;
}

// The pointer goes into the library's own list and may not outlive a change to it. Null means that
// the set has gone.
const Source* StickerPicker::source(const std::string& id) const {
    for (const Source& s : services_.library->sources())
        if (s.id == id) return &s;
    return nullptr;
}

StickerCard* StickerPicker::card(const std::string& id) const {
    const auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second;
}

// Runs each second while the timer is on, and so returns early unless the set of failed ids has
// changed. Without a failedSources service nothing counts as failed.
void StickerPicker::pollFailures() {
    std::set<std::string> failed =
        services_.failedSources ? services_.failedSources() : std::set<std::string>{};
    if (failed == failed_) return;
    failed_ = std::move(failed);
    refresh();
}

// Brings all widgets in line with the current state. It may be called at any time and often, so
// cards, notes and the adding tail are rebuilt only when their own data differ, and the rest is
// simply set again.
void StickerPicker::refresh() {
    StickerPickerRows rows = stickerPickerRows(input());
    // Can be true only before the first refresh: afterwards the rows hold cards, are marked empty,
    // or show the folder panel. It forces the notes and the tail to be set up once even if they
    // equal the defaults.
    const bool first = rows_.cards.empty() && cardIds_.empty() && !rows_.folderPanel && !rows_.empty;
    const StickerPickerRows old = std::move(rows_);
    // The new rows must be in place before the helpers below run, since rebuildCards,
    // rebuildAdding and askVisiblePiles read rows_ and not a parameter.
    rows_ = std::move(rows);

    badgeBox_->setVisible(rows_.badge.has_value());
    if (rows_.badge) badge_->setText(*rows_.badge);
    setsBlock_->setVisible(!rows_.folderPanel);
    folderPanel_->setVisible(rows_.folderPanel);
    folderName_->setText(rows_.folderName);
    // The failure note's timeline runs only while the notes are on screen.
    if (rows_.folderPanel)
        failures_->stop();
    else if (!failures_->isActive())
        failures_->start();

    scroll_->setVisible(!rows_.empty);
    emptyBox_->setVisible(rows_.empty);
    if (!rows_.empty) scroll_->setFixedHeight(rows_.gridHeight);
    rebuildCards();

    if (first || old.notes != rows_.notes) {
        clearLayout(notes_);
        for (const QString& note : rows_.notes)
            notes_->addWidget(new StickerNote(note, notes_->parentWidget()));
        // An empty box left visible would still take the layout's 14 px spacing.
        notes_->parentWidget()->setVisible(!rows_.notes.empty());
    }
    modes_[0]->setLit(rows_.addingPack);
    packField_->setVisible(rows_.addingPack);
    packField_->refresh();
    // Download lines compare by their counts too, so each step of progress rebuilds this tail,
    // while the link and token fields sit outside it and keep their focus and cursor.
    if (first || old.message != rows_.message || old.downloads != rows_.downloads ||
        old.clearFinished != rows_.clearFinished)
        rebuildAdding();
    // Comes after rebuildCards, because cards that were just created have no pile yet.
    askVisiblePiles();
}

// Cards are recreated only when the ids or their order change. Otherwise the same widgets stay and
// just get their new row, so switching a set on or off does not disturb the grid or its piles.
void StickerPicker::rebuildCards() {
    std::vector<std::string> ids;
    for (const auto& c : rows_.cards) ids.push_back(c.id);
    if (ids != cardIds_) {
        clearLayout(gridLayout_);
        // Cleared together with the layout: the old cards live until their deferred deletion, and
        // card() must not find them in the meantime.
        cards_.clear();
        int i = 0;
        for (const StickerCardRow& row : rows_.cards) {
            auto* card = new StickerCard(row, {}, gridBox_);
            card->setFixedHeight(kCardHeight);
            // Fills the grid left to right: card 3 goes to row 1, column 1. askVisiblePiles
            // derives a card's row from its index in the same way.
            gridLayout_->addWidget(card, i / 2, i % 2);
            cards_[row.id] = card;
            ++i;
        }
        cardIds_ = std::move(ids);
    }
    for (const StickerCardRow& row : rows_.cards) {
        StickerCard::Actions actions;
        QPointer<StickerPicker> self(this);
        // An action keeps the set's id, not a reference, and looks the set up when it is clicked;
        // if the picker or the set has gone by then, nothing happens.
        const auto with = [self](std::string id, void (StickerPicker::*act)(const Source&)) {
            return [self, id = std::move(id), act] {
                if (!self) return;
                if (const Source* s = self->source(id)) {
                    // Copied because the action may change the library's list, as remove does, and
                    // still reads the source afterwards.
                    const Source copy = *s;
                    (self->*act)(copy);
                }
            };
        };
        actions.toggle = with(row.id, &StickerPicker::toggle);
        actions.only = with(row.id, &StickerPicker::only);
        if (row.removable) actions.remove = with(row.id, &StickerPicker::remove);
        actions.reveal = [self, id = row.id] {
            if (!self || !self->services_.reveal) return;
            // The id "." stands for the library folder itself; any other id is the name of a
            // subfolder in it.
            const fs::path folder =
                id == "." ? self->services_.libraryFolder : self->services_.libraryFolder / id;
            self->services_.reveal(folder);
        };
        cards_[row.id]->setRow(row, std::move(actions));
    }
}

void StickerPicker::rebuildAdding() {
    clearLayout(addingTail_);
    if (rows_.message) addingTail_->addWidget(new StickerNote(*rows_.message, addingTailBox_));
    for (const StickerDownloadLine& line : rows_.downloads)
        addingTail_->addWidget(new StickerDownloadRow(line, addingTailBox_));
    if (rows_.clearFinished) {
        auto* clear = new StickerLink(uiText("Убрать готовые"), 11, addingTailBox_);
        connect(clear, &KitControl::clicked, this, [this] { services_.library->clearFinished(); });
        addingTail_->addWidget(clear, 0, Qt::AlignLeft);
    }
    // Hidden when there is no message, download or link, so the empty box does not add a 10 px
    // gap.
    addingTailBox_->setVisible(addingTail_->count() > 0);
}

void StickerPicker::askVisiblePiles() {
    if (!services_.thumbs || rows_.folderPanel) return;
    // Only the rows in the scroll's window ask for their piles: the rest are never decoded
    // until they scroll in.
    const int top = scroll_->verticalScrollBar()->value();
    // A card is skipped if it ends at or above top, or starts at or below bottom. With a height of
    // 416 and no scrolling, the rows at 0, 160 and 320 ask and the one at 480 does not; scrolled
    // to 150, the first row drops out and the one at 480 comes in.
    const int bottom = top + std::max(rows_.gridHeight, 1);
    const auto& sources = services_.library->sources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const int rowTop = static_cast<int>(i / 2) * kRowPitch;
        if (rowTop + kCardHeight <= top || rowTop >= bottom) continue;
        // The library's list can be ahead of the cards until the next refresh, so a set that has
        // no card yet is passed over.
        if (StickerCard* c = card(sources[i].id)) c->setPile(services_.thumbs->pile(sources[i]));
    }
}

// Tells whether the piles of the rows at the top of the grid are loaded, counted from position 0
// whatever the scroll bar says. It only asks and starts no loading; with no thumbs service or in
// the folder panel there is nothing to wait for.
bool StickerPicker::pilesReady() const {
    if (!services_.thumbs || rows_.folderPanel) return true;
    const int bottom = std::max(rows_.gridHeight, 1);
    const auto& sources = services_.library->sources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Rows come in ascending order, so the first one below the window ends the search.
        if (static_cast<int>(i / 2) * kRowPitch >= bottom) break;
        if (!services_.thumbs->loaded(sources[i])) return false;
    }
    return true;
}

// The one path by which the card actions change the hidden list: copy the settings, edit the list,
// write all of it back. It does not refresh the picker; that follows from the model's
// motionChanged.
void StickerPicker::editHidden(const std::function<void(std::vector<std::string>&)>& change) {
    MotionSettings look = model_.motion();
    change(look.effects.collage.hidden);
    model_.setMotion(std::move(look));
}

void StickerPicker::toggle(const Source& source) {
    editHidden([&](std::vector<std::string>& h) { h = stickerToggled(h, source.id); });
}

void StickerPicker::only(const Source& source) {
    editHidden(
        [&](std::vector<std::string>& h) { h = collageOnly(services_.library->sources(), source.id); });
}

// The source is read again after the library call, so the caller has to pass one that does not
// live in the library's list; the card actions pass a copy.
void StickerPicker::remove(const Source& source) {
    services_.library->remove(source);
    // Also when the folder could not be deleted: the id has no set to switch any more.
    editHidden([&](std::vector<std::string>& h) { h = stickerRemoved(h, source.id); });
}

void StickerPicker::add(std::vector<fs::path> files) {
    if (files.empty()) return;
    // The callback holds the model and not the picker, so pictures that finish copying after the
    // picker has closed still switch their set on. The settings are read only then, which keeps
    // changes made during the copying.
    QPointer<AppModel> model(&model_);
    services_.library->add(std::move(files), [model](int copied) {
        // If nothing was copied, a set that was switched off stays off.
        if (!model || copied < 1) return;
        // New pictures fly: the own set comes on, even when it was switched off.
        MotionSettings look = model->motion();
        std::erase(look.effects.collage.hidden, std::string("mine"));
        model->setMotion(std::move(look));
    });
}

void StickerPicker::choosePictures() {
    if (!services_.choosePictures) return;
    // The picker may be destroyed while the dialog is open; the files are then dropped, because
    // adding goes through it.
    QPointer<StickerPicker> self(this);
    services_.choosePictures(this, [self](std::vector<fs::path> files) {
        // What went away while the dialog was open is left out.
        std::erase_if(files, [](const fs::path& f) {
            std::error_code ec;
            return !fs::exists(f, ec);
        });
        if (self && !files.empty()) self->add(std::move(files));
    });
}

void StickerPicker::chooseFolder() {
    if (!services_.chooseFolder) return;
    // Only the model is needed for the result, so the choice counts even if the picker has gone in
    // the meantime.
    QPointer<AppModel> model(&model_);
    services_.chooseFolder(this, [model](std::optional<fs::path> folder) {
        std::error_code ec;
        // A cancelled dialog, an empty path or a folder that no longer exists leaves the settings
        // as they were. The hidden list is not touched, so the sets return as they were once the
        // folder is cleared.
        if (!model || !folder || folder->empty() || !fs::is_directory(*folder, ec)) return;
        MotionSettings look = model->motion();
        look.effects.collage.folder = folder->string();
        model->setMotion(std::move(look));
    });
}

void StickerPicker::flipAddingPack() {
    // A view flag of the picker, not a setting of the model, so no signal follows and refresh is
    // called directly.
    addingPack_ = !addingPack_;
    refresh();
}

// Returns true if at least one URL was a local file, which is what makes dropEvent accept the
// drop. It says nothing about whether the library took the file.
bool StickerPicker::drop(const QList<QUrl>& urls) {
    bool any = false;
    // One add per file, as each arrives.
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        any = true;
        add({fs::path(url.toLocalFile().toStdString())});
    }
    return any;
}

void StickerPicker::setDropping(bool dropping) {
    if (dropping_ == dropping) return;
    dropping_ = dropping;
    // Held by pointer: the highlight has no type of its own that a search by type could tell apart.
    if (QWidget* highlight = dropHighlight_) {
        // The highlight is in no layout, so it is fitted to the picker, 6 px in from each edge,
        // whenever the state changes.
        highlight->setGeometry(rect().adjusted(6, 6, -6, -6));
        highlight->setVisible(dropping);
        highlight->raise();
    }
}

void StickerPicker::paintEvent(QPaintEvent*) {}

void StickerPicker::dragEnterEvent(QDragEnterEvent* e) {
    const QMimeData* data = e->mimeData();
    const bool files =
        data && data->hasUrls() &&
        std::any_of(data->urls().begin(), data->urls().end(), [](const QUrl& u) { return u.isLocalFile(); });
    if (!files) return;
    e->acceptProposedAction();
    setDropping(true);
}

void StickerPicker::dragLeaveEvent(QDragLeaveEvent*) { setDropping(false); }

void StickerPicker::dropEvent(QDropEvent* e) {
    // Qt sends no leave event after a drop, so the highlight has to be taken down here as well.
    setDropping(false);
    if (e->mimeData() && drop(e->mimeData()->urls())) e->acceptProposedAction();
}

}  // namespace orvane
