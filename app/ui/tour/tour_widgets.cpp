/*
 * Draws and measures the tour's own controls and labels: buttons, look chips, step dots, the
 * camera notch, keycaps and wrapped text. Most take a fixed size in the constructor, worked out
 * from the same fonts and paddings that painting uses, so a font or padding changed in one place
 * has to change in the other. Clicks reach the caller through the action held by `TourControl`,
 * which also lets Return pass to the window. The notch is the animated one: `setLit` sets a new
 * target for the glow, and each paint reads its value at that moment.
 */
#include "app/ui/tour/tour_widgets.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane::tour {

QColor green() { return QColor(48, 209, 88); }
QColor orange() { return QColor(255, 159, 10); }

namespace {

// The main Return key and the keypad's Enter are separate keys in Qt, so both are tested.
bool isReturn(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// A text that wraps and always takes its full height.
class TourText : public QWidget {
public:
    TourText(const QString& text, QFont font, QColor colour, int maxWidth, double lineSpacing,
             QWidget* parent)
        : QWidget(parent),
          text_(text),
          font_(std::move(font)),
          colour_(std::move(colour)),
          maxWidth_(maxWidth),
          spacing_(lineSpacing) {
        setAccessible(*this, text, QAccessible::StaticText);
        // Fixed height together with height-for-width makes a layout give the text its wrapped
        // height, neither stretched nor squeezed.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // A null painter means measure without drawing. Rounding up keeps the last line from losing a
    // fraction of a point.
    int heightForWidth(int width) const override {
        return static_cast<int>(std::ceil(layout(width, nullptr)));
    }
    QSize sizeHint() const override {
        // The width of the text on one line, up to `maxWidth_`. The extra point keeps rounding
        // from pushing the last word onto a new line: 100.2 becomes 102.
        const int w = std::min<int>(maxWidth_, static_cast<int>(std::ceil(textWidth(font_, text_))) + 1);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::min(maxWidth_, 520))}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(colour_);
        layout(width(), &p);
    }

private:
    // Measuring and painting share this routine, so the height a layout reserves is the height the
    // lines take when drawn at that width.
    double layout(int width, QPainter* painter) const {
        QTextLayout layout(text_, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        // A widget stretched beyond `maxWidth_` still wraps there and leaves the rest empty.
        const double w = std::min<double>(width, maxWidth_);
        double y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the height is read, because it decides which text falls
            // on the line.
            line.setLineWidth(w);
            line.setPosition(QPointF(0, y));
            y += line.height() + spacing_;
        }
        layout.endLayout();
        if (painter) layout.draw(painter, {0, 0});
        // Spacing was added after the last line too, so it comes off: three lines of 18 with
        // spacing 4 reach 66 and return 62. The floor keeps the result from going negative.
        return std::max(0.0, y - spacing_);
    }

    QString text_;
    QFont font_;
    QColor colour_;
    int maxWidth_;
    double spacing_;
};

// A symbol drawn at a fixed size in a cell of its own.
class SymbolCell : public QWidget {
public:
    SymbolCell(QString name, double points, int box, QColor colour, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), points_(points), colour_(std::move(colour)) {
        // The height leaves a point above and below the symbol. The width is the caller's, so
        // symbols of different sizes can share one column.
        setFixedSize(box, static_cast<int>(std::ceil(points + 2)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box((width() - points_) / 2, (height() - points_) / 2, points_, points_);
        Symbols::paint(p, box, name_, colour_);
    }

private:
    QString name_;
    double points_;
    QColor colour_;
};

}  // namespace

CapsuleButton::CapsuleButton(const QString& title, bool primary, bool small, std::function<void()> action,
                             QWidget* parent)
    : TourControl(std::move(action), parent), title_(title), primary_(primary), small_(small) {
    setAccessible(*this, title, QAccessible::Button);
    // Tab reaches the button, but a click doesn't move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

QSize CapsuleButton::sizeHint() const {
    const QFont font = kitFont(small_ ? 13 : 14, primary_ ? KitWeight::semibold : KitWeight::medium);
    // Padding goes on both sides before the minimum applies: a small title 50 wide gives 78, which
    // a primary button widens to 120.
    double w = textWidth(font, title_) + 2 * (small_ ? 14 : 18);
    if (primary_) w = std::max(w, 120.0);
    return {static_cast<int>(std::ceil(w)), small_ ? 30 : 36};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pressed() ? 0.8 : 1);
    p.setPen(Qt::NoPen);
    p.setBrush(primary_ ? QColor(Qt::white) : grey(1, 0.1));
    p.drawPath(capsulePath(rect()));
    p.setFont(kitFont(small_ ? 13 : 14, primary_ ? KitWeight::semibold : KitWeight::medium));
    p.setPen(primary_ ? QColor(Qt::black) : grey(1, 0.85));
    drawTextLine(p, rect(), Qt::AlignCenter, title_);
}

void TourControl::activate() {
    // An empty action is allowed and makes the press do nothing.
    if (action_) action_();
}

void TourControl::keyPressEvent(QKeyEvent* e) {
    // An ignored key event goes on to the parent widget, so Return reaches the view, which presses
    // the page's main button, even while another control has the focus.
    if (isReturn(e)) return e->ignore();
    KitControl::keyPressEvent(e);
}

PlainButton::PlainButton(const QString& title, std::function<void()> action, QWidget* parent)
    : TourControl(std::move(action), parent), title_(title) {
    setAccessible(*this, title, QAccessible::Button);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

QSize PlainButton::sizeHint() const {
    // The 14 points are all on the left, as the gap before the title; `paintEvent` shifts the text
    // by the same amount.
    return {static_cast<int>(std::ceil(textWidth(kitFont(13), title_))) + 14, 20};
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(pressed() ? 0.8 : 1);
    p.setFont(kitFont(13));
    p.setPen(grey(1, 0.55));
    drawTextLine(p, rect().adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title_);
}

LookChip::LookChip(OnboardingState::Look look, bool compact, bool selected, std::function<void()> action,
                   QWidget* parent)
    : TourControl(std::move(action), parent), look_(std::move(look)), compact_(compact), selected_(selected) {
    setAccessible(*this, look_.title, QAccessible::Button);
    // Compact chips don't report a checked state to assistive tools, although a selected one is
    // still drawn as selected.
    if (!compact_) setAccessibleChecked(*this, selected_);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

QSize LookChip::sizeHint() const {
    // The weight follows the selection, so a selected title measures wider. A title 40.3 wide in a
    // compact chip gives 40.3 + 20, rounded up to 61.
    const QFont font = kitFont(compact_ ? 12 : 13, selected_ ? KitWeight::semibold : KitWeight::regular);
    return {static_cast<int>(std::ceil(textWidth(font, look_.title) + 2 * (compact_ ? 10 : 14))),
            compact_ ? 24 : 30};
}

void LookChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pressed() ? 0.8 : 1);
    const QRectF r = rect();
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(capsulePath(r));
    } else if (!compact_) {
        p.setPen(QPen(grey(1, 0.14), 0.5));
        p.setBrush(grey(1, hovered() ? 0.12 : 0.08));
        // The pen is centred on the path, so insetting by half its 0.5 width keeps the whole
        // outline inside the widget.
        p.drawPath(capsulePath(r.adjusted(0.25, 0.25, -0.25, -0.25)));
    } else if (hovered()) {
        // An unselected compact chip has no background until the pointer is over it.
        p.setPen(Qt::NoPen);
        p.setBrush(grey(1, 0.08));
        p.drawPath(capsulePath(r));
    }
    p.setFont(kitFont(compact_ ? 12 : 13, selected_ ? KitWeight::semibold : KitWeight::regular));
    p.setPen(selected_ ? QColor(Qt::black) : grey(1, 0.85));
    drawTextLine(p, r, Qt::AlignCenter, look_.title);
}

StepIndicator::StepIndicator(int position, QWidget* parent) : QWidget(parent), position_(position) {
    setFixedSize(sizeHint());
}

void StepIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    double x = 0;
    // Four dots of 6, one bar of 18 and four gaps of 6 make a row 66 wide. At position 2 the bar
    // runs from 12 to 30. A position outside 1 to 5 draws dots alone.
    for (int i = 1; i <= 5; ++i) {
        const bool current = i == position_;
        const double w = current ? 18 : 6;
        p.setBrush(grey(1, current ? 0.9 : 0.3));
        p.drawPath(capsulePath(QRectF(x, 0, w, 6)));
        x += w + 6;
    }
}

CameraNotch::CameraNotch(QWidget* parent) : QWidget(parent) {
    setFixedSize(132, 26);
    // Mouse events go to whatever lies beneath the notch.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The ticker gets a test of whether the glow is still moving at a given time.
    ticker_ = new MotionTicker(this, [this](double now) { return glow_.moving(now); });
    setAccessible(*this, uiText("Камера выключена"), QAccessible::Graphic);
}

void CameraNotch::setLit(bool lit) {
    // Comes before the early return, so the spoken name is set even when the light doesn't change.
    setAccessible(*this, lit ? uiText("Камера включена") : uiText("Камера выключена"), QAccessible::Graphic);
    if (lit == lit_) return;
    lit_ = lit;
    // The new target must be in place before the ticker is kicked, since its test reads `glow_`.
    // With reduced motion a default `Motion` replaces the 0.2 fade.
    glow_.set(lit ? 1 : 0, motionNow(), ReducedMotion::isOn() ? Motion() : Motion(fade(0.2)));
    ticker_->kick();
    update();
}

void CameraNotch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Read once per paint, so the halo and the light show the same moment of the fade.
    const double g = glow_.value(motionNow());
    // Square at the top, rounded at the bottom.
    QPainterPath shape;
    shape.moveTo(0, 0);
    shape.lineTo(132, 0);
    shape.lineTo(132, 26 - 11);
    shape.quadTo(132, 26, 132 - 11, 26);
    shape.lineTo(11, 26);
    shape.quadTo(0, 26, 0, 26 - 11);
    shape.closeSubpath();
    p.fillPath(shape, Qt::black);
    // Lens and light, the pair moved 4 points right of centre.
    const double rowWidth = 9 + 7 + 4;
    // The row is 20 wide, so centring gives 56 and the shift gives 60: the lens covers 60 to 69
    // and the light 76 to 80.
    const double x0 = (132 - rowWidth) / 2 + 4;
    const QRectF lens(x0, (26 - 9) / 2.0, 9, 9);
    QRadialGradient gradient(lens.topLeft(), 6);
    gradient.setColorAt(0, QColor::fromRgbF(0.25, 0.30, 0.50));
    gradient.setColorAt(1, QColor::fromRgbF(0.05, 0.06, 0.10));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(lens);
    const QRectF light(x0 + 9 + 7, (26 - 4) / 2.0, 4, 4);
    if (g > 0) {
        QRadialGradient halo(light.center(), 6);
        halo.setColorAt(0, withOpacity(green(), 0.9 * g));
        halo.setColorAt(1, withOpacity(green(), 0));
        p.setBrush(halo);
        // Growing the 4-point light by 4 on each side gives a circle of radius 6, the gradient's
        // own radius, so the halo reaches zero at its edge.
        p.drawEllipse(light.adjusted(-4, -4, 4, 4));
    }
    const QColor off = grey(0.22);
    const QColor on = green();
    // Each channel moves from grey to green in step with the glow: 0 gives the grey, 1 the green,
    // 0.5 the midpoint. Drawn after the halo, so the light stays crisp on top.
    p.setBrush(QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * g,
                                off.greenF() + (on.greenF() - off.greenF()) * g,
                                off.blueF() + (on.blueF() - off.blueF()) * g));
    p.drawEllipse(light);
}

Keycaps::Keycaps(bool paused, bool tried, QWidget* parent) : QWidget(parent), paused_(paused), tried_(tried) {
    setAccessible(*this, QStringLiteral("Control Alt P"), QAccessible::StaticText);
    setFixedSize(sizeHint());
}

QStringList Keycaps::keys() { return {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("P")}; }

namespace {
double capWidth(const QString& key) {
    // Sizing and painting both use this, so the caps fit the widget. A letter 10 wide would give
    // 24 and is raised to 30; a word 30.4 wide gives 31 + 14 = 45.
    return std::max(30.0, std::ceil(textWidth(kitFont(15, KitWeight::medium), key)) + 14);
}
}  // namespace

QSize Keycaps::sizeHint() const {
    double w = 0;
    for (const auto& k : keys()) w += capWidth(k) + 4;
    // The loop adds a gap after the last cap too, which comes off here. The height is the cap's 30
    // plus 1 for the shadow below it.
    return {static_cast<int>(w - 4), 31};
}

void Keycaps::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(kitFont(15, KitWeight::medium));
    double x = 0;
    for (const auto& k : keys()) {
        const QRectF cap(x, 0, capWidth(k), 30);
        p.setPen(Qt::NoPen);
        p.setBrush(grey(0, 0.5));
        p.drawPath(roundedPath(cap.translated(0, 1), 7));
        // This solid layer covers the shadow, which would otherwise show through the translucent
        // white painted next.
        p.setBrush(QColor::fromRgbF(0.13, 0.13, 0.13));
        p.drawPath(roundedPath(cap, 7));
        p.setBrush(grey(1, paused_ ? 0.22 : 0.12));
        p.drawPath(roundedPath(cap, 7));
        const double line = tried_ ? 1 : 0.5;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(tried_ ? green() : grey(1, 0.25), line));
        // Inset by half the line, with the radius cut by the same amount, so the outline stays
        // inside the cap and follows its corners: a line of 1 gives inset 0.5 and radius 6.5.
        p.drawPath(roundedPath(cap.adjusted(line / 2, line / 2, -line / 2, -line / 2), 7 - line / 2));
        p.setPen(Qt::white);
        drawTextLine(p, cap, Qt::AlignCenter, k);
        x += cap.width() + 4;
    }
}

// `TourText` is local to this file, so callers get a plain `QWidget`, owned by `parent` when one
// is given.
QWidget* tourText(const QString& text, double points, KitWeight weight, const QColor& colour, int maxWidth,
                  QWidget* parent, double lineSpacing) {
    return new TourText(text, kitFont(points, weight), colour, maxWidth, lineSpacing, parent);
}

QWidget* symbolRow(const QString& symbol, double symbolPoints, int box, QWidget* text,
                   const QColor& symbolColour, int spacing, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    auto* cell = new SymbolCell(symbol, symbolPoints, box, symbolColour, row);
    layout->addWidget(cell, 0, Qt::AlignTop);
    // The row takes over `text` from any earlier parent and deletes it along with itself.
    text->setParent(row);
    // The stretch gives the text all the width the symbol leaves, and top alignment keeps the
    // symbol level with the first line when the text wraps.
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

}  // namespace orvane::tour
