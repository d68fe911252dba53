/*
 * Turns the collage settings into the rows of the advanced group and sends each change back
 * through editLook. The helpers take a pointer to member, so one argument names both the value
 * shown and the field written. rows() reads the settings once per call, and the rows that depend
 * on another setting are chosen at that moment, so the list has to be built again after such a
 * setting changes. The handlers keep a reference to the model, which must outlive the rows.
 */
#include <utility>

#include "app/model/app_model.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/collage_controls.h"

namespace orvane::panel {

namespace collage_advanced {

using Collage = CollageSettings;

// Narrows a change of the whole look to its collage part. Both lambdas capture by reference, so
// this relies on editLook running its callback before it returns.
void edit(AppModel& model, const std::function<void(Collage&)>& change) {
    editLook(model, [&](MotionSettings& look) { change(look.effects.collage); });
}

// The value is read once, when the row is built, while the handler looks the field up again
// through the member pointer. A drag therefore writes this one field and keeps whatever else
// changed since the build. The bounds and the format go to the slider; v is stored as it arrives.
Row number(AppModel& model, double Collage::*field, const char* id, const char* title, const char* hint,
           double low, double high, const std::string& format) {
    return slider(std::string("collage.") + id, uiString(title), uiString(hint),
                  model.motion().effects.collage.*field, low, high, format,
                  [&model, field](double v) { edit(model, [&](Collage& c) { c.*field = v; }); });
}

// The extra "heading." part keeps these ids apart from the ids of controls: "layout" becomes
// "collage.heading.layout", while a control gets "collage." and its own id.
Row heading(const char* id, const char* text) {
    Row r;
    r.kind = RowKind::text;
    r.id = std::string("collage.heading.") + id;
    r.title = uiString(text);
    r.tone = Tone::headline;
    return r;
}

// A picker over `cases` of a field, in the order given, titled with `titles`.
template <class E>
Row picker(AppModel& model, E Collage::*field, RowKind kind, const char* id, const char* title,
           std::vector<E> cases, std::initializer_list<const char*> titles) {
    // cases and titles are parallel lists: title n names case n, so both need the same length and
    // order. A new enum case needs its title at the same position.
    Row r;
    r.kind = kind;
    r.id = std::string("collage.") + id;
    r.title = uiString(title);
    for (const char* t : titles) r.options.push_back(uiString(t));
    const E value = model.motion().effects.collage.*field;
    // With cases {place, size} and a stored value of size, selected becomes 1. A value that is not
    // among the cases leaves selected at the Row default.
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i] == value) r.selected = static_cast<int>(i);
    // The closure takes the list over because it runs long after this function returned. The move
    // has to come after the loop above, which still reads cases.
    r.choose = [&model, field, cases = std::move(cases)](int i) {
        // An index outside the list, such as -1 for no choice, changes nothing.
        if (i < 0 || i >= static_cast<int>(cases.size())) return;
        edit(model, [&](Collage& c) { c.*field = cases[static_cast<std::size_t>(i)]; });
    };
    return r;
}

// Copies the cases into a vector that picker can own. Their order is the one allCases gives, and
// the title lists written next to each call have to follow it.
template <class E>
std::vector<E> casesOf() {
    const auto all = allCases<E>();
    return {all.begin(), all.end()};
}

}  // namespace collage_advanced

namespace collage_advanced {

// The order of the pushes is the order on screen. depthInstalled only decides whether the notice
// about the missing model appears.
std::vector<Row> rows(AppModel& model, bool depthInstalled) {
    const Collage& c = model.motion().effects.collage;
    // The unit is shown text, so the format goes through uiString like the titles do; its %.2f has
    // to survive there. A value of 0.25 then reads "0.25 с".
    const std::string seconds = uiString("%.2f с");
    std::vector<Row> rows;

    // The stage is a field of the collage settings like the others, so folding the group does not
    // bring the normal result back.
    rows.push_back(
        hinted(uiString("Этапы, чтобы сравнить с оригиналом: след вне человека, белые квадраты, картинки "
                        "без камеры, маска человека (красным — отрезанное глубиной)."),
               picker(model, &Collage::view, RowKind::menu, "view", "Показать", casesOf<Collage::View>(),
                      {"Результат", "След", "Квадраты", "Коллаж", "Маска"})));

    rows.push_back(heading("change", "Смена картинок"));
    rows.push_back(number(model, &Collage::appear, "appear", "Появление",
                          "За сколько секунд картинка вырастает до своего размера. 0 — сразу.", 0, 1.5,
                          seconds));
    rows.push_back(number(model, &Collage::disappear, "disappear", "Исчезновение",
                          "За сколько секунд картинка сжимается и пропадает. 0 — сразу.", 0, 3, seconds));

    rows.push_back(heading("sizes", "Размеры"));
    // Sizes here are shares of the frame height: 0.05 on a frame 1080 pixels high is 54 pixels.
    rows.push_back(
        number(model, &Collage::dust, "dust", "Порог пыли",
               "Картинки меньше этого (доля высоты кадра) не показываются, кроме редких точек-пыли.", 0, 0.15,
               "%.3f"));
    // 0 is a special value that lifts the ceiling, not a size of zero. With 0.3, a frame 1080
    // pixels high has its ceiling at 324 pixels.
    rows.push_back(
        number(model, &Collage::largest, "largest", "Самая большая",
               "Крупные картинки плавно сжимаются к этому размеру (доля высоты кадра). 0 — без потолка.", 0,
               0.6, "%.2f"));
    rows.push_back(number(model, &Collage::dustShare, "dustShare", "Доля пыли",
                          "Сколько точек-пыли по краю шлейфа. 0 — нет, 1 — вся.", 0, 1, "%.2f"));

    rows.push_back(heading("layout", "Раскладка"));
    rows.push_back(
        number(model, &Collage::clearance, "clearance", "Простор",
               "Насколько картинки сторонятся более крупных соседей: 0 — налезают стопками, 1 — не "
               "касаются.",
               0, 1.2, "%.2f"));
    rows.push_back(number(model, &Collage::scatter, "scatter", "Разброс",
                          "Насколько картинки сдвинуты от ровной сетки.", 0, 1.5, "%.2f"));
    rows.push_back(picker(model, &Collage::fit, RowKind::menu, "fit", "Картинка на квадрате",
                          casesOf<Collage::Fit>(),
                          {"Своя форма", "Обрезать до квадрата", "Сжать в квадрат"}));
    rows.push_back(
        hinted(uiString("«Крупные сверху» — на каждом пике шлейфа целая картинка. «По порядку сетки» — "
                        "как в TouchDesigner: верхние клетки поверх нижних, картинки ложатся полосами."),
               picker(model, &Collage::order, RowKind::segments, "order", "Что поверх",
                      casesOf<Collage::Order>(), {"Крупные сверху", "По порядку сетки"})));
    // "По месту" comes first although `size` is the first case.
    rows.push_back(
        hinted(uiString("Какая картинка на каком месте. «По месту» — у каждого места своя. «По размеру» "
                        "— картинки одного размера одинаковые."),
               picker(model, &Collage::pick, RowKind::segments, "pick", "Выбор картинки",
                      {Collage::Pick::place, Collage::Pick::size}, {"По месту", "По размеру"})));
    // One of the two rows is present, since each tunes one way of picking. The picker above writes
    // pick alone, so the value behind the hidden row is kept and returns with it.
    if (c.pick == Collage::Pick::place)
        rows.push_back(number(model, &Collage::patch, "patch", "Мест на картинку",
                              "Соседние места блоком делят одну картинку. 1 — у каждого своя.", 1, 16,
                              "%.0f"));
    else
        rows.push_back(number(model, &Collage::pickRate, "pickRate", "Смена по размеру",
                              "Сколько разных картинок на один шаг «Размера».", 0.25, 16, "%.2f"));

    rows.push_back(heading("mask", "Маска человека"));
    // Neither mask nor depthTrim has a control in this list; they only decide here which of the
    // next two rows make sense.
    if (c.mask != Collage::Mask::background)
        rows.push_back(toggleRow(
            "collage.maskSmoothing", uiString("Сглаживать маску во времени (ровнее края, чуть отстаёт)"),
            c.maskSmoothing, [&model](bool on) { edit(model, [on](Collage& s) { s.maskSmoothing = on; }); }));
    if (c.depthTrim)
        rows.push_back(
            number(model, &Collage::depthMargin, "depthMargin", "Запас за спиной",
                   "Насколько дальше человека ещё считается им (доля глубины сцены). Меньше — строже "
                   "режет предметы за спиной, но может задеть плечи.",
                   0.02, 0.5, "%.2f"));
    // Depends on the installed model alone, so it also shows while the chosen quality does without
    // depth.
    if (!depthInstalled)
        rows.push_back(hintRow("collage.depthNotice", uiString("Для «Точно» нужна модель глубины: Настройки "
                                                               "эффектов → Модели нейросетей.")));
    // The range stops short of both ends: at 0 every confidence would count as a person.
    rows.push_back(number(model, &Collage::threshold, "threshold", "Порог маски",
                          "С какой уверенности маска считается человеком.", 0.05, 0.95, "%.2f"));

    rows.push_back(heading("trail", "Шлейф (TouchDesigner)"));
    // The share applies per step, so small differences add up fast. At 0.934 about 1.7% of the
    // trail is left after 60 steps (0.934^60), at 0.99 still about 55%. That is why the range is
    // narrow and shows three decimals.
    rows.push_back(
        number(model, &Collage::opacity, "opacity", "Память шлейфа",
               "Level Opacity: сколько шлейфа остаётся за шаг (60 шагов в секунду). В туториале 0.934.", 0.8,
               0.99, "%.3f"));
    // Also per step: 0.005 adds up to 0.3 over the 60 steps of a second, hence the small range and
    // four decimals.
    rows.push_back(number(model, &Collage::drift, "drift", "Снос шлейфа",
                          "Displace Weight: насколько шлейф плывёт за шаг. В туториале 0.005.", 0, 0.02,
                          "%.4f"));
    // With 8, a 1920 by 1080 frame gives 240 by 135; with 32 it is only 60 across.
    rows.push_back(
        number(model, &Collage::divisor, "divisor", "Сетка",
               "Fit: кадр делится на это число (8 — «Eighth»). Больше — крупнее клетки, меньше картинок.", 2,
               32, "%.0f"));
    rows.push_back(number(model, &Collage::period, "period", "Период шума",
                          "Noise TOP: крупность шума, в высотах кадра.", 0.1, 4, "%.2f"));
    rows.push_back(number(model, &Collage::harmonics, "harmonics", "Гармоники",
                          "Сколько слоёв шума мельче поверх основного.", 0, 6, "%.0f"));
    // Works together with the harmonics above and the gain below. With 3 harmonics, a spread of 2
    // and a gain of 0.5, the layers are 2, 4 and 8 times finer and have 0.5, 0.25 and 0.125 of the
    // strength. A spread of 1 leaves the layers equally fine, and a gain of 0 silences them.
    rows.push_back(number(model, &Collage::spread, "spread", "Разброс гармоник",
                          "Во сколько раз каждый слой мельче предыдущего.", 1, 4, "%.2f"));
    rows.push_back(number(model, &Collage::gain, "gain", "Сила гармоник",
                          "Во сколько раз каждый слой слабее предыдущего.", 0, 1, "%.2f"));
    rows.push_back(number(model, &Collage::flow, "flow", "Движение шума",
                          "Шум плывёт во времени (дороже: пересчитывается каждый кадр). 0 — стоит, как в "
                          "туториале.",
                          0, 2, "%.2f"));
    return rows;
}

}  // namespace collage_advanced

// The entry point for collage_controls.cpp, which calls it only while the group is open. The
// helpers sit in a namespace of their own because that file has a function called number too.
std::vector<Row> collageAdvancedRows(AppModel& model, bool depthInstalled) {
    return collage_advanced::rows(model, depthInstalled);
}

}  // namespace orvane::panel
