/*
 * Turns the current state of one downloadable model into panel rows: a line with the title, the
 * purpose and the action that fits the state, then a progress bar while it downloads or a message
 * after a failure. The state is read once and copied into the rows' closures, so the widgets show
 * a snapshot and do not ask the library themselves. A press travels from the button through the
 * row's `choose` to the library, and its effect becomes visible when the rows are built again and
 * `updateView` runs.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/panel/warning_row.h"

namespace orvane::panel {

namespace model_row {

// QProgressBar counts in integers, so a fraction from 0 to 1 is scaled to this many steps.
constexpr int kProgressSteps = 1000;

// Plain text keeps Qt from reading markup into a model's title or purpose, and wrapping lets a
// long purpose take several lines.
QLabel* plainLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// The model's title with its purpose under it, and at the end of the line the action of the
// state: one button, or the installed mark and the remove button. Updated in place.
class ModelLine : public QWidget {
public:
    // The widget starts without a parent, so whoever calls `makeView` has to place it. The labels
    // and the button belong to it and are deleted with it.
    ModelLine() {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = plainLabel(this);
        title_->setFont(kitFont(SectionForm::kTextSize));
        purpose_ = plainLabel(this);
        purpose_->setFont(kitFont(SectionForm::kCaptionSize));
        // The form's palette carries its secondary colour there.
        purpose_->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(title_);
        texts->addWidget(purpose_);
        // The stretch of 1 gives spare width to the texts and so keeps the mark and the button at
        // the end of the line.
        line->addLayout(texts, 1);
        mark_ = new QLabel(this);
        mark_->setToolTip(uiText("Установлена"));
        mark_->setAccessibleName(uiText("Установлена"));
        line->addWidget(mark_);
        button_ = new QPushButton(this);
        // In a dialog an auto-default button can be pressed by Enter, which must not start a
        // download or a removal.
        button_->setAutoDefault(false);
        line->addWidget(button_);
        // The handler calls a copy because the press may change the state and lead to show(),
        // which assigns `press_`; the running closure has to survive that. The index is 0 since
        // the row has one option.
        connect(button_, &QPushButton::clicked, this, [this] {
            auto press = press_;
            if (press) press(0);
        });
    }

    // Can be called again for any state: everything that depends on the state is set on each call,
    // so nothing stays behind from the previous one. A row without options hides the button.
    void show(const Row& r) {
        press_ = r.choose;
        setText(title_, modelText(r.text));
        setText(purpose_, modelText(r.valueText));
        const QString action = r.options.empty() ? QString() : modelText(r.options.front());
        if (button_->text() != action) button_->setText(action);
        button_->setAccessibleName(action);
        button_->setVisible(!action.isEmpty());
        mark_->setVisible(r.on);
        // The picture is drawn the first time the model is seen installed and reused after that;
        // later calls only change the visibility.
        if (r.on && mark_->pixmap().isNull())
            mark_->setPixmap(QPixmap::fromImage(
                Symbols::image(QStringLiteral("checkmark.circle.fill"), 18, QColor(52, 199, 89))));
        // The remove button is destructive: red.
        QPalette buttonColours;
        // `buttonColours` starts empty on each call. With another tone it stays empty, so a button
        // that was red goes back to its inherited colours.
        if (r.tone == Tone::red)
            for (auto group : {QPalette::Active, QPalette::Inactive})
                buttonColours.setColor(group, QPalette::ButtonText, QColor(255, 69, 58));
        button_->setPalette(buttonColours);
    }

private:
    static void setText(QLabel* l, const QString& t) {
        if (l->text() != t) l->setText(t);
    }

    QLabel* title_ = nullptr;
    QLabel* purpose_ = nullptr;
    QLabel* mark_ = nullptr;
    QPushButton* button_ = nullptr;
    // Empty until the first show(), which is why the click handler tests it.
    std::function<void(int)> press_;
};

class ProgressLine : public QProgressBar {
public:
    ProgressLine() {
        setRange(0, kProgressSteps);
        setTextVisible(false);
        setMaximumHeight(8);
    }
};

}  // namespace model_row

// Gives no rows without a library, otherwise one or two. In the list wording the size follows the
// purpose; in the other wording the title is put in a phrase and the size moves to the download
// button.
std::vector<Row> modelRow(PanelServices& services, ModelLibrary::Model model, ModelWording wording) {
    using namespace model_row;
    using Kind = ModelLibrary::State::Kind;
    ModelLibrary* library = services.models;
    if (!library) return {};
    const std::string name(toString(model));
    // A single copy decides the button, the tone and the second row, so they agree with each
    // other.
    const ModelLibrary::State state = library->state(model);

    // The line's texts ride in the row: `text` the title, `valueText` the purpose, `options`
    // the action's button, `on` the installed mark; `choose` presses the button.
    Row line;
    line.kind = RowKind::custom;
    line.customKind = "modelLine";
    // The model's name is part of the id, so the rows of several models can stand in one section
    // without clashing.
    line.id = "model." + name + ".line";
    // The size of the files the library would fetch.
    const auto& catalogue = library->settings().catalogue;
    const auto found = catalogue.find(model);
    // Rounded to whole megabytes: 44.6 reads as 45. A model that is not in the catalogue reads as
    // 0.
    const std::string size =
        uiString("%1 МБ", cFormat("%.0f", found == catalogue.end() ? 0 : found->second.megabytes()));
    const bool list = wording == ModelWording::list;
    line.text = list ? uiString(ModelLibrary::title(model))
                     : uiString("Модель «%1»", std::string(ModelLibrary::title(model)));
    line.valueText = uiString(ModelLibrary::purpose(model));
    if (list) line.valueText += " · " + size;
    switch (state.kind) {
        case Kind::missing:
        // A failed model offers the same download as a missing one; only the button's title
        // differs, and the retry title leaves out the size.
        case Kind::failed: {
            std::string title;
            if (state.kind == Kind::failed) {
                title = uiString("Повторить");
            } else {
                title = list ? uiString("Скачать") : uiString("Скачать · %1", size);
            }
            line.options = {std::move(title)};
            // The closures hold the bare library pointer, so the library must outlive the rows and
            // the widgets that keep copies of them.
            line.choose = [library, model](int) { library->download(model); };
            break;
        }
        case Kind::downloading:
            line.options = {uiString("Отмена")};
            line.choose = [library, model](int) { library->cancel(model); };
            break;
        case Kind::installed:
            line.on = true;
            line.tone = Tone::red;
            line.options = {uiString("Удалить")};
            line.choose = [library, model](int) { library->remove(model); };
            break;
    }
    // Copied before the view closures are set, so the row captured by `updateView` does not carry
    // them.
    Row shown = line;
    // The tone colours the form's title and value labels, which this row leaves empty.
    line.makeView = [] { return static_cast<QWidget*>(new ModelLine); };
    line.updateView = [shown = std::move(shown)](QWidget* w) {
        if (auto* v = dynamic_cast<ModelLine*>(w)) v->show(shown);
    };

    std::vector<Row> rows{std::move(line)};
    if (state.kind == Kind::downloading) {
        Row bar;
        bar.kind = RowKind::custom;
        bar.customKind = "modelProgress";
        bar.id = "model." + name + ".progress";
        bar.value = state.progress;
        // For example 0.4567 becomes step 457 and 1.3 is held at 1000. NaN and infinity are sent
        // to 0 first, because clamp lets NaN through and lround has no defined result for it.
        const int position =
            std::isfinite(state.progress)
                ? static_cast<int>(std::lround(std::clamp(state.progress, 0.0, 1.0) * kProgressSteps))
                : 0;
        bar.makeView = [] { return static_cast<QWidget*>(new ProgressLine); };
        bar.updateView = [position](QWidget* w) {
            if (auto* p = dynamic_cast<QProgressBar*>(w); p && p->value() != position) p->setValue(position);
        };
        rows.push_back(std::move(bar));
    } else if (state.kind == Kind::failed) {
        // The settings' list warns in orange; an effect's group keeps its red caption.
        std::string id = "model." + name + ".failed";
        std::string text = uiString("Не скачалась: %1", state.message);
        rows.push_back(list ? warningRow(std::move(id), std::move(text))
                            : captionRow(std::move(id), std::move(text), Tone::red));
    }
    return rows;
}

}  // namespace orvane::panel
