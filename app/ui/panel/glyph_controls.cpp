/*
 * Builds the panel rows that edit the glyph effect. build() copies the current glyph settings out
 * of the model and adds pickers, sliders and the phrase field in display order; that copy also
 * decides which optional rows appear. A choice in a picker or a keystroke in the phrase field goes
 * through edit(), which narrows an edit of the whole look to its glyph part. The row callbacks
 * keep a reference to the model, so the model must outlive the rows.
 */
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "app/model/app_model.h"
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

namespace glyph_controls {

using Glyphs = GlyphSettings;

// `change` is captured by reference, so this relies on editLook running the edit before it
// returns.
void edit(AppModel& model, const std::function<void(Glyphs&)>& change) {
    editLook(model, [&](MotionSettings& look) { change(look.effects.glyphs); });
}

std::string rowId(const char* name) { return std::string("glyphs.") + name; }

// Keeps a value and its title together, so the two parallel lists that picker() splits them into
// cannot fall out of step.
template <class E>
struct Option {
    E value;
    std::string title;
};

// A picker over `options` in the order given (not always the case order).
template <class E>
Row picker(AppModel& model, E Glyphs::*field, RowKind kind, const char* id, const char* title,
           std::vector<Option<E>> options) {
    std::vector<std::string> titles;
    std::vector<E> values;
    // Stays -1 when the stored value matches none of the options.
    int selected = -1;
    const E current = model.motion().effects.glyphs.*field;
    for (const Option<E>& o : options) {
        // The size before the push is this option's own index: the third option is matched while
        // two values are stored, giving 2.
        if (o.value == current) selected = static_cast<int>(values.size());
        titles.push_back(o.title);
        values.push_back(o.value);
    }
    // The callback runs after this function has returned, so it owns the list of values and a copy
    // of the member pointer; only the model is held by reference.
    return choiceRow(kind, rowId(id), uiString(title), std::move(titles), selected,
                     [&model, field, values = std::move(values)](int i) {
                         // Tested while the index is still signed: -1 cast to std::size_t would
                         // become a huge index.
                         if (i < 0 || i >= static_cast<int>(values.size())) return;
                         const E v = values[static_cast<std::size_t>(i)];
                         edit(model, [&](Glyphs& s) { s.*field = v; });
                     });
}

// The phrase: a wrapping field that grows from one line to four and scrolls past that. Every
// edit is stored as typed.
class PhraseEdit : public QPlainTextEdit {
public:
    PhraseEdit() {
        // Tab moves on to the next control instead of typing a tab character into the phrase.
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // The height is not the layout's to choose: fitHeight() sets it from the number of wrapped
        // lines.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            fitHeight();
            if (!quiet_ && write_) {
                // Called through a copy, because the write may lead to a refresh that calls show()
                // and replaces write_, and a std::function must not be replaced while it is
                // running.
                auto write = write_;
                write(toPlainText().toStdString());
            }
        });
        // No textChanged has come for the empty field yet, so the starting height of one line is
        // set here.
        fitHeight();
    }

    // Shows `text` unless the field already holds it, so typing keeps its cursor.
    void show(const std::string& text, std::function<void(const std::string&)> write) {
        // Replaced before the early return below, so even an unchanged text gets the newest
        // callback.
        write_ = std::move(write);
        const QString shown = QString::fromStdString(text);
        // setPlainText would also clear the undo history, another reason to skip it when nothing
        // differs.
        if (toPlainText() == shown) return;
        // setPlainText emits textChanged. The flag keeps that from being written back to the model
        // as if typed, while the height is still refitted, which blocking the signal would
        // prevent.
        quiet_ = true;
        setPlainText(shown);
        quiet_ = false;
    }

    // Lines of the wrapped text at the field's width, counted up to `most`.
    int lines(int most) const {
        // The width without the scroll bar: it only shows past four lines.
        const double width = contentsRect().width() - 2 * document()->documentMargin();
        int count = 0;
        for (QTextBlock b = document()->begin(); b.isValid() && count < most; b = b.next()) {
            // Before the field has a usable width nothing can be wrapped, so each paragraph counts
            // as one line.
            if (width <= 0) {
                ++count;
                continue;
            }
            // A separate layout measures the paragraph at the width computed above, without
            // touching the document's own layout, and with the same font and wrap options.
            QTextLayout layout(b.text(), font());
            layout.setTextOption(document()->defaultTextOption());
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid() && count < most;
                 line = layout.createLine()) {
                // Setting the width is what breaks the line: the next createLine() starts where
                // this one ended. An empty paragraph still yields one line.
                line.setLineWidth(width);
                ++count;
            }
            layout.endLayout();
        }
        return count;
    }

protected:
    // A new width moves the wrap points, so the same text may need another height.
    void resizeEvent(QResizeEvent* e) override {
        QPlainTextEdit::resizeEvent(e);
        fitHeight();
    }

private:
    void fitHeight() {
        // One more than can be shown is enough to know that the text overflows, so a long phrase
        // is not measured to its end. With nine wrapped lines this gives 5: the scroll bar is
        // allowed and four lines are shown.
        const int counted = lines(5);
        setVerticalScrollBarPolicy(counted > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        const int shown = std::clamp(counted, 1, 4);
        // All that surrounds the text vertically: the document margin above and below, rounded up
        // to whole pixels, the frame on both sides and the contents margins.
        const int margins = static_cast<int>(std::ceil(document()->documentMargin() * 2)) + frameWidth() * 2 +
                            contentsMargins().top() + contentsMargins().bottom();
        // For example, three lines at a spacing of 16 with margins of 10 make 58 pixels.
        const int height = shown * fontMetrics().lineSpacing() + margins;
        // Setting the height causes a resize event, which comes back here. The second pass finds
        // the height already right and stops.
        if (height != this->height()) setFixedHeight(height);
    }

    // True only while show() replaces the text.
    bool quiet_ = false;
    // Empty until the first show(), so the constructor's signal handler tests it before calling.
    std::function<void(const std::string&)> write_;
};

Row phraseRow(AppModel& model) {
    Row r;
    r.kind = RowKind::custom;
    r.id = rowId("phrase");
    r.customKind = "glyphs.phrase";
    r.title = uiString("Фраза");
    r.hint = uiString(
        "Фраза идёт по сетке как текст, строка за строкой, по кругу. Яркость решает, насколько буква видна "
        "и крупна; пробелы остаются пробелами.");
    r.text = model.motion().effects.glyphs.phrase;
    // Stores the text unchanged: no trimming, and an empty phrase is accepted too.
    r.setText = [&model](const std::string& text) { edit(model, [&](Glyphs& s) { s.phrase = text; }); };
    // The view is created without a parent, so whoever calls this has to take it over.
    r.makeView = [] { return new PhraseEdit; };
    // Holds the text and setter as they were when the row was built; showing a later phrase takes
    // a newly built row. The cast is unchecked, so the widget passed in must be one that makeView
    // created.
    r.updateView = [text = r.text, write = r.setText](QWidget* view) {
        static_cast<PhraseEdit*>(view)->show(text, write);
    };
    return r;
}

// Inside the namespace, so its helpers are found before any others batched into the same unit.
std::vector<Row> build(AppModel& model, PanelServices& services) {
    using G = Glyphs;
    // A copy, so the conditions further down all judge the same state.
    const Glyphs g = model.motion().effects.glyphs;
    const EffectFieldRows<Glyphs> f(model, &EffectSettings::glyphs, "glyphs");
    std::vector<Row> rows;
    rows.push_back(picker<G::Show>(model, &G::show, RowKind::menu, "show", "Где показывать",
                                   {{G::Show::everything, uiString("Всё")},
                                    {G::Show::motion, uiString("Движение")},
                                    {G::Show::people, uiString("Люди")},
                                    {G::Show::depth, uiString("Глубина")}}));
    // Letters first: the set most looks start from.
    rows.push_back(picker<G::Characters>(model, &G::characters, RowKind::menu, "characters", "Символы",
                                         {{G::Characters::letters, uiString("Буквы  rcxsuaSPARmW")},
                                          {G::Characters::classic, uiString("Классика  .:-=+*#%@")},
                                          {G::Characters::symbols, uiString("Цифры и знаки")},
                                          {G::Characters::fine, uiString("Тонкая шкала (70)")},
                                          {G::Characters::phrase, uiString("Своя фраза")}}));
    // The phrase and its speed are listed only while the phrase is the chosen character set.
    // Choosing another set hides the rows and leaves the stored phrase as it is.
    if (g.characters == G::Characters::phrase) {
        rows.push_back(phraseRow(model));
        rows.push_back(f.slider(&G::flow, "flow", "Течение фразы",
                                "Фраза бежит по сетке, как бегущая строка: букв в секунду. 0 — стоит.", 0, 30,
                                "%.0f"));
    }
    rows.push_back(f.slider(&G::cellSize, "cellSize", "Размер символа",
                            "Высота символа в пикселях при 1080p.", 8, 40, "%.0f"));
    rows.push_back(f.slider(&G::spacing, "spacing", "Интервал",
                            "Ширина клетки к высоте: меньше — буквы плотнее друг к другу.", 0.45, 1, "%.2f"));
    rows.push_back(f.slider(&G::contrast, "contrast", "Контраст",
                            "Как резко светлое переходит в плотные символы, тёмное — в редкие.", 0.5, 3,
                            "%.2f"));
    rows.push_back(
        f.slider(&G::edges, "edges", "Штрихи по краям",
                 "На резких краях — | / - \\ по направлению края: контуры читаются лучше. 0 — выключено.", 0,
                 1, "%.2f"));
    rows.push_back(f.slider(&G::shuffle, "shuffle", "Перебор в движении",
                            "Где движется, символы мелькают случайными; в покое оседают.", 0, 1, "%.2f"));
    rows.push_back(f.slider(&G::sensitivity, "sensitivity", "Чувствительность",
                            "Насколько малое движение считается движением.", 0.2, 3, "%.2f"));
    rows.push_back(f.slider(&G::trail, "trail", "След движения", "Как долго держится то, что двигалось.", 0.5,
                            0.98, "%.2f"));

    std::vector<Option<G::Ink>> inks;
    // The entries follow allCases() and the shared title() instead of a list written out here.
    for (G::Ink ink : allCases<G::Ink>()) inks.push_back({ink, uiString(orvane::title(ink))});
    // The system theme decides "auto" here: the desktop's own light or dark setting.
    rows.push_back(hinted(
        uiString("Светлые — для тёмного фона, тёмные — для светлого: картинка переворачивается, плотные "
                 "символы там, где темно, и лицо читается, а не выглядит негативом. Авто — по теме "
                 "системы."),
        picker<G::Ink>(model, &G::ink, RowKind::segments, "ink", "Символы", std::move(inks))));
    rows.push_back(picker<G::Colour>(
        model, &G::colour, RowKind::segments, "colour", "Цвет",
        {{G::Colour::camera, uiString("Как в камере")}, {G::Colour::tint, uiString("Один тон")}}));
    // A tone is offered only when the symbols take a single colour instead of the camera's.
    if (g.colour == G::Colour::tint)
        rows.push_back(picker<G::Tint>(model, &G::tint, RowKind::segments, "tint", "Тон",
                                       {{G::Tint::green, uiString("Зелёный")},
                                        {G::Tint::white, uiString("Белый")},
                                        {G::Tint::amber, uiString("Янтарный")},
                                        {G::Tint::cyan, uiString("Голубой")}}));
    rows.push_back(f.slider(&G::saturation, "saturation", "Насыщенность",
                            "Насколько сочные цвета камеры у символов. 1 — как в камере.", 0, 3, "%.2f"));
    rows.push_back(
        f.slider(&G::lift, "lift", "Подсветка тёмных",
                 "Светлые символы: тёмные цвета светлее, чтобы читались на тёмном рабочем столе. Тёмные "
                 "символы: светлые цвета гуще. 0 — как есть.",
                 0, 1, "%.2f"));
    rows.push_back(
        f.slider(&G::shadow, "shadow", "Тень или ореол",
                 "Светлые символы: тёмная тень, чтобы читались и на светлых окнах. Тёмные: светлый ореол "
                 "для тёмных окон. 0 — без тени.",
                 0, 1, "%.2f"));
    rows.push_back(f.slider(&G::depthFade, "depthFade", "Дальнее тусклее",
                            "Нужна модель «Глубина». 0 — выключено.", 0, 1, "%.2f"));
    rows.push_back(f.slider(&G::depthSize, "depthSize", "Дальнее мельче",
                            "Нужна модель глубины. 0 — все символы одного размера.", 0, 1, "%.2f"));
    // The depth model's rows come last, and only if something uses depth: the show mode, or either
    // slider above zero. Showing everything with depthFade 0 and depthSize 0.6 is enough to add
    // them.
    if (g.show == G::Show::depth || std::max(g.depthFade, g.depthSize) > 0)
        for (Row& r : modelRow(services, ModelLibrary::Model::depth)) rows.push_back(std::move(r));
    return rows;
}

}  // namespace glyph_controls

// The entry point for other panel files; the glyph section appends this list after its own look
// and layout rows.
std::vector<Row> glyphControls(AppModel& model, PanelServices& services) {
    return glyph_controls::build(model, services);
}

}  // namespace orvane::panel
