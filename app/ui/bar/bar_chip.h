#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/bar/bar_state.h"
#include "app/ui/kit/binding.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/plate_button.h"

class QPainter;
class QWidget;

namespace orvane {

// What a chip of the bar says: its control, title, the titles it may take (a non-empty list shows
// the title whole at its natural width; an empty one cuts it to the width of its step), an
// optional label shown in place of the title, and an optional tooltip.
struct ChipContent {
    ControlBarState::Control control = ControlBarState::Control::camera;
    QString title;
    std::vector<QString> titles;
    std::optional<QString> label;
    std::optional<QString> hint;
    // The program's own titles a cut frame always has room for: our font is wider than the one
    // the frames were measured for, and these are never cut while there is room for a title.
    std::vector<QString> keptWhole{};
};

// How a chip is drawn at the bar's current step and hover.
struct ChipLook {
    enum class Title { none, whole, cut };
    Title title = Title::none;
    QString text;           // the title or label, before any cut
    double titleWidth = 0;  // width of a cut title's frame
    bool lit = false;       // ink, else dimmed at 0.62
    double padding = 14;    // left and right
    double height = 48;
    double fontSize = 13.5;
    QString tooltip;
    // A whole label of a name, " · " and a word: the name dimmed, the dot fainter, the word in
    // medium weight.
    bool parted = false;
    bool operator==(const ChipLook&) const = default;
};
ChipLook chipLook(const ChipContent& content, const ControlBarState& state);

// The icon of a chip: its size and how it is drawn in the chip's colour.
struct ChipIcon {
    QSizeF size;
    std::function<void(QPainter&, const QRectF& box, const QColor& tint)> paint;
    // One of our symbols, drawn at the bar's icon size.
    static ChipIcon symbol(const QString& name, double points);
};

// A plain button of the bar: an icon and a title that is cut or shed as the bar runs short of
// room, lit while the state lights its control. It reports its frame for its control.
class ControlChip : public KitControl {
    Q_OBJECT

public:
    ControlChip(ControlBarState& state, ChipContent content, ChipIcon icon, std::function<void()> open,
                QWidget* parent = nullptr);

    // New texts; a changed whole title cross-fades. The control stays the one the chip reports.
    void setContent(ChipContent content);
    void setIcon(ChipIcon icon);
    const ChipContent& content() const { return content_; }
    ChipLook look() const { return chipLook(content_, *state_); }
    // The text drawn for the title at this width: the whole text, or cut in the middle.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    void refresh();

    QPointer<ControlBarState> state_;
    ChipContent content_;
    ChipIcon icon_;
    std::function<void()> open_;
    QString fadingTitle_;  // the title that is fading out
    AnimatedValue change_{1};
};

// The generic chip of the bar.
ControlChip* chip(ControlBarState& state, ControlBarState::Control control, const QString& title,
                  std::vector<QString> titles, std::optional<QString> label, std::optional<QString> hint,
                  std::function<void()> open, ChipIcon icon, QWidget* parent = nullptr);
// The chip with an icon of our symbols, no list of titles and no label.
ControlChip* chip(ControlBarState& state, ControlBarState::Control control, const QString& icon,
                  const QString& title, std::optional<QString> hint, std::function<void()> open,
                  QWidget* parent = nullptr);

// Names `widget` the space that control frames are reported in ("bar").
void markBarSpace(QWidget& widget);
bool isBarSpace(const QWidget* widget);
// The view's frame in the bar space (the nearest ancestor so named, else its window).
QRectF barFrameOf(QWidget& view);

// Keeps the control's entry in `state.frames` equal to the view's frame in the bar space while the
// view is shown and the condition holds, and removes it otherwise. Lives as long as the view.
class FrameReport : public QObject {
    Q_OBJECT

public:
    FrameReport(QWidget& view, ControlBarState::Control control, ControlBarState& state, bool condition);
    ~FrameReport() override;

    void setCondition(bool condition);
    bool condition() const { return condition_; }
    // Writes the entry again from the view's present geometry.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAncestors();
    void remove();

    QWidget* view_;
    ControlBarState::Control control_;
    QPointer<ControlBarState> state_;
    bool condition_;
    std::optional<QRectF> written_;
    std::vector<QPointer<QWidget>> ancestors_;
};

// Attaches frame reporting to `view`; the report is owned by the view.
FrameReport* report(QWidget& view, ControlBarState::Control control, ControlBarState& state, bool condition);

// Whether the control's card is open: true exactly while it is the active control. Writing false
// closes it only while it is still the active one.
Binding<bool> card(ControlBarState& state, ControlBarState::Control control);

// Settles the scheme of a card shown from the bar: under the system look dark or light as asked;
// the other looks keep the view as it is.
void cardScheme(QWidget& view, bool dark, GlassLook look = currentGlassLook());

}  // namespace orvane
