/*
 * Makes the rows and sections of the panel as plain data, along with the number formatting, text
 * lookup and model write they rely on. A builder starts from a default Row, sets the kind and the
 * fields that go with it, and moves the callbacks in; no widget is touched here. Larger pieces
 * reuse smaller ones: captions and notes begin as hint rows, and a toggled section places a hint
 * before its content. The functions share no state, so what a row shows is fixed when it is built.
 */
#include "app/ui/panel/panel_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/model/app_model.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/display_titles.h"

namespace orvane::panel {

// The change works on a copy, so the model gets one complete assignment however many fields were
// touched, and nothing if the change throws. It is called untested and must not be empty.
void editLook(AppModel& model, const std::function<void(MotionSettings&)>& change) {
    MotionSettings look = model.motion();
    change(look);
    model.setMotion(std::move(look));
}

namespace {

// Independent of the locale, since to_chars ignores it. The buffer holds the longest case cFormat
// can ask for: a sign, 309 digits, a point and 17 decimals make 328 characters.
std::string fixed(double value, int precision) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (ec != std::errc{}) return {};
    // With two decimals -0.004 comes out as "-0.00", which has no digit but zero and so loses its
    // sign; "-0.01" keeps it.
    std::string s(buf, end);
    // printf prints no minus for a value that rounds to zero only when it is +0; keep "-0" out.
    if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

}  // namespace

// Each conversion in the format prints the same value, so "%.0f%%" with 45 gives "45%". Widths and
// flags are not understood: their percent sign and the characters after it are copied as text.
std::string cFormat(std::string_view format, double value) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[.N](f|d|i)
        std::size_t j = i + 1;
        // Six decimals without a precision, as in printf. A larger request is cut to 17 below,
        // which the buffer in fixed() counts on.
        int precision = 6;
        if (j < format.size() && format[j] == '.') {
            ++j;
            int p = 0;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9')
                p = p * 10 + (format[j++] - '0');
            precision = std::min(p, 17);
        }
        if (j < format.size() && (format[j] == 'd' || format[j] == 'i')) {
            // Drops the fraction toward zero, so 2.9 gives "2" and -2.9 gives "-2". Staying in
            // double avoids the overflow a cast to int would risk with large values.
            double t = std::trunc(value);
            out += std::isfinite(t) ? fixed(t, 0) : fixed(value, 0);
            // Leaves `i` on the conversion letter; the loop's own step then moves past it.
            i = j;
        } else if (j < format.size() && format[j] == 'f') {
            out += fixed(value, precision);
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

// The view need not end in a null character, so it is copied into a string before c_str() is
// taken.
std::string uiString(std::string_view russian) { return uiText(std::string(russian).c_str()).toStdString(); }

std::string uiString(std::string_view russian, const std::string& value) {
    return uiText(std::string(russian).c_str(), {QString::fromStdString(value)}).toStdString();
}

Row toggleRow(std::string id, std::string title, bool on, std::function<void(bool)> set) {
    Row r;
    r.kind = RowKind::toggle;
    r.id = std::move(id);
    r.title = std::move(title);
    r.on = on;
    r.setOn = std::move(set);
    return r;
}

// `selected` is passed on unchecked; -1, the Row default, stands for no choice.
Row choiceRow(RowKind kind, std::string id, std::string title, std::vector<std::string> options, int selected,
              std::function<void(int)> choose) {
    Row r;
    r.kind = kind;
    r.id = std::move(id);
    r.title = std::move(title);
    r.options = std::move(options);
    r.selected = selected;
    r.choose = std::move(choose);
    return r;
}

// A row of buttons with a single option, so the pressed index carries nothing and is dropped. An
// empty `press` makes the click do nothing.
Row buttonRow(std::string id, std::string title, std::function<void()> press) {
    Row r;
    r.kind = RowKind::buttons;
    r.id = std::move(id);
    r.options = {std::move(title)};
    r.choose = [press = std::move(press)](int) {
        if (press) press();
    };
    return r;
}

Row captionRow(std::string id, std::string text, Tone tone) {
    Row r = hintRow(std::move(id), std::move(text));
    r.tone = tone;
    return r;
}

// The value is not clamped to the range: the box shows it as stored even when it lies outside.
Row slider(std::string id, std::string title, std::string hint, double value, double low, double high,
           std::string_view format, std::function<void(double)> set) {
    Row r;
    r.kind = RowKind::slider;
    r.id = std::move(id);
    r.title = std::move(title);
    r.hint = std::move(hint);
    r.value = value;
    r.low = low;
    r.high = high;
    r.valueText = cFormat(format, value);
    r.monospacedDigits = true;
    r.setValue = std::move(set);
    return r;
}

// The hint is added outside the loop, so it stays undimmed while the section is off. When the
// section is on, rows keep the flags they came with. `id` has been moved by then, so the hint's id
// is built from `s.id`: "motion" gives "motion.hint".
FormSection toggledSection(std::string id, std::string title, bool isOn, std::function<void(bool)> set,
                           std::string hint, std::vector<Row> content) {
    FormSection s;
    s.id = std::move(id);
    s.header = std::move(title);
    s.headerSwitch = isOn;
    s.setHeaderSwitch = std::move(set);
    s.rows.push_back(hintRow(s.id + ".hint", std::move(hint)));
    for (Row& r : content) {
        if (!isOn) {
            r.enabled = false;
            r.dimmed = true;
        }
        s.rows.push_back(std::move(r));
    }
    return s;
}

Row hinted(std::string hint, Row row) {
    row.hint = std::move(hint);
    return row;
}

Row trailPicker(std::string id, std::string title, int value, std::string hint,
                std::function<void(int)> set) {
    Row r;
    r.kind = RowKind::stepper;
    r.id = std::move(id);
    r.title = std::move(title);
    r.hint = std::move(hint);
    r.value = value;
    r.low = 1;
    r.high = 20;
    r.step = 1;
    r.valueText = std::to_string(value);
    // The spin value arrives as a double and leaves as a whole number from 1 to 20: 7.6 becomes 8,
    // 0 becomes 1 and 25 becomes 20.
    r.setValue = [set = std::move(set)](double v) {
        if (set) set(static_cast<int>(std::clamp(std::round(v), 1.0, 20.0)));
    };
    return r;
}

// The number is formatted before it enters the text, so it keeps its decimal point in any
// language.
Row lifetimeNote(std::string id, double seconds) {
    Row r = hintRow(std::move(id), uiText("Каждое окно живёт %1 с (окон × интервал).",
                                          {QString::fromStdString(cFormat("%.2f", seconds))})
                                       .toStdString());
    return r;
}

// Titles, names and checks are filled in step, so one index addresses all three. The selection
// holds the names from toString, not the titles shown.
Row kindToggles(std::string id, const std::vector<WindowLifecycle::Kind>& kinds,
                const std::set<std::string>& selection, std::function<void(std::set<std::string>)> set) {
    Row r;
    r.kind = RowKind::checkGrid;
    r.id = std::move(id);
    r.columns = 2;
    std::vector<std::string> names;
    for (auto k : kinds) {
        r.options.push_back(kindTitle(k));
        names.emplace_back(toString(k));
        r.checked.push_back(selection.count(names.back()) > 0);
    }
    // Works from the selection as it was when the row was built: with {a}, checking b passes on
    // {a, b}. The row therefore has to be rebuilt before the next change can include this one. An
    // index outside the list is ignored.
    r.setChecked = [names, selection, set = std::move(set)](int index, bool on) {
        if (index < 0 || index >= static_cast<int>(names.size()) || !set) return;
        std::set<std::string> next = selection;
        if (on)
            next.insert(names[index]);
        else
            next.erase(names[index]);
        set(std::move(next));
    };
    return r;
}

Row hintRow(std::string id, std::string text) {
    Row r;
    r.kind = RowKind::hint;
    r.id = std::move(id);
    r.title = std::move(text);
    r.tone = Tone::secondary;
    return r;
}

Row disclosureRow(std::string id, std::string title, bool open, std::function<void(bool)> setOpen) {
    Row r;
    r.kind = RowKind::disclosure;
    r.id = std::move(id);
    r.title = std::move(title);
    r.on = open;
    r.setOn = std::move(setOpen);
    return r;
}

// Adds to the indent instead of setting it, so nested groups add up: a row already at 1 goes to 2.
void appendIndented(std::vector<Row>& into, std::vector<Row> rows) {
    for (Row& r : rows) {
        ++r.indent;
        into.push_back(std::move(r));
    }
}

// Ids are unique only within a section, so a repeated one gives the match in the earliest section.
// The pointer leads into `sections` and is valid only while that vector and its rows stay
// unchanged.
const Row* findRow(const std::vector<FormSection>& sections, std::string_view id) {
    for (const auto& s : sections)
        for (const auto& r : s.rows)
            if (r.id == id) return &r;
    return nullptr;
}

// The result points into `sections` under the same condition as in findRow.
const FormSection* findSection(const std::vector<FormSection>& sections, std::string_view id) {
    for (const auto& s : sections)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace orvane::panel
