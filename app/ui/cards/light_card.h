#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/cards/light_rules.h"
#include "app/ui/kit/plate_button.h"

class QBoxLayout;

namespace orvane {

class AppModel;
class CapsuleSegment;
class CapsuleSlider;
class ColourTrack;
class ChangingLabel;
class KitLabel;
class SlideIn;
class OwnColourPanel;
class SwitchRow;
class SymbolView;

// The round face of a warmth or look: a disc of the light's colours in a selection ring, with
// an edit badge on the own colour.
class LightSwatch : public KitControl {
    Q_OBJECT

public:
    explicit LightSwatch(std::function<void()> choose, QWidget* parent = nullptr);
    void setFace(const LightCardRules::Swatch& face, bool lit);
    const LightCardRules::Swatch& face() const { return face_; }
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void stateChanged() override;
    void activate() override;

private:
    std::function<void()> choose_;
    LightCardRules::Swatch face_;
    bool lit_ = false;
    AnimatedValue scale_{1};
    AnimatedValue hover_{0};
};

// The screen light's card: on or off, white or colour, a warmth or a look or an own colour,
// brightness, shape and screens, with a warning in colour mode and an optional take note.
// It keeps only the index of the own stop under edit; everything else is written through the
// binding at once.
class LightCard : public QWidget {
    Q_OBJECT

public:
    LightCard(LightBinding light, std::optional<QString> note, QWidget* parent = nullptr);
    ~LightCard() override;

    // Call when the host changed the settings itself.
    void refresh();
    int editing() const { return editing_; }
    // The own-colour panel's way in or out at `now`: 1 when shown, 0 when gone; none before it
    // first showed.
    std::optional<double> ownShown(double now) const;
    // The warning line's frame: it keeps to one line.
    QWidget* warningLine() const { return warning_; }

    // The note at the card's foot; none hides the section.
    void setNote(std::optional<QString> note);

    // The take note for the model's light, take settings and mode.
    static QString note(const AppModel& model);

    // When a card bound to the model shows the take note: always (the take setup's cards) or
    // only while a take is being set up (the bar's popover).
    enum class NoteWhen { always, duringSetup };
    // A card bound to `model.light`, following the model's light, take settings, mode and setup.
    static std::unique_ptr<LightCard> forModel(AppModel& model, NoteWhen when);

protected:
    void hideEvent(QHideEvent*) override;

private:
    QWidget* buildPalette();
    QWidget* buildSettings();
    void updateWarning(const LightSettings& light);

    LightBinding host_;
    // The host's binding, refreshing the card after every write.
    LightBinding light_;
    int editing_ = 0;
    Binding<int> editingBinding_;

    SwitchRow* switchRow_ = nullptr;
    KitLabel* summary_ = nullptr;
    CapsuleSegment* mode_ = nullptr;
    std::vector<LightSwatch*> swatches_;
    ChangingLabel* caption_ = nullptr;
    ColourTrack* warmth_ = nullptr;
    // Built when the own colour first shows.
    OwnColourPanel* own_ = nullptr;
    SlideIn* ownSlide_ = nullptr;
    QBoxLayout* palette_ = nullptr;
    QWidget* warning_ = nullptr;
    SymbolView* warningIcon_ = nullptr;
    KitLabel* cautionText_ = nullptr;
    KitLabel* dimText_ = nullptr;
    CapsuleSlider* brightness_ = nullptr;
    ChangingLabel* percent_ = nullptr;
    CapsuleSegment* shape_ = nullptr;
    QWidget* screensRow_ = nullptr;
    QWidget* noteLine_ = nullptr;
    KitLabel* noteText_ = nullptr;
    CapsuleSegment* screens_ = nullptr;
};

}  // namespace orvane
