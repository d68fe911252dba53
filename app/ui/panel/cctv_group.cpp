#include <QMenu>
#include <QPushButton>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/model/app_model.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

namespace cctv_group {

using CCTV = CCTVTrackingSettings;

void edit(AppModel& model, const std::function<void(CCTV&)>& change) {
    editLook(model, [&](MotionSettings& look) { change(look.effects.cctv); });
}

std::string rowId(const char* name) { return std::string("cctv.") + name; }

Row number(AppModel& model, double CCTV::*field, const char* id, const char* title, const char* hint,
           double low, double high, const std::string& format) {
    return slider(rowId(id), uiString(title), uiString(hint), model.motion().effects.cctv.*field, low, high,
                  format, [&model, field](double v) { edit(model, [&](CCTV& s) { s.*field = v; }); });
}

Row toggle(AppModel& model, bool CCTV::*field, const char* id, const char* title) {
    return toggleRow(rowId(id), uiString(title), model.motion().effects.cctv.*field,
                     [&model, field](bool on) { edit(model, [&](CCTV& s) { s.*field = on; }); });
}

// A picker over every case of `E` in case order, `titles` one per case.
template <class E>
Row picker(AppModel& model, E CCTV::*field, RowKind kind, const char* id, const char* title,
           std::initializer_list<const char*> titles) {
    std::vector<std::string> options;
    for (const char* t : titles) options.push_back(uiString(t));
    const auto cases = allCases<E>();
    const E value = model.motion().effects.cctv.*field;
    int selected = -1;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i] == value) selected = static_cast<int>(i);
    return choiceRow(kind, rowId(id), uiString(title), std::move(options), selected, [&model, field](int i) {
        const auto all = allCases<E>();
        if (i < 0 || i >= static_cast<int>(all.size())) return;
        edit(model, [&](CCTV& s) { s.*field = all[static_cast<std::size_t>(i)]; });
    });
}

// A push button titled "Стиль из референса" that drops down the reference looks. It is a menu
// of actions, not a choice: it marks no item and keeps its title, and the rows a look changed
// show what it set.
class StyleMenuButton : public QPushButton {
public:
    explicit StyleMenuButton(const std::vector<std::string>& titles) {
        setAutoDefault(false);
        auto* menu = new QMenu(this);
        for (std::size_t i = 0; i < titles.size(); ++i)
            connect(menu->addAction(QString::fromStdString(titles[i])), &QAction::triggered, this, [this, i] {
                if (!choose_) return;
                auto choose = choose_;
                choose(static_cast<int>(i));
            });
        setMenu(menu);
    }
    void setChoose(std::function<void(int)> choose) { choose_ = std::move(choose); }

private:
    std::function<void(int)> choose_;
};

Row styleMenu(AppModel& model) {
    Row r;
    r.kind = RowKind::custom;
    r.id = rowId("style");
    r.customKind = "cctv.styleMenu";
    r.hint =
        uiString("Цвета, подписи и шрифт как на одном из референсов; дальше можно менять по отдельности.");
    for (CCTV::Style s : allCases<CCTV::Style>()) r.options.push_back(uiString(orvane::title(s)));
    r.choose = [&model](int i) {
        const auto all = allCases<CCTV::Style>();
        if (i < 0 || i >= static_cast<int>(all.size())) return;
        // One assignment of the look, however many fields the style sets.
        edit(model, [&](CCTV& s) { s.apply(all[static_cast<std::size_t>(i)]); });
    };
    const std::string label = uiString("Стиль из референса");
    r.makeView = [label, titles = r.options] {
        auto* button = new StyleMenuButton(titles);
        button->setText(QString::fromStdString(label));
        button->setAccessibleName(button->text());
        return button;
    };
    r.updateView = [choose = r.choose](QWidget* view) {
        static_cast<StyleMenuButton*>(view)->setChoose(choose);
    };
    return r;
}

// Inside the namespace, so its helpers are found before any others batched into the same unit.
std::vector<Row> build(AppModel& model, PanelServices& services) {
    std::vector<Row> rows;
    rows.push_back(hintRow(
        rowId("about"), uiString("Система машинного зрения читает кадр: рамки вокруг человека, его частей и "
                                 "предметов, а над ними — блоки «битой памяти» с кодами ошибок.")));
    rows.push_back(styleMenu(model));
    rows.push_back(
        picker(model, &CCTV::palette, RowKind::menu, "palette", "Цвет",
               {"Сиреневый", "Жёлтый", "Лососевый", "Розовый", "Салатовый", "Голубой", "Синий", "Белый"}));
    rows.push_back(hinted(uiString("Часть блоков другим цветом, как синие блоки на лососевом референсе."),
                          picker(model, &CCTV::second, RowKind::segments, "second", "Второй цвет",
                                 {"Синий", "Белый", "Чёрный"})));
    rows.push_back(number(model, &CCTV::secondShare, "secondShare", "Доля второго цвета",
                          "0 — все блоки основного цвета.", 0, 1, "%.2f"));

    rows.push_back(
        hinted(uiString("Предметы с названиями (80 классов: чашка, растение, монитор…) ищет нейросеть "
                        "YOLOv3."),
               toggle(model, &CCTV::objects, "objects", "Предметы")));
    if (model.motion().effects.cctv.objects)
        for (Row& r : modelRow(services, ModelLibrary::Model::objects)) rows.push_back(std::move(r));
    rows.push_back(toggle(model, &CCTV::face, "face", "Лицо: глаза, нос, рот"));
    rows.push_back(toggle(model, &CCTV::body, "body", "Тело: торс, руки, ноги"));
    rows.push_back(toggle(model, &CCTV::hands, "hands", "Кисти рук"));

    rows.push_back(number(model, &CCTV::amount, "amount", "Повреждения",
                          "Сколько блоков битой памяти и насколько они плотные.", 0, 1, "%.2f"));
    rows.push_back(number(model, &CCTV::blockSize, "blockSize", "Размер блока",
                          "Крупные клетки блоков, в пикселях при 1080p; края мельче втрое.", 8, 48, "%.0f"));
    rows.push_back(number(model, &CCTV::silhouettes, "silhouettes", "Силуэты",
                          "Сколько тёмных или светлых форм картинки проступает сквозь блоки. 0 — сплошная "
                          "заливка.",
                          0, 1, "%.2f"));
    rows.push_back(number(model, &CCTV::displaced, "displaced", "Блоки не на месте",
                          "Доля клеток с куском картинки из другого места — данные прочитаны не по адресу.",
                          0, 0.5, "%.2f"));
    // A format in seconds is a text of its own, looked up like the others.
    rows.push_back(number(model, &CCTV::hold, "hold", "Удержание",
                          "Сколько держится раскладка повреждений до скачка. В референсах 0,3–0,6 с.", 0.05,
                          2, uiString("%.2f с")));
    rows.push_back(number(model, &CCTV::empty, "empty", "Чистые кадры",
                          "Шанс, что после скачка повреждений на мгновение нет.", 0, 0.8, "%.2f"));
    rows.push_back(
        hinted(uiString("Блоки едут вместе с тем, что повреждают. Выключено — стоят на месте до скачка."),
               toggle(model, &CCTV::follow, "follow", "Блоки следуют за рамками")));
    rows.push_back(hinted(uiString("На скачке строки внутри блоков на пару кадров съезжают вбок."),
                          toggle(model, &CCTV::jumpGlitch, "jumpGlitch", "Сбой при скачке")));
    rows.push_back(
        hinted(uiString("Часть сплошных блоков лежит поверх рамок и подписей и прячет их куски, как в "
                        "промте референса."),
               toggle(model, &CCTV::obscure, "obscure", "Блоки поверх рамок")));

    rows.push_back(toggle(model, &CCTV::errorText, "errorText", "Коды ошибок"));
    rows.push_back(
        picker(model, &CCTV::labels, RowKind::segments, "labels", "Подписи", {"subject_track", "HEAD [ID]"}));
    rows.push_back(picker(model, &CCTV::font, RowKind::segments, "font", "Шрифт", {"Моно", "Гротеск"}));
    rows.push_back(number(model, &CCTV::tags, "tags", "Плашки",
                          "Доля подписей на цветной плашке, остальные — просто текстом.", 0, 1, "%.2f"));
    rows.push_back(toggle(model, &CCTV::crosses, "crosses", "Красные кресты"));
    rows.push_back(toggle(model, &CCTV::header, "header", "Шапка CCTV"));
    rows.push_back(number(model, &CCTV::lineWidth, "lineWidth", "Толщина линий", "В пикселях при 1080p.", 0.5,
                          4, "%.1f"));
    rows.push_back(number(model, &CCTV::textSize, "textSize", "Размер текста", "Подписи, коды и шапка.", 0.6,
                          2, "%.2f"));
    return rows;
}

}  // namespace cctv_group

std::vector<Row> cctvRows(AppModel& model, PanelServices& services) {
    return cctv_group::build(model, services);
}

}  // namespace orvane::panel
