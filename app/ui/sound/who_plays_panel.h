#pragma once

#include <QWidget>
#include <set>
#include <vector>

#include "app/ui/sound/who_plays_view.h"

class QLabel;
class QVBoxLayout;

namespace orvane {

class AppModel;
class SwitchRow;

namespace whoplays {
class LineWidget;
}

// The who-plays panel's content, 500 points wide: the roles switch, the instrument rows or the
// stems' role groups, and the hint. Follows the model's sound, motion and stems; rows are
// rebuilt only when the set of rows changes and otherwise updated in place. Main thread only.
class WhoPlaysView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 500;

    explicit WhoPlaysView(AppModel& model, QWidget* parent = nullptr);

    const whoplays::Content& shown() const { return content_; }
    const std::set<InstrumentRole>& openRoles() const { return open_; }
    // Opens or closes a role group, as a click on its header does.
    void toggleGroup(InstrumentRole role);
    // Reads the model again.
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();

    AppModel& model_;
    std::set<InstrumentRole> open_;
    whoplays::Content content_;
    SwitchRow* rolesSwitch_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QLabel* hint_;
    std::vector<whoplays::LineWidget*> lines_;
};

}  // namespace orvane
