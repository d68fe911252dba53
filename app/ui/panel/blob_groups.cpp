/*
 * Turns two groups of effect settings, blob and blobScene, into lists of panel rows. Each function
 * binds a row builder to the model and to one member of EffectSettings, and the control rows
 * written here then name a field of that struct by member pointer. Nothing is kept between calls:
 * the caller gets a fresh list, in the order written. The scene's list also takes in rows built
 * elsewhere and puts them at its end.
 */
#include <utility>

#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

// Gives the same rows whatever the settings hold: the model is only passed on to the row builder,
// and no setting is read here. The services stay unnamed because no row of this group needs them.
std::vector<Row> blobRows(AppModel& model, PanelServices&) {
    using B = EffectSettings::Blob;
    // Typed on the settings struct, so a pointer to a field of another group does not compile in
    // the rows below.
    const EffectFieldRows<B> f(model, &EffectSettings::blob, "blob");
    // No row hides or disables another: with the lines off, the dashes and width keep their rows.
    return {
        f.slider(&B::points, "points", "Точек интереса",
                 "Сколько самых контрастных мелких пятен отслеживать — россыпь маленьких рамок.", 0, 60,
                 "%.0f"),
        f.toggle(&B::trackMotion, "trackMotion", "Движение и лица",
                 "Рамки вокруг того, что движется, и вокруг лиц."),
        f.toggle(&B::sound, "sound", "Со звуком (роли)",
                 "Лаборатория звука: каждая роль инструмента рисует свой слой — удар красным на лице, бас "
                 "янтарным на плечах, голос бирюзовым у рта, россыпь белым по точкам; вспышки на удары. "
                 "Работает в «Просмотре», звук — тот же источник, что в режиме звука."),
        f.picker(&B::color, RowKind::segments, "color", "Цвет", nullptr, {"Белый", "Красный"}),
        f.picker(&B::lines, RowKind::segments, "lines", "Линии",
                 "Как соединять рамки линиями: к ближайшим соседям, цепочкой по порядку или никак.",
                 {"К соседям", "Цепочкой", "Нет"}),
        f.toggle(&B::dashed, "dashed", "Пунктир", nullptr),
        f.picker(&B::labels, RowKind::segments, "labels", "Подписи", nullptr,
                 {"Координаты", "Номера", "Нет"}),
        f.slider(&B::patches, "patches", "Инверсия внутри", "Какая доля рамок показывает внутри негатив.", 0,
                 1, "%.2f"),
        f.picker(&B::grade, RowKind::segments, "grade", "Картинка", nullptr, {"Как есть", "Ч/Б", "Тепловая"}),
        f.slider(&B::lineWidth, "lineWidth", "Толщина линий", "Тоньше — ближе к референсам.", 0.5, 3, "%.1f"),
    };
}

// Takes the patch bay's rows by value, so this function owns them and may empty them; a caller
// that is done with its list can move it in and save the copy.
std::vector<Row> blobSceneRows(AppModel& model, PanelServices&, std::vector<Row> patchBay) {
    using S = EffectSettings::BlobSceneLook;
    const EffectFieldRows<S> f(model, &EffectSettings::blobScene, "blobScene");
    // The first row edits no field, so it does not come from the row builder: it gets its full id
    // and looks its text up itself.
    std::vector<Row> rows{
        hintRow("blobScene.about",
                uiString("Blob, которым играет музыка: каждый удар бочки (без бочки — доля) сразу зажигает "
                         "пачку рамок, ярче и толще всё, внутри новых рамок вспыхивает эффект; малый "
                         "вспыхивает связями, хэты мерцают рамками и искрами, бас гнёт линии, громкость "
                         "решает, сколько рамок живёт. Слышит то же, что режим «Окна + звук».")),
        f.picker(&S::look, RowKind::menu, "look", "Сцена", nullptr,
                 {"Наблюдение", "Созвездие", "Цензура", "Данные", "Сбой"}),
        f.toggle(&S::sceneOnDrops, "sceneOnDrops", "Сцены по дропам",
                 "На настоящем дропе — скачке громкости после нарастания, на сильной доле, не чаще раза в 32 "
                 "доли — сцена плавно перетекает в следующую за два такта. Вспышка на дропе есть всегда."),
        f.slider(
            &S::density, "density", "Объектов",
            "Сколько рамок живёт на полной громкости; в тихой музыке — треть. Каждый удар добавляет пачку "
            "примерно такого же размера на одну долю.",
            4, 20, "%.0f"),
        f.toggle(&S::harmonyColour, "harmonyColour", "Цвет от гармонии",
                 "Акцентный цвет от тональности и аккорда; выключено — только белый."),
    };
    // The patch bay edits the rest of the scene's settings and stands last whatever is set above.
    for (Row& r : patchBay) rows.push_back(std::move(r));
    // Five rows are written above, so a patch bay of three gives eight with its first at index 5,
    // and an empty one leaves the five alone.
    return rows;
}

}  // namespace orvane::panel
