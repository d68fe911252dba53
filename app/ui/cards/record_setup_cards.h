#pragma once

#include <QWidget>
#include <memory>

namespace orvane {

class AppModel;

// The four cards of a take's setup side by side, each on its plate, all bound to one model:
// stage, light, file and sound, in this order, lined up at their tops.
class SetupCards : public QWidget {
    Q_OBJECT

public:
    // `lightCard` is the light card bound to the same model.
    SetupCards(AppModel& model, std::unique_ptr<QWidget> lightCard, QWidget* parent = nullptr);
    // The cards in their order, each without its plate.
    const std::vector<QWidget*>& cards() const { return cards_; }

private:
    std::vector<QWidget*> cards_;
};

}  // namespace orvane
