#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/app_mode.h"
#include "app/model/glyph_settings.h"
#include "app/ui/panel/panel_rows.h"

class QScrollArea;

namespace orvane::panel {

class SectionForm;

// The fine-tuning panel: the sections of the current mode, then the notice, in one scrolling
// form 420 points wide. It stores nothing of its own: every section writes the model, and the
// panel evaluates again after the model values its sections read change (several changes in
// one turn of the event loop make one evaluation) or after a section's view state changed.
// A section stays, with its view state, while its mode keeps it; it is made anew when it
// comes back. Main thread only.
class ControlPanel : public QWidget {
public:
    // The stress section's window counts and the steps of the stress load governor.
    static constexpr std::array<int, 5> counts{0, 50, 100, 150, 300};
    // The windows section's window limits and the steps of the motion load governor.
    static constexpr std::array<int, 10> motionLimits{25, 50, 100, 150, 200, 300, 400, 500, 750, 1000};

    static constexpr int kWidth = 420;
    static constexpr int kMinimumHeight = 400;
    static constexpr int kIdealHeight = 860;

    // The id of the notice section, the last one whenever the model has a notice.
    static constexpr const char* kNotice = "notice";

    // The ids of the sections shown, top to bottom, not counting the notice (pure).
    static std::vector<std::string> sectionIds(AppMode mode, GlyphSettings::Layout glyphLayout);
    // The same with the notice section last when there is a notice.
    static std::vector<std::string> sectionIds(AppMode mode, GlyphSettings::Layout glyphLayout, bool notice);

    ControlPanel(AppModel& model, PanelServices& services, QWidget* parent = nullptr);
    ~ControlPanel() override;
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;

    // Builds the sections and shows them now; changes otherwise are evaluated on the next turn
    // of the event loop.
    void evaluate();
    // How many evaluations ran (tests, bench).
    int evaluations() const { return evaluations_; }
    // Whether an evaluation waits for the event loop.
    bool evaluationPending() const { return pending_; }

    // Called before a section that left is dropped (the window closes its open dialogs, whose
    // answers would reach a section that is gone).
    std::function<void()> beforeDrop;

    SectionForm& form() { return *form_; }
    const std::vector<FormSection>& sections() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleEvaluate();
    std::unique_ptr<PanelSection> make(const std::string& id);
    void applyTheme(bool dark);

    AppModel& model_;
    PanelServices& services_;
    QScrollArea* scroll_ = nullptr;
    SectionForm* form_ = nullptr;
    std::map<std::string, std::unique_ptr<PanelSection>> live_;
    bool pending_ = false;
    int evaluations_ = 0;
};

}  // namespace orvane::panel
