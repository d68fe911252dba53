/*
 * Builds the models settings: the model rows with YAMNet's status, the models folder with an offer
 * to remove unfinished downloads, and the choice of sound classifier. modelsPage() first settles
 * the folder and whether YAMNet is in it, and the sections are derived from those two answers.
 * Since disk and downloads can change while the page is open, the folder and cleanup callbacks
 * check again when pressed. The cleanup and classifier callbacks then ask for a new evaluation.
 * YamnetLine and FolderLine only display what their rows hand to show().
 */
#include "app/ui/settings/models_page.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>

#include "app/model/app_model.h"
#include "app/sound/yamnet_classifier.h"
#include "app/sources/model_library.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_pages.h"

namespace orvane::settings {

namespace fs = std::filesystem;

namespace models_page {

using panel::FormSection;
using panel::Row;
using panel::RowKind;
using panel::SectionForm;
using panel::uiString;

// The name must be longer than the ending: "net.onnx.partial" counts, a file called just
// ".partial" does not. The comparison is case-sensitive.
bool isLeftover(const std::string& name) {
    for (std::string_view end : {std::string_view(".partial"), std::string_view(".download")})
        if (name.size() > end.size() && name.ends_with(end)) return true;
    return false;
}

// True if either isDownloading() or the reported state says so for at least one model. Without a
// library there is nothing to ask, and the answer is false.
bool downloadRuns(const ModelLibrary* library) {
    if (!library) return false;
    for (ModelLibrary::Model m : ModelLibrary::allModels)
        if (library->isDownloading(m) || library->state(m).kind == ModelLibrary::State::Kind::downloading)
            return true;
    return false;
}

// The path as the user reads it: the home folder as "~".
std::string shortPath(const fs::path& path) {
    // The character after the home prefix must be a slash or the end. With home "/home/me",
    // "/home/me/models" becomes "~/models", while "/home/me2/models" stays as it is. A home of "/"
    // is not shortened, or every absolute path would match.
    const std::string full = path.string();
    const std::string home = QDir::homePath().toStdString();
    if (home.size() > 1 && full.starts_with(home) && (full.size() == home.size() || full[home.size()] == '/'))
        return std::string("~").append(full, home.size());
    return full;
}

QLabel* label(QWidget* parent, double points) {
    auto* l = new QLabel(parent);
    // Plain text keeps Qt from reading markup into names and paths that happen to contain angle
    // brackets.
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(points));
    return l;
}

void setText(QLabel* l, const QString& text) {
    if (l->text() != text) l->setText(text);
}

// A title with its second line in the secondary colour, as the model rows show theirs.
struct Texts {
    // Plain pointers: the labels belong to the widget passed to addTexts() as their parent and go
    // away with it.
    QLabel* title;
    QLabel* subtitle;
};

// Adds the two lines as one column that takes the spare width, so whatever the caller adds to the
// line afterwards sits at its right edge. Both labels wrap, so a long subtitle grows downwards.
Texts addTexts(QWidget* owner, QHBoxLayout* line) {
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    Texts t{label(owner, SectionForm::kTextSize), label(owner, SectionForm::kCaptionSize)};
    t.title->setWordWrap(true);
    t.subtitle->setWordWrap(true);
    t.subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(t.title);
    column->addWidget(t.subtitle);
    line->addLayout(column, 1);
    return t;
}

QPixmap installedMark() {
    return QPixmap::fromImage(
        Symbols::image(QStringLiteral("checkmark.circle.fill"), 18, QColor(52, 199, 89)));
}

// YAMNet's line. Installed, its check stands where the model rows have theirs: a hidden,
// inactive "Удалить" keeps the room of their remove button.
class YamnetLine : public QWidget {
public:
    YamnetLine() {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        texts_ = addTexts(this, line);
        texts_.title->setText(QStringLiteral("YAMNet"));
        mark_ = new QLabel(this);
        mark_->setPixmap(installedMark());
        mark_->setToolTip(uiText("Установлена"));
        mark_->setAccessibleName(uiText("Установлена"));
        line->addWidget(mark_);
        // It carries the same caption as the real remove button, so its width follows the font and
        // the language without a fixed number.
        room_ = new QPushButton(uiText("Удалить"), this);
        room_->setEnabled(false);
        room_->setFocusPolicy(Qt::NoFocus);
        line->addWidget(room_);
        missing_ = label(this, SectionForm::kTextSize);
        missing_->setForegroundRole(QPalette::PlaceholderText);
        missing_->setText(uiText("Не установлена"));
        line->addWidget(missing_);
    }

    // This overload hides QWidget::show(), so a plain show() cannot be called through a YamnetLine
    // pointer; visibility goes through setVisible() or the base class.
    void show(bool installed, const std::string& subtitle) {
        setText(texts_.subtitle, modelText(subtitle));
        mark_->setVisible(installed);
        missing_->setVisible(!installed);
        // Never drawn: it only holds its place beside the check.
        QSizePolicy keep = room_->sizePolicy();
        // The room is kept only beside the check. When YAMNet is missing the space is released,
        // and the "not installed" label ends at the right edge.
        keep.setRetainSizeWhenHidden(installed);
        room_->setSizePolicy(keep);
        room_->setVisible(false);
    }

private:
    Texts texts_{};
    QLabel* mark_ = nullptr;
    QPushButton* room_ = nullptr;
    QLabel* missing_ = nullptr;
};

// The models folder's line: the title, the folder's name with its full path as the tooltip,
// and the button that shows it in the file manager.
class FolderLine : public QWidget {
public:
    FolderLine() {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // The note while there is no folder is the row's hint, under the whole line.
        auto* title = label(this, SectionForm::kTextSize);
        title->setText(uiText("Папка моделей"));
        line->addWidget(title, 1, Qt::AlignVCenter);
        icon_ = new QLabel(this);
        line->addWidget(icon_, 0, Qt::AlignVCenter);
        name_ = label(this, SectionForm::kTextSize);
        name_->setForegroundRole(QPalette::PlaceholderText);
        name_->setMaximumWidth(160);
        line->addWidget(name_, 0, Qt::AlignVCenter);
        reveal_ = new QPushButton(uiText("Показать в папке"), this);
        reveal_->setAutoDefault(false);
        line->addWidget(reveal_, 0, Qt::AlignVCenter);
        connect(reveal_, &QPushButton::clicked, this, [this] {
            // A copy is called, because the press may lead to show(), which replaces press_ while
            // the function is still running.
            auto press = press_;
            if (press) press(0);
        });
    }

    void show(const Row& r) {
        // Reads the row as folderRow() fills it: text is the name, valueText the path, on whether
        // the folder exists, choose the press.
        press_ = r.choose;
        const QString path = modelText(r.valueText);
        const QString name = modelText(r.text);
        name_->setToolTip(path);
        name_->setAccessibleName(name);
        // The name is cut in its middle to the label's maximum of 160 pixels. The accessible name
        // keeps it whole, and the tooltip has the full path.
        setText(name_, name_->fontMetrics().elidedText(name, Qt::ElideMiddle, name_->maximumWidth()));
        // The symbol is drawn again only when there is none yet or the palette colour differs from
        // the one remembered in "tint", as after a change between light and dark.
        if (icon_->pixmap().isNull() ||
            icon_->property("tint") != name_->palette().color(QPalette::PlaceholderText))
            paintIcon();
        reveal_->setEnabled(r.on);
    }

private:
    void paintIcon() {
        const QColor tint = name_->palette().color(QPalette::PlaceholderText);
        icon_->setPixmap(QPixmap::fromImage(Symbols::image(QStringLiteral("folder"), 16, tint)));
        icon_->setProperty("tint", tint);
    }

    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QPushButton* reveal_ = nullptr;
    std::function<void(int)> press_;
};

Row yamnetRow(bool installed, const fs::path& folder) {
    Row row;
    row.kind = RowKind::custom;
    row.id = "models.yamnet";
    row.customKind = "settings.yamnet";
    row.text = "YAMNet";
    row.on = installed;
    row.valueText =
        installed
            ? uiString("Распознаёт, что звучит: голос, инструменты · %1", shortPath(folder.parent_path()))
            : uiString(
                  "Её файлы YAMNet.onnx и YAMNet.json кладут в папку моделей; без неё звуки "
                  "не распознаются.");
    row.makeView = [] { return static_cast<QWidget*>(new YamnetLine); };
    row.updateView = [installed, subtitle = row.valueText](QWidget* w) {
        // A widget of another type is left untouched, since the cast then gives null.
        if (auto* line = dynamic_cast<YamnetLine*>(w)) line->show(installed, subtitle);
    };
    return row;
}

// The folder's row: `text` the folder's name, `valueText` its path, `hint` the note while it
// does not exist, `on` whether it exists; `choose` shows it.
Row folderRow(const fs::path& folder, bool exists, const std::function<void(const fs::path&)>& reveal) {
    Row row;
    row.kind = RowKind::custom;
    row.id = "models.folder";
    row.customKind = "settings.modelsFolder";
    row.text = folder.filename().string();
    row.valueText = folder.string();
    row.on = exists;
    if (!exists) row.hint = uiString("Появится после первого скачивания.");
    row.options = {uiString("Показать в папке")};
    // The folder is checked again at the press, as it may have vanished since the row was built.
    // symlink_status does not follow a link, so a link counts as existing even if its target is
    // gone; with the error code, a failed lookup reads as missing instead of throwing.
    row.choose = [folder, reveal](int) {
        std::error_code ec;
        if (reveal && fs::exists(fs::symlink_status(folder, ec))) reveal(folder);
    };
    // Copied before makeView and updateView are set, so the row kept inside updateView holds the
    // data and the press but no view functions of its own.
    Row shown = row;
    row.makeView = [] { return static_cast<QWidget*>(new FolderLine); };
    row.updateView = [shown = std::move(shown)](QWidget* w) {
        if (auto* line = dynamic_cast<FolderLine*>(w)) line->show(shown);
    };
    return row;
}

}  // namespace models_page

std::vector<std::string> leftoverDownloads(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder sets ec here, the loop is skipped and the list comes back
    // empty, without an exception.
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (models_page::isLeftover(name)) names.push_back(std::move(name));
    }
    // An error midway drops the names found so far, so callers get either the full listing or
    // nothing.
    if (ec) names.clear();
    return names;
}

// Returns how many entries could not be deleted. 0 also covers a folder without leftovers and one
// that could not be listed.
int removeLeftovers(const fs::path& folder) {
    int left = 0;
    for (const std::string& name : leftoverDownloads(folder)) {
        // A listed name is one plain component, so the entry lies directly inside the folder;
        // remove_all deletes a symbolic link itself and never descends through one.
        std::error_code ec;
        fs::remove_all(folder / name, ec);
        // An entry that disappeared in the meantime is not an error for remove_all, so it is not
        // counted.
        if (ec) ++left;
    }
    return left;
}

std::vector<panel::FormSection> modelsPage(PageContext& c) {
    using namespace models_page;
    std::vector<FormSection> sections{pageHeader(SettingsPage::models)};
    ModelLibrary* library = c.actions.models;
    // Without a library the default folder stands in, so the page can still be built.
    const fs::path folder = library ? library->settings().folder : ModelLibrary::modelsFolder();
    // Just the file name is taken from modelFile(); it is looked up in the folder shown on this
    // page, which may differ from the default one.
    const bool yamnet = YAMNet::isInstalled(folder / YAMNet::modelFile().filename());

    FormSection models;
    models.id = "models.models";
    models.header = uiString("Нейросети");
    panel::PanelServices services;
    services.models = library;
    // modelRow() returns a list, so one model may add several rows; they are moved out of that
    // temporary list.
    for (ModelLibrary::Model m : ModelLibrary::allModels)
        for (Row& r : panel::modelRow(services, m, panel::ModelWording::list))
            models.rows.push_back(std::move(r));
    models.rows.push_back(yamnetRow(yamnet, folder));
    models.footer = uiString(
        "Модели нужны только эффектам, которые их просят; без них эти эффекты идут по "
        "лёгкому пути.");
    sections.push_back(std::move(models));

    FormSection place;
    place.id = "models.place";
    place.header = uiString("Папка");
    std::error_code ec;
    place.rows.push_back(
        folderRow(folder, fs::exists(fs::symlink_status(folder, ec)), c.actions.revealFolder));
    // A file a running download still writes is not offered for removal.
    if (!downloadRuns(library) && !leftoverDownloads(folder).empty())
        place.rows.push_back(warningRow("models.leftovers", uiString("Недокачанный файл занимает место."),
                                        uiString("Убрать"), [library, folder, invalidate = c.invalidate] {
                                            // A download may have started after the row was shown,
                                            // so this is asked again before deleting. The count of
                                            // failures is not used: entries that remain are found
                                            // by the next evaluation, which brings the warning
                                            // back.
                                            if (!downloadRuns(library)) removeLeftovers(folder);
                                            if (invalidate) invalidate();
                                        }));
    sections.push_back(std::move(place));

    FormSection sound;
    sound.id = "models.sound";
    sound.header = uiString("Звук");
    AppModel& model = c.model;
    // The three labels below are written by hand in the order of allCases(). A case added or moved
    // there needs its label at the same index, or the menu would set something other than it says.
    // The callback keeps its own copy of the array.
    constexpr auto choices = allCases<SoundClassifierChoice>();
    // A stored value that is not among the choices gives -1 below, which leaves the menu without a
    // selection.
    const auto chosen = std::find(choices.begin(), choices.end(), model.soundClassifier());
    Row classifier =
        panel::choiceRow(RowKind::menu, "models.classifier", uiString("Распознавание звука"),
                         {uiString("Встроенный"), uiString("YAMNet"), uiString("YAMNet + голос системы")},
                         chosen == choices.end() ? -1 : static_cast<int>(chosen - choices.begin()),
                         [&model, choices, invalidate = c.invalidate](int i) {
                             if (i < 0 || i >= static_cast<int>(choices.size())) return;
                             model.setSoundClassifier(choices[static_cast<std::size_t>(i)]);
                             if (invalidate) invalidate();
                         });
    classifier.hint = uiString("Кто называет, что звучит; YAMNet точнее: 57 против 39 %.");
    sound.rows.push_back(std::move(classifier));
    // Any choice other than macos is taken to need YAMNet, so the warning also appears for the one
    // that combines it with the system's voice detection.
    if (model.soundClassifier() != SoundClassifierChoice::macos && !yamnet)
        sound.rows.push_back(warningRow("models.classifierWarning",
                                        uiString("YAMNet не установлена — звуки не распознаются.")));
    sections.push_back(std::move(sound));
    return sections;
}

}  // namespace orvane::settings
