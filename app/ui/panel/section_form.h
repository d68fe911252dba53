#pragma once

#include <QPalette>
#include <QWidget>

class QPushButton;
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/panel/panel_rows.h"

namespace orvane::panel {

// The panel's colours: a standard window palette, dark or light.
QPalette panelPalette(bool dark);

// Gives each button its symbol (the name in its "symbol" property) in the button text colour of
// `palette`, dimmed for a disabled button; a button without one keeps no icon.
void tintSymbolButtons(const std::vector<QPushButton*>& buttons, const QPalette& palette);

// Draws form sections with standard Qt controls. A new set of sections updates the controls in
// place; a section whose shape changed (rows added or removed, a row's kind, id, options or
// custom kind) is built anew, the others keep their widgets, so a control being dragged or
// typed into survives every evaluation that leaves its section's shape alone. A control always
// calls the setter of the row it shows now, never one of an earlier evaluation. Main thread.
class SectionForm : public QWidget {
public:
    static constexpr int kWidth = 420;
    // Font sizes of the panel's text and of its hints and small controls, in points.
    static constexpr double kTextSize = 13;
    static constexpr double kCaptionSize = 11;
    // Opacity of dimmed rows.
    static constexpr double kDimmed = 0.45;
    // Positions of a slider over its range.
    static constexpr int kSliderSteps = 1000;

    explicit SectionForm(QWidget* parent = nullptr);
    ~SectionForm() override;
    SectionForm(const SectionForm&) = delete;
    SectionForm& operator=(const SectionForm&) = delete;

    void setSections(std::vector<FormSection> sections);
    const std::vector<FormSection>& sections() const { return sections_; }
    // Takes the height its rows need at its width (wrapping texts included).
    void fit();

    // Tones follow; the palette itself is the window's.
    void setDark(bool dark);
    bool dark() const { return dark_; }

    // Sections built since the form was made; an update in place builds none.
    int builtSections() const { return built_; }

    // The control of row `id` (slider, check box, combo box, spin box, line edit, the first
    // button, the custom view, the label of text and hint rows); null when there is none.
    QWidget* control(std::string_view rowId) const;
    // All buttons of a segments, buttons or check grid row.
    std::vector<QWidget*> buttons(std::string_view rowId) const;
    // The widget holding the whole row (dimming applies to it).
    QWidget* rowWidget(std::string_view rowId) const;
    // The switch of a toggled section's header.
    QWidget* headerSwitch(std::string_view sectionId) const;
    // The whole group of one section.
    QWidget* sectionWidget(std::string_view sectionId) const;

protected:
    // Rows that change their size (a style polished at the first show, a wrapping text) fit
    // the form again.
    bool event(QEvent* event) override;

private:
    struct RowView;
    struct SectionView;

    std::unique_ptr<SectionView> build(const FormSection& section);
    void buildRow(SectionView& view, const Row& row, int index, QWidget* parent);
    void update(SectionView& view, const FormSection& section);
    void updateRow(RowView& view, const Row& row);
    // The row a control of section `sectionId` at `index` stands for now; null when it is gone.
    const Row* current(const std::string& sectionId, int index, const std::string& rowId) const;
    const RowView* findRowView(std::string_view rowId) const;

    std::vector<FormSection> sections_;
    QObject* wheelGuard_ = nullptr;
    std::vector<std::unique_ptr<SectionView>> views_;
    bool dark_ = true;
    int built_ = 0;
    bool fitting_ = false;
};

}  // namespace orvane::panel
