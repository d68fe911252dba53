/*
 * Lays out a sample of the interface kit: a strip of bar chips, a filled music card and an empty
 * card. The controls work on a small shared state through bindings instead of on the app's model,
 * so they can be operated without touching real settings. Track choice is the exception to the
 * bindings: each row's callback writes the state and then updates the whole group of rows itself.
 */
#include "app/ui/cards/record_language_sample.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/cards/card_plate.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/notices.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/segment.h"
#include "app/ui/kit/sliders.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

// A capsule button of a symbol and a title on a plate.
class PlateLabelButton : public PlateButton {
public:
    PlateLabelButton(const QString& icon, const QString& title)
        : PlateButton(PlateShape{0, true}, 0.07), icon_(icon), title_(title) {
        setAccessible(*this, title_, QAccessible::Button);
        // Left margin, symbol, gap, text and right margin, in that order. paintLabel() starts the
        // text at 27 = 10 + 12 + 5, so the numbers in both places must change together.
        const double w = 10 + 12 + 5 + textWidth(kitFont(12, KitWeight::medium), title_) + 10;
        // Rounding up and adding one pixel keeps the title from being cut by a fractional text
        // width.
        setFixedSize(static_cast<int>(std::ceil(w)) + 1, 30);
    }

protected:
    void paintLabel(QPainter& p, const QRectF& r, const QColor& colour) override {
        // Subtracting 6, half the symbol's side, centres it on the button's height.
        Symbols::paint(p, QRectF(r.left() + 10, r.center().y() - 6, 12, 12), icon_, colour,
                       Symbols::Weight::medium);
        p.setFont(kitFont(12, KitWeight::medium));
        p.setPen(colour);
        p.drawText(QRectF(r.left() + 27, r.top(), r.width() - 27, r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, title_);
    }

private:
    QString icon_;
    QString title_;
};

// The chip strip's capsule: grey 0.3 behind the chips.
class ChipStrip : public QWidget {
public:
    // paintEvent() fills only the capsule, so the corners outside it have to stay see-through.
    ChipStrip() { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsulePath(QRectF(rect())), QColor::fromRgbF(0.3, 0.3, 0.3, 1));
    }
};

QWidget* startButton() {
    const QString title = uiText("Начать");
    const QFont font = kitFont(13, KitWeight::semibold);
    // Margin 14, symbol 14, gap 6, text, margin 14. The painter below places the text at 34, the
    // sum of the first three, so the two must be kept in step.
    const int width = static_cast<int>(std::ceil(14 + 14 + 6 + textWidth(font, title) + 14)) + 1;
    // The action at the end is empty: the button can be pressed but starts nothing. The painter
    // captures the title and font by value because it runs long after this function has returned.
    return new PressButton(
        title, QSize(width, 34),
        [title, font](QPainter& p, const QRectF& r, const PressButton::Tint& tint) {
            // Fill, symbol and text all pass their colour through `tint`, so whatever change the
            // button applies reaches the whole capsule evenly.
            p.fillPath(capsulePath(r), tint(QColor(255, 59, 48)));
            const QColor white = tint(Qt::white);
            Symbols::paint(p, QRectF(r.left() + 14, r.center().y() - 7, 14, 14),
                           QStringLiteral("record.circle.fill"), white, Symbols::Weight::semibold);
            p.setFont(font);
            p.setPen(white);
            p.drawText(QRectF(r.left() + 34, r.top(), r.width() - 34, r.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, title);
        },
        [] {});
}

}  // namespace

template <class T>
Binding<T> LanguageSample::bind(T State::*field) {
    // Both lambdas hold their own shared pointer to the state rather than `this`, so the state
    // stays alive as long as any control still has a binding to it.
    std::shared_ptr<State> state = state_;
    return {[state, field] { return (*state).*field; },
            [state, field](T v) { (*state).*field = std::move(v); }};
}

LanguageSample::LanguageSample(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    auto* strip = new ChipStrip;
    auto* chips = new QHBoxLayout(strip);
    chips->setContentsMargins(7, 7, 7, 7);
    chips->setSpacing(8);
    // This binding reads false and drops what is written, so the chip's value cannot change; the
    // next chip is bound to the state and can be switched.
    chips->addWidget(
        new BarChip(QStringLiteral("speaker.wave.2"), {}, {}, {[] { return false; }, [](bool) {}}));
    chips->addWidget(new BarChip(QStringLiteral("music.note"), QStringLiteral("Night Drive"),
                                 uiText("Музыка дубля"), bind(&State::open)));
    chips->addWidget(startButton());
    column->addWidget(strip, 0, Qt::AlignLeft);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(24);
    QWidget* music = card();
    // Top alignment lets each plate keep its own height instead of being stretched to that of its
    // taller neighbour.
    cards->addWidget(new CardPlate(music), 0, Qt::AlignTop);
    auto* empty = new QWidget;
    empty->setAttribute(Qt::WA_TranslucentBackground);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(14, 14, 14, 14);
    emptyColumn->setSpacing(16);
    emptyColumn->addWidget(
        new EmptyCard(QStringLiteral("music.note.list"), uiText("Музыки пока нет"),
                      uiText("Трек играет под дубль и пишется в файл. Можно перетащить сюда аудиофайл."),
                      uiText("Добавить трек…"), [] {}));
    empty->setFixedWidth(300);
    chromeScheme(*empty);
    cards->addWidget(new CardPlate(empty), 0, Qt::AlignTop);
    // Takes the spare width, which keeps the two plates together at the left.
    cards->addStretch(1);
    column->addLayout(cards);
    // Ties the widget's size to the layout's size hint, so the sample follows its content and
    // cannot be resized by hand.
    column->setSizeConstraint(QLayout::SetFixedSize);
    chromeScheme(*this);
}

// Builds the filled music card. Its rows also register themselves in `rows_` and `keys_`, so a
// second call would add its rows to the same selection group.
QWidget* LanguageSample::card() {
    auto* card = new QWidget;
    card->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(new CardHeader(uiText("Музыка дубля"), QStringLiteral("Night Drive · 92 BPM")));

    auto* tracks = new QVBoxLayout;
    tracks->setSpacing(2);
    // The key is what the state stores and compares; the title is only shown, so it can be
    // reworded without affecting the choice.
    tracks->addWidget(
        row(QStringLiteral("night"), QStringLiteral("Night Drive"), uiText("Синтвейв, 2:48"), 92));
    tracks->addWidget(
        row(QStringLiteral("lofi"), QStringLiteral("Lo-fi Rain"), uiText("Спокойный, 3:12"), 74));
    tracks->addWidget(
        row(QStringLiteral("pulse"), QStringLiteral("Pulse"), uiText("Бит на каждый удар, 2:05"), 128));
    column->addLayout(tracks);

    auto* volume = new CapsuleSlider(bind(&State::volume), QStringLiteral("speaker.wave.2.fill"), 28);
    volume->setFixedWidth(180);
    column->addWidget(new SettingRow(uiText("Громкость"), volume));

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    tiles->addWidget(new ToggleTile(uiText("Тише под голос"), QStringLiteral("waveform"), bind(&State::duck)),
                     1);
    tiles->addWidget(new ToggleTile(uiText("По кругу"), QStringLiteral("repeat"), bind(&State::loop)), 1);
    column->addLayout(tiles);

    // The titles stand for the values 0, 1 and 3 by position, so the state holds the value and not
    // the index of the segment.
    auto* fade = new CapsuleSegment(
        {{uiText("сразу"), {}, {}}, {uiText("1 с"), {}, {}}, {uiText("3 с"), {}, {}}},
        CapsuleSegment::indexOf<int>({0, 1, 3}, bind(&State::fade)), {28, 44, std::nullopt});
    column->addWidget(new SettingRow(uiText("Появление"), fade));
    // The progress is a constant, so the line stays at 42 percent.
    column->addWidget(new ProgressLine(uiText("Скачиваю «Pulse»…"), 0.42));
    column->addWidget(new CardDivider);

    auto* link = new QHBoxLayout;
    link->setSpacing(8);
    link->addWidget(new SetupField(uiText("Ссылка на трек"), bind(&State::link)), 1);
    link->addWidget(new PlateLabelButton(QStringLiteral("trash"), uiText("Убрать")));
    column->addLayout(link);

    card->setFixedWidth(380);
    chromeScheme(*card);
    return card;
}

// Makes one track row and adds it to the group in which a single row is on. The state must already
// hold its track, since the row's first look is decided here.
QWidget* LanguageSample::row(const QString& key, const QString& title, const QString& detail, int bpm) {
    auto* icon = new SymbolView(QStringLiteral("music.note"), 13,
                                KitLabel::Tone::fixed(QColor::fromRgbF(1, 1, 1, 0.62)));
    auto* tempo = new KitLabel(uiText("%1 BPM", {QString::number(bpm)}), 11, KitWeight::medium,
                               KitLabel::Tone::fixed(QColor::fromRgbF(1, 1, 1, 0.5)));
    auto* r = new ChoiceRow(
        state_->track == key, {title, detail, false, false},
        [this, key] {
            state_->track = key;
            // Reads the lists at the time of the click, so rows added after this one are included.
            // Choosing "lofi" turns the second row on and the first and third off.
            for (std::size_t k = 0; k < rows_.size(); ++k) rows_[k]->setOn(keys_[k] == key);
        },
        icon, tempo);
    // Both lists grow together: the callback uses one index for a row and its key.
    rows_.push_back(r);
    keys_.push_back(key);
    return r;
}

}  // namespace orvane
