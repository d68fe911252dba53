#pragma once

#include <QBrush>
#include <QWidget>
#include <array>
#include <optional>

#include "app/ui/cards/light_rules.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/plate_button.h"

class QLabel;

namespace orvane {

class KitLabel;

// A light gradient in unit coordinates laid over `rect`.
QBrush lightBrush(const LightSettings::Gradient& gradient, const QRectF& rect);

// One of the two chips over the colour field: a stop to edit, or the dashed button that adds
// the second colour. The right chip offers removal of its stop while the pointer is over it.
class StopChip : public KitControl {
    Q_OBJECT

public:
    StopChip(LightBinding light, int index, Binding<int> editing, QWidget* parent = nullptr);
    void refresh();
    bool isStop() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void stateChanged() override;
    void activate() override;

private:
    LightBinding light_;
    int index_;
    Binding<int> editing_;
    QWidget* remove_;
    AnimatedValue ink_;
    AnimatedValue selected_;
    AnimatedValue scale_{1};
};

// A small picture of the light with two handles that set the direction of its gradient.
class GradientPreview : public QWidget {
    Q_OBJECT

public:
    GradientPreview(LightBinding light, Binding<int> editing, QWidget* parent = nullptr);
    void refresh();
    Q_INVOKABLE void adjust(bool up);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    int handleAt(QPointF at) const;

    LightBinding light_;
    Binding<int> editing_;
    std::optional<int> dragging_;
    QPointF pressAt_;
    bool moved_ = false;
    std::optional<int> lastSnap_;
};

// The hue-and-softness field; a press or drag moves the stop under edit there.
class LightField : public QWidget {
    Q_OBJECT

public:
    LightField(LightBinding light, Binding<int> editing, QWidget* parent = nullptr);
    void refresh();
    bool held() const { return held_; }
    Q_INVOKABLE void adjust(bool up);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void setHeld(bool held);

    LightBinding light_;
    Binding<int> editing_;
    bool held_ = false;
    bool keyboardFocus_ = false;
    AnimatedValue grow_{0};
    MotionTicker* ticker_;
};

// The remembered own colours, newest first, and the button that remembers the current one.
class RecentLooks : public QWidget {
    Q_OBJECT

public:
    RecentLooks(LightBinding light, Binding<int> editing, QWidget* parent = nullptr);
    void refresh();

private:
    LightBinding light_;
    Binding<int> editing_;
    std::array<QWidget*, RecentLooksRules::shownAtMost> swatches_{};
    QWidget* remember_;
    KitLabel* rememberText_;
};

// The own colour editor: the stop chips with the direction preview, the field, the recents.
class OwnColourPanel : public QWidget {
    Q_OBJECT

public:
    OwnColourPanel(LightBinding light, Binding<int> editing, QWidget* parent = nullptr);
    void refresh();

private:
    StopChip* first_;
    GradientPreview* preview_;
    StopChip* second_;
    LightField* field_;
    RecentLooks* recents_;
};

}  // namespace orvane
