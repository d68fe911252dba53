/*
 * Builds the rows of the cctv effect: a hint, a menu of reference looks, then controls for single
 * fields. The controls go through EffectFieldRows, while the menu writes through edit, since one
 * style can set several fields. The menu is a custom row: makeView builds its button with the
 * titles, and updateView hands that button the current callback. The list depends on the settings
 * in one place, where the detection model's rows appear only while objects is on, so it has to be
 * built again after that toggle changes.
 */
#include <QMenu>
#include <QPushButton>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/model/app_model.h"
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

namespace cctv_group {

using CCTV = CCTVTrackingSettings;

// Narrows a change of the whole look to its cctv settings. The inner function holds `change` by
// reference, so it may only run before this call returns.
void edit(AppModel& model, const std::function<void(CCTV&)>& change) {
    editLook(model, [&](MotionSettings& look) { change(look.effects.cctv); });
}

// Ids for the rows made here by hand: rowId("style") gives "cctv.style". The prefix matches the
// group name given to the row builder in build.
std::string rowId(const char* name) { return std::string("cctv.") + name; }

// A push button titled "Стиль из референса" that drops down the reference looks. It is a menu
// of actions, not a choice: it marks no item and keeps its title, and the rows a look changed
// show what it set.
class StyleMenuButton : public QPushButton {
public:
    // The titles are fixed for the button's life; only the callback can be replaced later. An
    // action reports its position in this list, so the order of the titles decides what a choice
    // means.
    explicit StyleMenuButton(const std::vector<std::string>& titles) {
        setAutoDefault(false);
        auto* menu = new QMenu(this);
        for (std::size_t i = 0; i < titles.size(); ++i)
            connect(menu->addAction(QString::fromStdString(titles[i])), &QAction::triggered, this, [this, i] {
                // The button exists before its first setChoose, and calling an empty std::function
                // throws, so a choice made that early does nothing.
                if (!choose_) return;
                // Runs a copy: if the choice leads to setChoose on this same button, choose_ is
                // replaced in the middle of the call, and the function being run must outlive
                // that.
                auto choose = choose_;
                choose(static_cast<int>(i));
            });
        setMenu(menu);
    }
    void setChoose(std::function<void(int)> choose) { choose_ = std::move(choose); }

private:
    std::function<void(int)> choose_;
};

// The order of the steps matters: options and choose are filled first, because makeView and
// updateView below capture copies of them and would miss anything set later.
Row styleMenu(AppModel& model) {
    Row r;
    r.kind = RowKind::custom;
    r.id = rowId("style");
    r.customKind = "cctv.styleMenu";
    r.hint =
        uiString("Цвета, подписи и шрифт как на одном из референсов; дальше можно менять по отдельности.");
    // Titles follow the order of allCases, and choose looks the index up in the same order, so
    // index 2 applies the third style listed.
    for (CCTV::Style s : allCases<CCTV::Style>()) r.options.push_back(uiString(orvane::title(s)));
    r.choose = [&model](int i) {
        const auto all = allCases<CCTV::Style>();
        // An index outside the list is ignored, so -1 or the number of styles itself changes
        // nothing instead of reading past the end.
        if (i < 0 || i >= static_cast<int>(all.size())) return;
        // One assignment of the look, however many fields the style sets.
        edit(model, [&](CCTV& s) { s.apply(all[static_cast<std::size_t>(i)]); });
    };
    const std::string label = uiString("Стиль из референса");
    // Captures the texts by value, so the function can build a button after this Row is gone. The
    // button starts without a callback and does nothing until updateView has run.
    r.makeView = [label, titles = r.options] {
        auto* button = new StyleMenuButton(titles);
        button->setText(QString::fromStdString(label));
        button->setAccessibleName(button->text());
        return button;
    };
    // The cast is unchecked: the view passed in must be one that this row's makeView built.
    // Running it again only swaps the callback and leaves the button and its menu in place.
    r.updateView = [choose = r.choose](QWidget* view) {
        static_cast<StyleMenuButton*>(view)->setChoose(choose);
    };
    return r;
}

// Inside the namespace, so its helpers are found before any others batched into the same unit.
std::vector<Row> build(AppModel& model, PanelServices& services) {
    const EffectFieldRows<CCTV> f(model, &EffectSettings::cctv, "cctv");
    std::vector<Row> rows;
    rows.push_back(hintRow(
        rowId("about"), uiString("Система машинного зрения читает кадр: рамки вокруг человека, его частей и "
                                 "предметов, а над ними — блоки «битой памяти» с кодами ошибок.")));
    // Stands above the single controls because a style overwrites fields they show; what the user
    // sets below it afterwards refines the chosen look.
    rows.push_back(styleMenu(model));
    rows.push_back(
        f.picker(&CCTV::palette, RowKind::menu, "palette", "Цвет", nullptr,
                 {"Сиреневый", "Жёлтый", "Лососевый", "Розовый", "Салатовый", "Голубой", "Синий", "Белый"}));
    rows.push_back(hinted(uiString("Часть блоков другим цветом, как синие блоки на лососевом референсе."),
                          f.picker(&CCTV::second, RowKind::segments, "second", "Второй цвет", nullptr,
                                   {"Синий", "Белый", "Чёрный"})));
    // The share runs from none to all: by the hint, 0 leaves every block in the main colour, so
    // the second colour picked above then has nothing to paint.
    rows.push_back(f.slider(&CCTV::secondShare, "secondShare", "Доля второго цвета",
                            "0 — все блоки основного цвета.", 0, 1, "%.2f"));

    rows.push_back(
        hinted(uiString("Предметы с названиями (80 классов: чашка, растение, монитор…) ищет нейросеть "
                        "YOLOv3."),
               f.toggle(&CCTV::objects, "objects", "Предметы")));
    // Read once, while the list is built. With objects off the model's rows are absent, not
    // disabled, and the rows after them move up.
    if (model.motion().effects.cctv.objects)
        for (Row& r : modelRow(services, ModelLibrary::Model::objects)) rows.push_back(std::move(r));
    rows.push_back(f.toggle(&CCTV::face, "face", "Лицо: глаза, нос, рот"));
    rows.push_back(f.toggle(&CCTV::body, "body", "Тело: торс, руки, ноги"));
    rows.push_back(f.toggle(&CCTV::hands, "hands", "Кисти рук"));

    rows.push_back(f.slider(&CCTV::amount, "amount", "Повреждения",
                            "Сколько блоков битой памяти и насколько они плотные.", 0, 1, "%.2f"));
    rows.push_back(f.slider(&CCTV::blockSize, "blockSize", "Размер блока",
                            "Крупные клетки блоков, в пикселях при 1080p; края мельче втрое.", 8, 48,
                            "%.0f"));
    rows.push_back(f.slider(&CCTV::silhouettes, "silhouettes", "Силуэты",
                            "Сколько тёмных или светлых форм картинки проступает сквозь блоки. 0 — сплошная "
                            "заливка.",
                            0, 1, "%.2f"));
    // Stops at 0.5, so by the meaning in the hint at most half of the cells show a piece from
    // elsewhere.
    rows.push_back(f.slider(&CCTV::displaced, "displaced", "Блоки не на месте",
                            "Доля клеток с куском картинки из другого места — данные прочитаны не по адресу.",
                            0, 0.5, "%.2f"));
    // A format in seconds is a text of its own, looked up like the others.
    rows.push_back(f.slider(&CCTV::hold, "hold", "Удержание",
                            "Сколько держится раскладка повреждений до скачка. В референсах 0,3–0,6 с.", 0.05,
                            2, uiString("%.2f с")));
    // Stops at 0.8: read as the chance the hint describes, even the top setting keeps the damage
    // after about one jump in five.
    rows.push_back(f.slider(&CCTV::empty, "empty", "Чистые кадры",
                            "Шанс, что после скачка повреждений на мгновение нет.", 0, 0.8, "%.2f"));
    rows.push_back(
        hinted(uiString("Блоки едут вместе с тем, что повреждают. Выключено — стоят на месте до скачка."),
               f.toggle(&CCTV::follow, "follow", "Блоки следуют за рамками")));
    rows.push_back(hinted(uiString("На скачке строки внутри блоков на пару кадров съезжают вбок."),
                          f.toggle(&CCTV::jumpGlitch, "jumpGlitch", "Сбой при скачке")));
    rows.push_back(
        hinted(uiString("Часть сплошных блоков лежит поверх рамок и подписей и прячет их куски, как в "
                        "промте референса."),
               f.toggle(&CCTV::obscure, "obscure", "Блоки поверх рамок")));

    rows.push_back(f.toggle(&CCTV::errorText, "errorText", "Коды ошибок"));
    rows.push_back(f.picker(&CCTV::labels, RowKind::segments, "labels", "Подписи", nullptr,
                            {"subject_track", "HEAD [ID]"}));
    rows.push_back(f.picker(&CCTV::font, RowKind::segments, "font", "Шрифт", nullptr, {"Моно", "Гротеск"}));
    rows.push_back(f.slider(&CCTV::tags, "tags", "Плашки",
                            "Доля подписей на цветной плашке, остальные — просто текстом.", 0, 1, "%.2f"));
    rows.push_back(f.toggle(&CCTV::crosses, "crosses", "Красные кресты"));
    rows.push_back(f.toggle(&CCTV::header, "header", "Шапка CCTV"));
    rows.push_back(
        f.slider(&CCTV::lineWidth, "lineWidth", "Толщина линий", "В пикселях при 1080p.", 0.5, 4, "%.1f"));
    rows.push_back(
        f.slider(&CCTV::textSize, "textSize", "Размер текста", "Подписи, коды и шапка.", 0.6, 2, "%.2f"));
    return rows;
}

}  // namespace cctv_group

// The helpers sit in a named namespace, so they have external linkage and their names must stay
// unique within cctv_group across the program.
std::vector<Row> cctvRows(AppModel& model, PanelServices& services) {
    return cctv_group::build(model, services);
}

}  // namespace orvane::panel
