/*
 * Builds the rows that decide which pictures the collage uses. With an empty `folder` these are
 * the library's sets, each with a switch, followed by the pack rows; otherwise a single row stands
 * for the folder and leads back. The custom rows carry plain data next to makeView and updateView,
 * which create a widget and refill it on later updates. Switches edit `hidden`, the list of ids
 * that are off, and choosing a folder leaves that list alone. The handlers hold the model and the
 * library, which must outlive the rows.
 */
#include "app/model/collage_sources.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>
#include <utility>

#include "app/collage/collage_images.h"
#include "app/model/app_model.h"
#include "app/ui/cards/collage_sets.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/collage_controls.h"
#include "app/ui/panel/collage_views.h"
#include "app/ui/panel/elided_label.h"
#include "app/ui/panel/section_form.h"

namespace orvane::panel {

namespace collage_sources {

namespace fs = std::filesystem;
using Source = CollageLibrary::Source;

bool isPack(const std::string& id) { return isStickerPack(id); }

// A path as the user reads it: the home folder as "~".
std::string homeTilde(const fs::path& path) {
    // With the home folder /home/user, "/home/user/pics" becomes "~/pics".
    const std::string home = QDir::homePath().toStdString();
    const std::string p = path.string();
    // The slash in the prefix keeps a neighbour such as "/home/user2" from being shortened. An
    // empty home folder is ruled out first, since the prefix would then be "/" and match every
    // absolute path.
    if (!home.empty() && (p == home || p.rfind(home + "/", 0) == 0)) return "~" + p.substr(home.size());
    return p;
}

// A stored folder as a path: a leading "~" is the home folder, as the loader reads it.
fs::path expandTilde(const std::string& folder) {
    // Drops "~/" and appends the rest: "~/pics" leaves "pics". The slash has to go too, because
    // appending an absolute path would replace the home folder. A lone "~" is one character long,
    // and substr(2) would throw on it, hence the min. A form like "~name" is not expanded.
    if (folder == "~" || folder.rfind("~/", 0) == 0)
        return fs::path(QDir::homePath().toStdString()) /
               folder.substr(std::min<std::size_t>(2, folder.size()));
    return fs::path(folder);
}

// Plain text, so that markup characters in a title or count show as they are. The owner becomes
// the Qt parent and deletes the label.
QLabel* captionLabel(QWidget* owner) {
    auto* l = new QLabel(owner);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(SectionForm::kCaptionSize));
    return l;
}

// One picture set: its switch with title and count, the loader's failure and loading state
// (polled, since the loader is not observable), "Только этот" and, for a pack, the bin.
class SetRowView final : public QWidget {
public:
    // Everything the row shows and does, replaced as a whole by apply(). Each callback may be
    // empty: the handlers and polls check before calling, and remove is set only for packs.
    struct Line {
        std::string id;
        std::string title;
        std::string details;
        bool on = false;
        bool pack = false;
        std::function<void(bool)> setOn;
        std::function<void()> only;
        std::function<void()> remove;
        std::function<std::set<std::string>()> failed;
        std::function<std::optional<std::string>()> loading;
    };

    // Signals are connected once, here, and look into line_ when they fire. The same widget can
    // therefore be refilled for another set without reconnecting.
    SetRowView() {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* label = new QVBoxLayout;
        label->setSpacing(1);
        check_ = new QCheckBox(this);
        details_ = captionLabel(this);
        failure_ = captionLabel(this);
        failure_->setText(uiText("Не удалось прочитать ни одной картинки"));
        failure_->setVisible(false);
        label->addWidget(check_);
        label->addWidget(details_);
        label->addWidget(failure_);
        line->addLayout(label, 1);
        spinner_ = new QProgressBar(this);
        // An empty range turns the bar into a busy indicator, as the loader gives no percentage
        // here.
        spinner_->setRange(0, 0);
        spinner_->setTextVisible(false);
        spinner_->setFixedSize(28, 6);
        spinner_->setToolTip(uiText("Загружаю в видеопамять — первый раз"));
        spinner_->setVisible(false);
        line->addWidget(spinner_);
        only_ = new QPushButton(uiText("Только этот"), this);
        only_->setFlat(true);
        // In a dialog, push buttons are auto-default, and Return could press one of them while the
        // user is in another field.
        only_->setAutoDefault(false);
        only_->setFont(kitFont(SectionForm::kCaptionSize));
        line->addWidget(only_);
        remove_ = new QPushButton(this);
        remove_->setFlat(true);
        remove_->setAutoDefault(false);
        remove_->setProperty("symbol", QStringLiteral("trash"));
        remove_->setToolTip(uiText("Удалить стикерпак (файлы удаляются, его можно скачать снова)"));
        remove_->setAccessibleName(uiText("Удалить стикерпак (файлы удаляются, его можно скачать снова)"));
        line->addWidget(remove_);

        // An assistive tool's "Toggle" flips the box without a click.
        connect(check_, &QCheckBox::toggled, this, [this](bool on) {
            // Called through a local copy: switching changes the look, which can lead to apply()
            // replacing line_ and destroying the function while it still runs. The two buttons
            // below do the same.
            if (auto set = line_.setOn) set(on);
        });
        connect(only_, &QPushButton::clicked, this, [this] {
            if (auto only = line_.only) only();
        });
        connect(remove_, &QPushButton::clicked, this, [this] {
            if (auto remove = line_.remove) remove();
        });
        // Both timers belong to the widget and run until it is destroyed. The loading state
        // changes faster, so it is asked twice as often as the failures.
        auto* failures = new QTimer(this);
        failures->setInterval(1000);
        connect(failures, &QTimer::timeout, this, [this] { pollFailure(); });
        failures->start();
        auto* loading = new QTimer(this);
        loading->setInterval(500);
        connect(loading, &QTimer::timeout, this, [this] { pollLoading(); });
        loading->start();
    }

    // Brings the widget up to date with a new Line. The Line is stored first because the polls at
    // the end read it.
    void apply(Line line) {
        line_ = std::move(line);
        // A check box would take "&" for a shortcut mark.
        QString title = modelText(line_.title);
        // A title "A & B" is set as "A && B" and drawn with a single sign. The accessible name
        // gets the title unchanged.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (check_->text() != title) check_->setText(title);
        check_->setAccessibleName(modelText(line_.title));
        {
            // Without the blocker, setChecked would emit toggled and a mere refresh would write
            // the look again through setOn.
            const QSignalBlocker quiet(check_);
            check_->setChecked(line_.on);
        }
        details_->setText(modelText(line_.details));
        // The colours are worked out on each update and not in the constructor, so a changed
        // palette is picked up by the next apply().
        setCollageTextColour(details_, collageToneColour(this, Tone::secondary));
        setCollageTextColour(failure_, collageToneColour(this, Tone::red));
        remove_->setVisible(line_.pack);
        tintSymbolButtons({remove_}, palette());
        // Asked at once, since a reused row would otherwise show the state of its former set until
        // the next tick, up to a second.
        pollFailure();
        pollLoading();
    }

    QCheckBox* check() const { return check_; }
    QLabel* failure() const { return failure_; }
    QProgressBar* spinner() const { return spinner_; }
    QPushButton* remove() const { return remove_; }

private:
    // Each poll copies the loader's ids out under its lock and compares afterwards.
    void pollFailure() {
        // Without a probe the label stays hidden, as the constructor left it.
        if (!line_.failed) return;
        const std::set<std::string> failed = line_.failed();
        failure_->setVisible(failed.count(line_.id) > 0);
    }
    void pollLoading() {
        if (!line_.loading) return;
        const std::optional<std::string> loading = line_.loading();
        // Nothing being loaded and another set being loaded both hide the spinner.
        spinner_->setVisible(loading && *loading == line_.id);
    }

    QCheckBox* check_ = nullptr;
    QLabel* details_ = nullptr;
    QLabel* failure_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* only_ = nullptr;
    QPushButton* remove_ = nullptr;
    // The current data; the signal handlers and the timers read it at the moment they run.
    Line line_;
};

// The custom folder in place of the sets, with the way back.
class FolderRowView final : public QWidget {
public:
    FolderRowView() {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        symbol_ = new QLabel(this);
        name_ = new ElidedLabel(Qt::ElideMiddle);
        // Created without a parent, so it is attached here like its neighbours.
        name_->setParent(this);
        name_->setTextFormat(Qt::PlainText);
        // Ignored keeps a long folder name from widening the panel: the label takes the space left
        // over and shortens the text in the middle.
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        back_ = new QPushButton(uiText("Вернуть мемы и стикерпаки"), this);
        back_->setAutoDefault(false);
        line->addWidget(symbol_);
        line->addWidget(name_, 1);
        line->addWidget(back_);
        connect(back_, &QPushButton::clicked, this, [this] {
            // Copied before the call, because going back clears the folder and the update that
            // follows may replace the stored action.
            if (auto back = back_action_) back();
        });
    }

    void apply(const std::string& name, std::function<void()> back) {
        name_->setFullText(modelText(name));
        back_action_ = std::move(back);
        setCollageSymbol(symbol_, "folder", collageToneColour(this, Tone::normal));
    }

    QLabel* name() const { return name_; }
    QPushButton* back() const { return back_; }

private:
    QLabel* symbol_ = nullptr;
    ElidedLabel* name_ = nullptr;
    QPushButton* back_ = nullptr;
    std::function<void()> back_action_;
};

// Hands out the list of ids that are off, for the switch, the "only" button and the removal of a
// pack.
void editHidden(AppModel& model, const std::function<void(std::vector<std::string>&)>& change) {
    editLook(model, [&](MotionSettings& look) { change(look.effects.collage.hidden); });
}

Row setRow(CollageContext& context, const Source& source) {
    AppModel& model = context.model;
    CollageLibrary* library = context.services.collage;
    const auto& hidden = model.motion().effects.collage.hidden;
    SetRowView::Line line;
    // The data is copied out of the source, because the row may outlive this reference into the
    // library's list.
    line.id = source.id;
    line.title = source.title;
    line.details = collageSetDetails(source);
    // A set counts as on unless its id is in the hidden list, so a newly added set starts switched
    // on.
    line.on = std::find(hidden.begin(), hidden.end(), source.id) == hidden.end();
    line.pack = isPack(source.id);
    line.setOn = [&model, id = source.id](bool on) {
        editHidden(model, [&](std::vector<std::string>& h) { h = collageSwitched(h, id, on); });
    };
    line.only = [&model, library, id = source.id] {
        // Asks for the sets at the moment of the press, so one added after the row was built is
        // covered too.
        editHidden(model, [&](std::vector<std::string>& h) { h = collageOnly(library->sources(), id); });
    };
    if (line.pack)
        line.remove = [&model, library, source] {
            library->remove(source);
            // Also when the files could not be deleted: the id has no set to switch any more.
            editHidden(model, [&](std::vector<std::string>& h) { std::erase(h, source.id); });
        };
    line.failed = context.probes.failedSources;
    line.loading = context.probes.loadingSource;

    Row r;
    r.kind = RowKind::custom;
    r.id = "collage.set." + source.id;
    r.customKind = "collageSet";
    // The same state as in the view, readable without a widget; rows() counts the switched-on sets
    // by it.
    r.on = line.on;
    r.valueText = line.details;
    r.setOn = line.setOn;
    r.makeView = [] { return static_cast<QWidget*>(new SetRowView); };
    // Comes last because it moves line away, and the assignments above still read it. The cast
    // holds because the widget comes from makeView of a "collageSet" row.
    r.updateView = [line = std::move(line)](QWidget* w) { static_cast<SetRowView*>(w)->apply(line); };
    return r;
}

Row folderRow(AppModel& model, const std::string& folder) {
    // A path ending in a slash has an empty filename, so its parent is asked: "/data/pics/" gives
    // "pics", the same as "/data/pics".
    const std::string name = fs::path(folder).filename().empty()
                                 ? fs::path(folder).parent_path().filename().string()
                                 : fs::path(folder).filename().string();
    Row r;
    r.kind = RowKind::custom;
    r.id = "collage.folder";
    r.customKind = "collageFolder";
    // For the root "/" both attempts give nothing, and the stored text is shown instead.
    r.valueText = name.empty() ? folder : name;
    r.makeView = [] { return static_cast<QWidget*>(new FolderRowView); };
    r.updateView = [&model, shown = r.valueText](QWidget* w) {
        static_cast<FolderRowView*>(w)->apply(shown, [&model] {
            // The sets switched off before stay off.
            editLook(model, [](MotionSettings& look) { look.effects.collage.folder.clear(); });
        });
    };
    return r;
}

}  // namespace collage_sources

// Adds the animated part only when at least one picture is animated; otherwise the plain count is
// enough.
std::string collageSetDetails(const CollageLibrary::Source& source) {
    const std::string base = collageCountText(source);
    if (source.animated < 1) return base;
    return uiText("%1, из них анимированных %2",
                  {QString::fromStdString(base), QString::number(source.animated)})
        .toStdString();
}

namespace collage_sources {

std::vector<Row> rows(CollageContext& context) {
    CollageLibrary* library = context.services.collage;
    if (!library) return {};
    AppModel& model = context.model;
    PanelServices& services = context.services;
    const CollageSettings& c = model.motion().effects.collage;
    std::vector<Row> rows;

    Row title;
    title.kind = RowKind::text;
    title.id = "collage.sources";
    title.title = uiString("Что на фоне");
    title.tone = Tone::headline;
    rows.push_back(std::move(title));

    // An empty folder string is the mark for using the sets, so there is no separate flag to keep
    // in step.
    if (c.folder.empty()) {
        const auto& sources = library->sources();
        if (sources.empty())
            rows.push_back(
                hintRow("collage.empty",
                        uiString("Пока пусто: добавьте стикерпак ниже или положите картинки в %1. Сейчас "
                                 "— встроенные стикеры.",
                                 homeTilde(library->root()))));
        // Counts the rows just built and not the hidden list, which may hold ids that match no
        // set.
        int on = 0;
        for (const Source& s : sources) {
            rows.push_back(setRow(context, s));
            if (rows.back().on) ++on;
        }
        // The loader flies this many sets at once; the caption states its number.
        constexpr int flying = CollageImages::kSlots;
        // Exactly `flying` sets raise no caption; one more does.
        if (on > flying)
            rows.push_back(captionRow("collage.tooMany",
                                      uiText("Включено %1 — одновременно показываются первые %2 по алфавиту.",
                                             {QString::number(on), QString::number(flying)})
                                          .toStdString(),
                                      Tone::orange));
        // Not shown for an empty library, where the hint above already speaks of the built-in
        // stickers.
        if (!sources.empty() && on == 0)
            rows.push_back(captionRow("collage.noneChosen",
                                      uiString("Ничего не выбрано — на квадратах встроенные стикеры."),
                                      Tone::orange));
        // Packs can be added only in this branch: with a custom folder the sets are not in use.
        std::vector<Row> packs = collagePackRows(context);
        rows.insert(rows.end(), std::make_move_iterator(packs.begin()), std::make_move_iterator(packs.end()));
    } else {
        rows.push_back(folderRow(model, c.folder));
        rows.push_back(
            hintRow("collage.folderNote", uiString("Показывается вся выбранная папка с подпапками.")));
    }

    // Follows both branches. The handler goes by position: 0 picks a folder, 1 shows the current
    // one.
    Row buttons;
    buttons.kind = RowKind::buttons;
    buttons.id = "collage.folderButtons";
    buttons.options = {uiString("Своя папка…"), uiString("Показать в папке")};
    buttons.choose = [&model, &services, library](int i) {
        if (i == 0) {
            if (!services.pickFolder) return;
            // The answer may arrive after this handler has returned, so the callback captures only
            // the model and nothing local.
            services.pickFolder(uiString("Папка с картинками для Collage Trail"), uiString("Выбрать"),
                                [&model](std::optional<fs::path> chosen) {
                                    // A cancelled choice keeps the current folder. An empty path
                                    // is refused too, because storing it would switch back to the
                                    // sets.
                                    if (!chosen || chosen->empty()) return;
                                    editLook(model, [&](MotionSettings& look) {
                                        look.effects.collage.folder = chosen->string();
                                    });
                                });
        } else if (i == 1 && services.reveal) {
            // Read from the model at the press, since the folder may have changed after the rows
            // were built.
            const std::string& folder = model.motion().effects.collage.folder;
            // Without the expansion, "~/pics" would be looked up as a folder named "~" under the
            // working directory.
            const fs::path path = folder.empty() ? library->root() : expandTilde(folder);
            // A folder that is not there shows nothing.
            std::error_code ec;
            // The overload with an error code returns false instead of throwing, for instance when
            // the path cannot be read.
            if (fs::is_directory(path, ec)) services.reveal(path);
        }
    };
    rows.push_back(collageButtonsRow(std::move(buttons)));
    return rows;
}

}  // namespace collage_sources

std::vector<Row> collageSourcesRows(CollageContext& context) { return collage_sources::rows(context); }

}  // namespace orvane::panel
