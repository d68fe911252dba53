#pragma once

#include <QPointer>
#include <QString>

#include "app/model/record_settings.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/bar/bar_state.h"
#include "app/ui/kit/plate_button.h"
#include "core/base/geometry.h"

namespace orvane {

class AppModel;

// The file chip's text: the take's short size, a middle dot and its frame rate ("1080p · 60").
QString fileChipText(Size pixels, std::int64_t fps);
QString fileChipHint(bool heavy);

// The sound chip: its title, icon and tooltip for a sound choice.
QString soundChipTitle(RecordSettings::Sound sound);
QString soundChipIcon(RecordSettings::Sound sound);
QString soundChipHint(RecordSettings::Sound sound);
ChipContent soundChipContent(RecordSettings::Sound sound);

// The file chip of the take setup: the file's size and frame rate, with an orange dot while the
// take is too heavy for this machine. It never sheds its text, and its size never depends on the
// dot. A click opens or closes the file card under it.
class FileChip : public KitControl {
    Q_OBJECT

public:
    FileChip(ControlBarState& state, AppModel& model, QWidget* parent = nullptr);

    QString text() const;
    bool heavy() const;
    bool lit() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    void refresh();

    QPointer<ControlBarState> state_;
    AppModel& model_;
};

// The chips open their cards in popovers that follow the active control.
FileChip* fileChip(ControlBarState& state, AppModel& model, QWidget* parent = nullptr);
ControlChip* soundChip(ControlBarState& state, AppModel& model, QWidget* parent = nullptr);

}  // namespace orvane
