#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QAbstractButton;

namespace orvane::panel {

// The preset section's button row: three text buttons, then, pushed to the right, the folder
// and re-read icons. Draws a row whose `options` are these five and whose `choose` is the press.
class PresetButtons : public QWidget {
public:
    static constexpr int count = 5;

    explicit PresetButtons(QWidget* parent = nullptr);

    // The titles (the icons' accessible names), tooltips, enabled states and the press of the
    // current evaluation.
    void apply(const std::vector<std::string>& titles, const std::vector<std::string>& tips,
               const std::vector<bool>& enabled, std::function<void(int)> choose);

    QAbstractButton* button(int index) const { return buttons_.at(index); }

protected:
    void changeEvent(QEvent* e) override;

private:
    void tint();

    std::array<QAbstractButton*, count> buttons_{};
    std::function<void(int)> choose_;
};

}  // namespace orvane::panel
