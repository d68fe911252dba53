/*
 * Paints the caption of the era being browsed and animates the change from one era to the next.
 * The model's signals reach EraCaption, which stamps them with the row's clock and hands them to
 * Row; Row records the change and kicks its ticker, which is needed until the blocks and the way
 * back are at rest. Positions are not stored: frame() derives them from the time since each
 * change, so stamps and painting must share one clock. Text widths are measured once over the
 * whole set of styles, which keeps the layout still while browsing.
 */
#include "app/ui/bar/era_caption.h"

#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "app/desktop/skin_artist.h"
#include "app/model/app_model.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/decorations.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

constexpr double kCaptionHeight = 48;
constexpr double kLeading = 18;
constexpr double kTrailing = 14;
constexpr double kDividerPad = 12;
constexpr double kLineGap = 1;
// The widest blur is 3 points; a block's picture keeps room for its spread.
constexpr int kBlurMargin = 10;

// With full motion the old block is gone at 0.08 s, just before the new one starts at 0.09 s, so
// the two never overlap. With reduced motion the new one starts at 0.06 s, which leaves 0.02 s of
// cross-fade.
constexpr Spring kArrive{0.34, 0.84};
constexpr double kArriveDelay = 0.09;
constexpr double kLeave = 0.08;
constexpr double kReducedDelay = 0.06;
constexpr double kReducedFade = 0.15;
constexpr double kWayBackFade = 0.15;

QFont titleFont() { return kitFont(13.5, KitWeight::semibold); }
QFont taglineFont() { return kitFont(12, KitWeight::regular); }

double captionEaseIn(double duration, double t) {
    if (t >= duration) return 1;
    if (t <= 0) return 0;
    const double u = t / duration;
    return u * u;
}

// What is left of the spring's way in, 1 before it starts and 0 at rest.
SpringState arriving(double elapsed) {
    if (elapsed <= kArriveDelay) return {1, 0};
    // Long at rest (a block shown without a transition has been there forever).
    if (elapsed > kArriveDelay + 60) return {0, 0};
    return springAt(kArrive, 1, 0, elapsed - kArriveDelay);
}

QString titleOf(DeskStyle::ID era) { return modelText(DeskStyle::named(era).title); }
QString taglineOf(DeskStyle::ID era) { return modelText(DeskStyle::named(era).tagline); }

}  // namespace

// Turns elapsed time into an offset in points, a blur and an opacity. Going forward, the incoming
// block waits at x = 8, blur 3 and opacity 0 until 0.09 s, then follows the spring to rest. The
// outgoing one, halfway through its 0.08 s, has done 0.25 of its way: x = -1.5, opacity 0.75.
CaptionShift captionShift(CaptionRole role, bool back, bool reducedMotion, double elapsed) {
    if (reducedMotion) {
        if (role == CaptionRole::incoming) return {0, 0, easeAt(fade(kReducedFade), elapsed - kReducedDelay)};
        return {0, 0, 1 - captionEaseIn(kLeave, elapsed)};
    }
    if (role == CaptionRole::incoming) {
        const double left = arriving(elapsed).x;
        // If the spring swings past rest, what is left of it drops below 0. The offset may follow
        // it to the other side, but blur and opacity must stay in range.
        return {(back ? -8.0 : 8.0) * left, std::max(0.0, 3 * left), std::clamp(1 - left, 0.0, 1.0)};
    }
    const double done = captionEaseIn(kLeave, elapsed);
    return {(back ? 6.0 : -6.0) * done, 0, 1 - done};
}

// Tells step() when motion has ended and frame() which leaving blocks to drop. A spring has no
// fixed end, so the incoming block is judged by the offset and speed it has left. A start time of
// minus infinity gives an infinite elapsed time, which counts as done.
bool captionShiftDone(CaptionRole role, bool reducedMotion, double elapsed) {
    if (role == CaptionRole::outgoing) return elapsed >= kLeave;
    if (reducedMotion) return elapsed >= kReducedDelay + kReducedFade;
    if (elapsed <= kArriveDelay) return false;
    const SpringState s = arriving(elapsed);
    // A tenth of a point from rest, and too slow to move further than that in a frame.
    return std::abs(s.x) * 8 < 0.1 && std::abs(s.v) * 8 < 1;
}

// Widths are rounded up so that no text falls short of room by a fraction. The short name is
// measured over DeskStyle::all(), not just the eras that give the width of the lines.
EraCaptionMetrics EraCaptionMetrics::measure() {
    EraCaptionMetrics m;
    double width = 0;
    for (const DeskStyle& era : DeskStyle::eras()) {
        width = std::max({width, textWidth(titleFont(), modelText(era.title)),
                          textWidth(taglineFont(), modelText(era.tagline))});
    }
    m.lines =
        QSizeF(std::ceil(width), std::ceil(lineHeight(titleFont()) + kLineGap + lineHeight(taglineFont())));
    const QFont hint = kitFont(11, KitWeight::medium);
    for (const DeskStyle& style : DeskStyle::all())
        m.shortName = std::max(m.shortName, std::ceil(textWidth(hint, modelText(style.shortName))));
    return m;
}

// "esc" and the short name of the era on the stage when browsing began. It keeps its space
// while invisible and is painted at the opacity the row gives.
class WayBack : public QWidget {
public:
    // The width is fixed for the longest name: a cap 28 wide and a name of 40 give 28 + 6 + 40 =
    // 74. Fading or renaming the way back therefore does not move the row's layout.
    WayBack(double nameWidth, std::function<double()> opacity)
        : opacity_(std::move(opacity)), cap_(new KeyCap(QStringLiteral("esc"), this)), nameWidth_(nameWidth) {
        setAttribute(Qt::WA_TranslucentBackground);
        // Drawn into the row's picture at the way back's opacity, never on its own.
        cap_->hide();
        setFixedSize(cap_->width() + kNameGap + static_cast<int>(std::ceil(nameWidth_)), cap_->height());
        setAccessible(*this, QStringLiteral("esc"), QAccessible::StaticText);
    }

    void setName(const QString& name) {
        if (name == name_) return;
        name_ = name;
        setAccessibleDescription(name);
        update();
    }
    const QString& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const double opacity = opacity_();
        if (opacity <= 0.001) return;
        const double dpr = devicePixelRatioF();
        // The hidden cap is rendered into a transparent image first, and the opacity is applied
        // once to the finished picture. Leaving out DrawWindowBackground keeps a window background
        // from being filled in behind the cap.
        QImage cap((QSizeF(cap_->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        cap.setDevicePixelRatio(dpr);
        cap.fill(Qt::transparent);
        cap_->render(&cap, QPoint(), QRegion(), QWidget::DrawChildren);
        QPainter p(this);
        p.setOpacity(opacity);
        p.drawImage(QPointF(0, 0), cap);
        p.setFont(kitFont(11, KitWeight::medium));
        p.setPen(Chrome::inkAt(schemeOf(this), 0.5));
        p.drawText(QRectF(cap_->width() + kNameGap, 0, nameWidth_ + 1, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name_);
    }

private:
    // The row's 3 points between cap and name, and the name's own 3 points of padding.
    static constexpr int kNameGap = 6;

    std::function<double()> opacity_;
    KeyCap* cap_;
    double nameWidth_;
    QString name_;
};

// The row inside the capsule. It keeps what a transition needs to know: when the browsed era
// changed, which way, and the blocks still leaving.
class EraCaption::Row : public QWidget {
public:
    Row(AppModel& model, std::function<double()> clock)
        : model_(model), clock_(std::move(clock)), metrics_(EraCaptionMetrics::measure()) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedHeight(static_cast<int>(kCaptionHeight));
        current_ = {model.eraBrowsed(), -std::numeric_limits<double>::infinity(), false, false};

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(static_cast<int>(kLeading), 0, static_cast<int>(kTrailing), 0);
        row->setSpacing(0);
        // The era lines and the divider are painted by the row itself, so that a block moving
        // past its place is not cut off.
        row->addSpacing(static_cast<int>(metrics_.lines.width() + 2 * kDividerPad + 1));

        const KitLabel::Tone hintTone = KitLabel::Tone::ink(0.5);
        row->addWidget(new KeyCap(QStringLiteral("←")));
        row->addSpacing(3);
        row->addWidget(new KeyCap(QStringLiteral("→")));
        row->addSpacing(3 + 3);
        row->addWidget(new KitLabel(uiText("эпоха"), 11, KitWeight::medium, hintTone));
        row->addSpacing(3 + 10);

        wayBack_ = new WayBack(metrics_.shortName, [this] { return frame(clock_()).wayBack; });
        row->addWidget(wayBack_);

        // Must be made before the wayBackChanged() call below, which kicks it.
        ticker_ = new MotionTicker(this, [this](double) { return step(clock_()); });
        wayBackChanged(clock_());
    }

    // Finished blocks are skipped here as well as pruned in step(), because a paint can come
    // between their end and the next tick. After two quick changes, two blocks can be leaving at
    // once, each timed from its own change.
    Frame frame(double now) const {
        Frame f;
        for (const Change& c : leaving_) {
            if (captionShiftDone(CaptionRole::outgoing, c.reduced, now - c.at)) continue;
            f.blocks.push_back({c.era, captionShift(CaptionRole::outgoing, c.back, c.reduced, now - c.at)});
        }
        f.blocks.push_back({current_.era, captionShift(CaptionRole::incoming, current_.back, current_.reduced,
                                                       now - current_.at)});
        f.wayBack = std::clamp(wayBackOpacity_.value(now), 0.0, 1.0);
        return f;
    }

    void browsed(DeskStyle::ID era, double now) {
        if (era == current_.era) return;
        // Stored with the change, so that a block finishes in the manner it began even if the
        // setting is switched midway.
        const bool reduced = ReducedMotion::isOn();
        // The browser sets the direction before the era, so it is known here.
        const bool back = model_.eraGoingBack();
        // A hidden row has nothing to animate: the new era gets a start of minus infinity, which
        // puts it at rest, and blocks still leaving are dropped so that they cannot reappear
        // later.
        if (isVisible()) {
            leaving_.push_back({current_.era, now, back, reduced});
            current_ = {era, now, back, reduced};
        } else {
            leaving_.clear();
            current_ = {era, -std::numeric_limits<double>::infinity(), back, reduced};
        }
        wayBackChanged(now);
        ticker_->kick();
    }

    // Runs when the committed era changes and at the end of browsed(). It reads both eras from the
    // model, which must therefore hold the new values before it signals. The way back heads for 0
    // while the browsed era is the committed one, as there is nothing to return to, and for 1
    // otherwise.
    void wayBackChanged(double now) {
        wayBack_->setName(modelText(DeskStyle::named(model_.eraCommitted()).shortName));
        const double target = model_.eraBrowsed() == model_.eraCommitted() ? 0 : 1;
        wayBackOpacity_.set(target, now, isVisible() ? Motion(fade(kWayBackFade)) : std::nullopt);
        step(now);
        ticker_->kick();
    }

    QString wayBackName() const { return wayBack_->name(); }
    double now() const { return clock_(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Scheme scheme = schemeOf(this);
        const double lineTop = std::round((kCaptionHeight - metrics_.lines.height()) / 2);
        for (const Block& block : frame(clock_()).blocks) {
            if (block.shift.opacity <= 0.001) continue;
            QImage picture = blockPicture(block.era, scheme);
            // QImage shares its data until it is written to, so blurring this copy leaves the
            // cached picture sharp. The radius is scaled to device pixels: 3 points at a ratio of
            // 2 make 6.
            if (block.shift.blur > 0.05) blurPicture(picture, block.shift.blur * picture.devicePixelRatio());
            p.setOpacity(block.shift.opacity);
            p.drawImage(QPointF(kLeading + block.shift.x - kBlurMargin, lineTop - kBlurMargin), picture);
        }
        p.setOpacity(1);
        p.fillRect(QRectF(kLeading + metrics_.lines.width() + kDividerPad, (kCaptionHeight - 28) / 2, 1, 28),
                   Chrome::inkAt(scheme, 0.14));
    }

private:
    struct Change {
        DeskStyle::ID era;
        double at;
        bool back;
        bool reduced;
    };

    // Prunes what has finished and sets the way back's opacity; true while anything moves.
    bool step(double now) {
        std::erase_if(leaving_, [now](const Change& c) {
            return captionShiftDone(CaptionRole::outgoing, c.reduced, now - c.at);
        });
        wayBack_->update();
        return !leaving_.empty() ||
               !captionShiftDone(CaptionRole::incoming, current_.reduced, now - current_.at) ||
               wayBackOpacity_.moving(now);
    }

    // The two lines of an era, with room around them for the blur.
    QImage blockPicture(DeskStyle::ID era, Scheme scheme) {
        const double dpr = devicePixelRatioF();
        // Pictures are made in device pixels, so a new screen scale makes the cached ones useless.
        // The initial ratio of 0 matches no real one, so the first call records the actual ratio.
        if (dpr != picturesRatio_) {
            pictures_.clear();
            picturesRatio_ = dpr;
        }
        auto key = std::make_pair(era, scheme);
        auto found = pictures_.find(key);
        if (found != pictures_.end()) return found->second;
        const QSizeF size = metrics_.lines + QSizeF(2 * kBlurMargin, 2 * kBlurMargin);
        QImage picture((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::TextAntialiasing);
        const double titleHeight = lineHeight(titleFont());
        p.setFont(titleFont());
        p.setPen(Chrome::ink(scheme));
        p.drawText(QRectF(kBlurMargin, kBlurMargin, metrics_.lines.width() + 1, titleHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, titleOf(era));
        p.setFont(taglineFont());
        p.setPen(Chrome::inkAt(scheme, 0.62));
        p.drawText(QRectF(kBlurMargin, kBlurMargin + titleHeight + kLineGap, metrics_.lines.width() + 1,
                          lineHeight(taglineFont())),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, taglineOf(era));
        p.end();
        return pictures_.emplace(key, picture).first->second;
    }

    AppModel& model_;
    std::function<double()> clock_;
    EraCaptionMetrics metrics_;
    Change current_;
    std::vector<Change> leaving_;
    AnimatedValue wayBackOpacity_;
    WayBack* wayBack_;
    MotionTicker* ticker_;
    std::map<std::pair<DeskStyle::ID, Scheme>, QImage> pictures_;
    double picturesRatio_ = 0;
};

EraCaption::EraCaption(AppModel& model, QWidget* parent, std::function<double()> clock)
    : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    row_ = new Row(model, std::move(clock));
    const double dark = currentGlassLook() == GlassLook::system ? 0 : 0.3;
    auto* capsule = new GlassCapsule(row_, dark);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(capsule);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The era's lines are painted rather than shown in labels, so assistive technology gets them
    // from here. They are set once at the start and again after the browsed era changes.
    auto named = [this] {
        const DeskStyle::ID era = model_.eraBrowsed();
        setAccessible(*this, titleOf(era), QAccessible::StaticText);
        setAccessibleDescription(taglineOf(era));
    };
    named();
    connect(&model, &AppModel::eraBrowsedChanged, this, [this, named](DeskStyle::ID era) {
        row_->browsed(era, row_->now());
        named();
    });
    connect(&model, &AppModel::eraCommittedChanged, this, [this] { row_->wayBackChanged(row_->now()); });
}

EraCaption::Frame EraCaption::frame(double now) const { return row_->frame(now); }

QString EraCaption::wayBackName() const { return row_->wayBackName(); }

}  // namespace orvane
