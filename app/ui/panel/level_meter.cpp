/*
 * Turns a state of the sound reactor into a panel row with four level bars. levelMeterReading()
 * reduces the state to plain texts, fills and tints, and levelMeterRow() wraps that reading in a
 * custom row. The row's makeView creates the widget and its updateView passes the reading to
 * show(), so newer sound needs a new reading and a new row, while the widget can stay.
 */
#include "app/ui/panel/level_meter.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/elided_label.h"

namespace orvane::panel {

namespace {

// QProgressBar counts in whole numbers, so a fill of 0…1 is scaled to this many steps.
constexpr int kBarSteps = 1000;

QColor tintColour(LevelMeterReading::Tint tint) {
    switch (tint) {
        case LevelMeterReading::Tint::green:
            return QColor(52, 199, 89);
        case LevelMeterReading::Tint::grey:
            return QColor(142, 142, 147);
        case LevelMeterReading::Tint::orange:
            return QColor(255, 149, 0);
        case LevelMeterReading::Tint::blue:
            return QColor(0, 122, 255);
        case LevelMeterReading::Tint::purple:
            return QColor(175, 82, 222);
    }
    // Reached only by a value outside the enum; the result is an invalid colour.
    return {};
}

// Built once when the row appears; every refresh of the sound only sets values.
class LevelMeterView : public QWidget {
public:
    LevelMeterView() {
        // Installed on the widget itself, so the labels and bars added through it and its inner
        // lines become children of the view and are deleted with it.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);

        auto* sourceLine = new QHBoxLayout;
        sourceTitle_ = new QLabel;
        source_ = new ElidedLabel;
        // The name's own width is ignored, so a long source name cannot widen the panel; it takes
        // whatever the title leaves.
        source_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        source_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        sourceLine->addWidget(sourceTitle_);
        sourceLine->addWidget(source_, 1);
        column->addLayout(sourceLine);

        for (std::size_t i = 0; i < bars_.size(); ++i) {
            auto* line = new QHBoxLayout;
            titles_[i] = new QLabel;
            bars_[i] = new QProgressBar;
            bars_[i]->setRange(0, kBarSteps);
            bars_[i]->setTextVisible(false);
            bars_[i]->setMaximumHeight(8);
            line->addWidget(titles_[i]);
            line->addWidget(bars_[i], 1);
            column->addLayout(line);
        }

        status_ = new QLabel;
        QFont caption = status_->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        status_->setFont(caption);
        // A palette role instead of a fixed colour, so the caption follows the theme.
        status_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(status_);
        // Its lines never wrap: as tall as its contents, never squeezed by a tight form.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void show(const LevelMeterReading& r) {
        sourceTitle_->setText(modelText(r.sourceTitle));
        source_->setFullText(modelText(r.source));
        // Collects the widest title, which then becomes the minimum width of all four.
        int titleWidth = 0;
        for (std::size_t i = 0; i < bars_.size(); ++i) {
            titles_[i]->setText(modelText(r.bars[i].title));
            titleWidth = std::max(titleWidth, titles_[i]->sizeHint().width());
            // Relies on a fill within 0…1, which meterFill() ensures: 0.4567 becomes 457.
            bars_[i]->setValue(static_cast<int>(std::lround(r.bars[i].fill * kBarSteps)));
            // The palette is touched only when the tint changes. tints_ starts out equal to green,
            // so without the tinted_ test a bar that is green on the first pass would never get
            // its colour.
            if (tints_[i] != r.bars[i].tint || !tinted_) {
                QPalette p = bars_[i]->palette();
                p.setColor(QPalette::Highlight, tintColour(r.bars[i].tint));
                bars_[i]->setPalette(p);
                tints_[i] = r.bars[i].tint;
            }
        }
        // Set after the loop, so the first pass colours all four bars and not just the first.
        tinted_ = true;
        // The bars start in one column.
        for (auto* t : titles_) t->setMinimumWidth(titleWidth);
        status_->setText(modelText(r.status));
    }

private:
    QLabel* sourceTitle_ = nullptr;
    ElidedLabel* source_ = nullptr;
    // These three arrays share one index with the bars of the reading: title, bar and last tint
    // applied.
    std::array<QLabel*, 4> titles_{};
    std::array<QProgressBar*, 4> bars_{};
    std::array<LevelMeterReading::Tint, 4> tints_{};
    bool tinted_ = false;
    QLabel* status_ = nullptr;
};

}  // namespace

double meterFill(double value) {
    // Tested first, because std::clamp hands a NaN back unchanged and rounding it to a bar
    // position would have no defined result.
    if (std::isnan(value)) return 1;
    // So 1.4 becomes 1 and -0.2 becomes 0.
    return std::clamp(value, 0.0, 1.0);
}

LevelMeterReading levelMeterReading(const SoundReactor::State& sound, const std::string& sourceName) {
    using Tint = LevelMeterReading::Tint;
    LevelMeterReading r;
    r.sourceTitle = uiString("Источник");
    r.source = sourceName;
    // The view shows the bars in this order. Only the loudness bar changes its tint: green while
    // the sound is open, grey otherwise.
    r.bars = {{
        {uiString("Громкость"), meterFill(sound.level), sound.open ? Tint::green : Tint::grey},
        {uiString("Бас"), meterFill(sound.bass), Tint::orange},
        {uiString("Голос"), meterFill(sound.voice), Tint::blue},
        {uiString("Высокие"), meterFill(sound.high), Tint::purple},
    }};
    if (sound.open) {
        // A trend within ±0.15, limits included, counts as steady, so small wavering does not flip
        // the text.
        if (sound.trend > 0.15)
            r.status = uiString("Звук нарастает");
        else if (sound.trend < -0.15)
            r.status = uiString("Звук затихает");
        else
            r.status = uiString("Звук");
    } else {
        // While closed, the line shows the floor rounded to whole decibels: -52.4 reads as -52.
        r.status =
            uiText("Тишина · шум комнаты %1 дБ", {modelText(cFormat("%.0f", sound.floor))}).toStdString();
    }
    return r;
}

Row levelMeterRow(std::string id, LevelMeterReading reading) {
    Row r;
    r.kind = RowKind::custom;
    r.id = std::move(id);
    r.customKind = "levelMeter";
    r.makeView = [] { return new LevelMeterView; };
    // The reading moves into the callback, so the row depends on no outside state. A widget of
    // another type, or a null pointer, fails the cast and is left alone.
    r.updateView = [reading = std::move(reading)](QWidget* w) {
        if (auto* meter = dynamic_cast<LevelMeterView*>(w)) meter->show(reading);
    };
    return r;
}

}  // namespace orvane::panel
