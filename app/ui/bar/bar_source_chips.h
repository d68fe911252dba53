#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "app/model/camera_info.h"
#include "app/model/source_choice.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/bar/bar_popover.h"
#include "app/ui/bar/bar_state.h"

class QWidget;

namespace orvane {

class AppModel;
class ControlBarMenus;

// What the picture-source chip says about the camera, video or test picture feeding the stage.
QString sourceIcon(bool paused, const SourceChoice& source);
QString sourceTitle(bool paused, const SourceChoice& source, const std::vector<CameraInfo>& cameras);
QString sourceHint(bool paused, const SourceChoice& source, const std::vector<CameraInfo>& cameras);
// A camera's name without a trailing camera word ("… Camera", "… камера"); the whole name when
// nothing would be left.
QString trimCameraWord(const QString& name);

// The stage chip of the take setup: the style's short name and how much of the desk the take
// records. Its label is the plain text of the title; `titles` lists every title it can take.
ChipContent stageChipContent(const AppModel& model);
// The style chip of the normal bar.
ChipContent styleChipContent(const AppModel& model);
// The symbol of the present style (a drawn one near it where ours has none of that name).
QString styleIcon(const AppModel& model);

// A card popover under a chip that is shown exactly while the chip's control is the active one:
// making the control active opens it, any other active control closes it, and closing it clears
// the control when it is still the active one. Owned by the chip.
class ChipPopover : public QObject {
    Q_OBJECT

public:
    ChipPopover(QWidget& chip, ControlBarState& state, ControlBarState::Control control,
                BarPopover::CardBuilder card);
    ~ChipPopover() override;

    // Made at the first opening (or this first ask): the bar's measuring copies make chips
    // whose cards would otherwise be built, with their sound devices, only to be thrown away.
    BarPopover& popover();

private:
    void sync();

    QWidget& chip_;
    QPointer<ControlBarState> state_;
    ControlBarState::Control control_;
    BarPopover::CardBuilder card_;
    std::unique_ptr<BarPopover> popover_;
};

// The chips read the model and the state afresh on every change and write only the active
// control; `menus` may be null (nothing opens then).
ControlChip* sourceChip(ControlBarState& state, AppModel& model, ControlBarMenus* menus,
                        QWidget* parent = nullptr);
ControlChip* stageChip(ControlBarState& state, AppModel& model, ControlBarMenus* menus,
                       QWidget* parent = nullptr);
ControlChip* styleChip(ControlBarState& state, AppModel& model, ControlBarMenus* menus,
                       QWidget* parent = nullptr);

// How long after leaving the setup for the style card the style card opens (ms).
inline constexpr int kStyleCardAfterMs = 500;

}  // namespace orvane
