#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/motion_settings.h"

class QWidget;

namespace orvane {

class AppModel;
class CollageLibrary;
class ModelLibrary;

namespace panel {

// What kind of control a row is. The form draws each with a standard Qt control.
enum class RowKind {
    text,       // a text line (title on the left, `valueText` on the right when set)
    hint,       // a caption line in the secondary colour, wrapping
    slider,     // labelled slider over [low, high] with the value box (`valueText`)
    toggle,     // check box / switch titled `title`
    segments,   // one choice of `options`, as a row of buttons
    menu,       // one choice of `options`, as a combo box
    stepper,    // integer spin box over [low, high] by `step`; label `title`, value `valueText`
    buttons,    // a row of push buttons titled `options` (`optionEnabled` each)
    textField,  // a line edit holding `text`, placeholder `placeholder`
    checkGrid,  // check boxes titled `options` in `columns` columns, filled row by row
    custom,     // a widget the section makes itself (meters, lamps, timelines)
    // A collapsible group's label with its indicator: `title`, open while `on`; clicking calls
    // `setOn` with the other state. The section emits the group's rows after it (with `indent`
    // one deeper) only while it is open, so a closed group builds nothing.
    disclosure,
};

enum class Tone { normal, secondary, orange, red, headline };

// One control as data: what it shows and the setter it calls. Rows are built afresh on every
// evaluation from the model; the form keeps its widgets while the rows' shape stays the same.
struct Row {
    RowKind kind = RowKind::text;
    // Unique within its section. With the kind, the options and `customKind` it is the shape.
    std::string id;
    std::string title;
    // The hint line under the control; none when empty.
    std::string hint;
    // The slider's value box, the stepper's value, the text row's right-hand text.
    std::string valueText;
    double value = 0;
    double low = 0;
    double high = 1;
    double step = 1;
    bool on = false;
    std::vector<std::string> options;
    std::vector<bool> optionEnabled;  // buttons; all enabled when empty
    int selected = -1;
    std::vector<bool> checked;  // checkGrid, one per option
    int columns = 2;
    std::string text;  // textField
    std::string placeholder;
    Tone tone = Tone::normal;
    bool monospacedDigits = false;
    bool enabled = true;
    // Drawn at opacity 0.45 (rows of a switched-off section, some dependent rows).
    bool dimmed = false;

    std::function<void(double)> setValue;             // slider, stepper
    std::function<void(bool)> setOn;                  // toggle
    std::function<void(int)> choose;                  // segments, menu; buttons: the pressed index
    std::function<void(int, bool)> setChecked;        // checkGrid
    std::function<void(const std::string&)> setText;  // textField, on every edit

    // custom: `makeView` once when the row appears, `updateView` on every evaluation.
    std::string customKind;
    std::function<QWidget*()> makeView;
    std::function<void(QWidget*)> updateView;

    // Dimmed by its own condition inside a switched-off section as well: 0.45 × 0.45.
    bool dimmedTwice = false;
    std::vector<int> dividers;  // menu: a separator line before each of these options
    // menu: a button on the picker's line, before it, shown while its title is set.
    std::string actionTitle;
    std::function<void()> act;
    int valueBoxWidth = 0;      // slider: the value box's width in points; the form's own when 0
    int indent = 0;             // nesting depth inside disclosure groups
};

// One group of the form: a header (plain text, or a switch titled with it), rows, a footer.
struct FormSection {
    std::string id;
    std::string header;
    // Set for a toggled section: the header is a switch with this state.
    std::optional<bool> headerSwitch;
    std::function<void(bool)> setHeaderSwitch;
    std::string footer;
    std::vector<Row> rows;
};

// What the panel's sections need of the desktop, so they run without one in tests.
struct PanelServices {
    struct Ask {
        std::string title;
        std::string message;
        std::string placeholder;
        std::string accept;  // the accepting button's title
    };
    // Asks for a line of text; `done` gets it, or nothing when cancelled. Not modal to the app.
    std::function<void(const Ask&, std::function<void(std::optional<std::string>)>)> askText;
    // Asks to confirm a destructive action titled `action`; `done(true)` only when confirmed.
    std::function<void(const std::string& title, const std::string& action, std::function<void(bool)>)>
        confirm;
    // A stems folder chosen in a folder dialog (prompt "Стемы"), or nothing when cancelled.
    std::function<std::optional<std::filesystem::path>()> pickStemsFolder;
    // Asks for a folder in a folder dialog showing `message`, its accept button titled `prompt`;
    // `done` gets the folder, or nothing when cancelled. Not modal to the app.
    std::function<void(const std::string& message, const std::string& prompt,
                       std::function<void(std::optional<std::filesystem::path>)> done)>
        pickFolder;
    // Shows a file selected in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
    // The downloadable models and the collage's pictures and sticker packs; the panel re-evaluates
    // when their states change. Null: the rows over them show nothing (tests of other sections).
    ModelLibrary* models = nullptr;
    CollageLibrary* collage = nullptr;
};

// One section of the panel: a row-model function over the model plus its own view state
// (a name being typed, an expanded group). Made when the section appears, dropped when it goes.
class PanelSection {
public:
    PanelSection(AppModel& model, PanelServices& services) : model_(model), services_(services) {}
    virtual ~PanelSection() = default;
    PanelSection(const PanelSection&) = delete;
    PanelSection& operator=(const PanelSection&) = delete;

    // The form sections, from the model and the view state. Called on every evaluation.
    virtual std::vector<FormSection> build() = 0;

    // The panel re-evaluates when the view state changes outside a model write.
    void setInvalidate(std::function<void()> f) { invalidate_ = std::move(f); }

    // Called each time the section comes on screen: made while its panel is shown, the panel
    // shown again, or the group that hosts it opened.
    virtual void shown() {}

protected:
    void invalidate() {
        if (invalidate_) invalidate_();
    }
    AppModel& model_;
    PanelServices& services_;

private:
    std::function<void()> invalidate_;
};

// Reads the look, changes it and assigns the whole copy back: one change, one save.
void editLook(AppModel& model, const std::function<void(MotionSettings&)>& change);

// printf-style formatting of one number without the locale ("%.0f", "%.2f", "%.0f%%", "%d"):
// the decimal separator is always a point.
std::string cFormat(std::string_view format, double value);

// A fixed text of the panel as the rows hold it (UTF-8), looked up by its Russian form; `%1`
// in it takes `value`.
std::string uiString(std::string_view russian);
std::string uiString(std::string_view russian, const std::string& value);

// Single controls.
Row toggleRow(std::string id, std::string title, bool on, std::function<void(bool)> set);
// `kind` is segments or menu.
Row choiceRow(RowKind kind, std::string id, std::string title, std::vector<std::string> options, int selected,
              std::function<void(int)> choose);
Row buttonRow(std::string id, std::string title, std::function<void()> press);
// A hint line in `tone`.
Row captionRow(std::string id, std::string text, Tone tone);

// The shared rows.
// A labelled slider with its value box (`format` of the value) and its hint.
Row slider(std::string id, std::string title, std::string hint, double value, double low, double high,
           std::string_view format, std::function<void(double)> set);
// A section whose header is a switch: the hint first, then `content`, disabled and dimmed while off.
FormSection toggledSection(std::string id, std::string title, bool isOn, std::function<void(bool)> set,
                           std::string hint, std::vector<Row> content);
// `row` with `hint` under it.
Row hinted(std::string hint, Row row);
// A stepper over a trail's window count, 1 to 20.
Row trailPicker(std::string id, std::string title, int value, std::string hint, std::function<void(int)> set);
// "Каждое окно живёт %.2f с (окон × интервал)."
Row lifetimeNote(std::string id, double seconds);
// Two columns of check boxes over `kinds`; `set` gets the whole changed selection.
Row kindToggles(std::string id, const std::vector<WindowLifecycle::Kind>& kinds,
                const std::set<std::string>& selection, std::function<void(std::set<std::string>)> set);
// A hint line.
Row hintRow(std::string id, std::string text);
// A collapsible group's label, open while `open`; `setOpen` gets the new state.
Row disclosureRow(std::string id, std::string title, bool open, std::function<void(bool)> setOpen);
// `rows` one level deeper inside a disclosure group, appended to `into`.
void appendIndented(std::vector<Row>& into, std::vector<Row> rows);

// The first row with `id` in `sections` (tests and the form's lookups), or null.
const Row* findRow(const std::vector<FormSection>& sections, std::string_view id);
const FormSection* findSection(const std::vector<FormSection>& sections, std::string_view id);

}  // namespace panel
}  // namespace orvane
