/*
 * Turns the library's downloads into display lines and draws them, and holds the form through
 * which packs are fetched. StickerPackField builds a link form and a bot token form once and shows
 * one of them, as the library's canDownload answers at each refresh. The typed texts live with the
 * owner and are reached through the Texts callbacks, so the fields are re-read after each change
 * made in code. A download flows from stickerDownloadLine into a StickerDownloadRow, whose label
 * shows the text while paintEvent draws the indicator.
 */
#include "app/ui/cards/sticker_pack_field.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/cards/collage_sets.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/binding.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/notices.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

using Download = CollageLibrary::Download;

StickerDownloadLine stickerDownloadLine(const Download& d) {
    const QString title = modelText(d.title);
    StickerDownloadLine line;
    switch (d.state) {
        case Download::State::queued:
            line.indicator = StickerDownloadLine::Indicator::clock;
            line.text = uiText("«%1» — в очереди", {title});
            line.secondary = true;
            break;
        case Download::State::downloading:
            line.indicator = StickerDownloadLine::Indicator::progress;
            line.done = d.done;
            // With no total known yet (0) the ring gets 1 to divide by, so 0 of 0 draws as an
            // empty ring while the text says the pack is being looked for. The text tests d.total,
            // not this raised value.
            line.total = std::max(d.total, 1);
            line.text = d.total != 0 ? uiText("«%1»: %2 из %3",
                                              {title, QString::number(d.done), QString::number(d.total)})
                                     : uiText("Ищу «%1»…", {title});
            break;
        case Download::State::finished:
            line.indicator = StickerDownloadLine::Indicator::check;
            line.text = uiText("«%1» добавлен", {title});
            break;
        case Download::State::failed:
            line.indicator = StickerDownloadLine::Indicator::warning;
            line.text = uiText("«%1»: %2", {title, modelText(d.failure)});
            break;
    }
    return line;
}

bool stickerShowsClearFinished(const std::vector<Download>& downloads) {
    return std::any_of(downloads.begin(), downloads.end(), [](const Download& d) { return d.ended(); });
}

StickerAddButton::StickerAddButton(const QString& title, const QString& symbol, QWidget* parent)
    : KitControl(parent), title_(title), symbol_(symbol) {
    setFixedHeight(54);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessible(*this, title, QAccessible::Button);
}

// The picker calls this on each refresh, so an unchanged state returns before it costs a repaint.
void StickerAddButton::setLit(bool lit) {
    if (lit_ == lit) return;
    lit_ = lit;
    update();
}

QSize StickerAddButton::sizeHint() const {
    return {static_cast<int>(textWidth(kitFont(11, KitWeight::medium), title_)) + 16, 54};
}

void StickerAddButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme scheme = schemeOf(this);
    p.fillPath(roundedPath(rect(), 12), Chrome::inkAt(scheme, lit_ ? 0.16 : (hovered() ? 0.1 : 0.07)));
    const QFont font = kitFont(11, KitWeight::medium);
    const double symbol = 16;
    // Symbol, a 5 px gap and one text line are centred as a block: with a line height of 13 the
    // block is 34 and starts at 10 in the 54 px plate.
    const double block = symbol + 5 + lineHeight(font);
    const double top = (height() - block) / 2;
    Symbols::paint(p, QRectF(width() / 2.0 - symbol / 2, top, symbol, symbol), symbol_, Chrome::ink(scheme));
    p.setFont(font);
    p.setPen(Chrome::ink(scheme));
    p.drawText(QRectF(0, top + symbol + 5, width(), lineHeight(font)), Qt::AlignCenter, title_);
}

namespace {

KitLabel* caption(const QString& text, QWidget* parent) {
    auto* l =
        new KitLabel(text, 11, KitWeight::regular, KitLabel::Tone::sub(), KitLabel::Lines::wrap, parent);
    return l;
}

}  // namespace

// Both forms are created here and live as long as the field; refresh only switches their
// visibility. The callbacks in texts must all be set, since they are called without a check.
StickerPackField::StickerPackField(CollageLibrary& library, Texts texts, QWidget* parent)
    : QWidget(parent), library_(library), texts_(std::move(texts)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    linkRow_ = new QWidget(this);
    auto* linkLine = new QHBoxLayout(linkRow_);
    linkLine->setContentsMargins(0, 0, 0, 0);
    linkLine->setSpacing(8);
    link_ = new SetupField(
        QString::fromStdString(std::string(stickerLinkHost)) + QStringLiteral("/addstickers/…"),
        Binding<QString>{texts_.link,
                         [this](QString t) {
                             texts_.setLink(std::move(t));
                             // Reads the text back through the getter because t has been moved
                             // from. add_ is created after link_, so this setter must not run
                             // while the field is being built.
                             add_->setEnabled(!texts_.link().isEmpty());
                         }},
        // Return runs the add also on an empty field: the library says what a link is.
        [this] { addPack(); }, linkRow_);
    link_->editor()->setAccessibleName(uiText("Ссылка на стикерпак"));
    add_ = new CardButton(
        uiText("Добавить"), [this] { addPack(); }, linkRow_);
    linkLine->addWidget(link_, 1);
    linkLine->addWidget(add_);
    column->addWidget(linkRow_);
    linkHint_ = caption(uiText("Ссылка на стикерпак из Telegram: «Поделиться» в меню пака."), this);
    column->addWidget(linkHint_);

    tokenHint_ = caption(uiText("Чтобы качать стикерпаки, нужен токен бота: в Telegram напиши @BotFather → "
                                "/newbot и вставь сюда токен. Хранится в связке ключей."),
                         this);
    column->addWidget(tokenHint_);
    tokenRow_ = new QWidget(this);
    auto* tokenLine = new QHBoxLayout(tokenRow_);
    tokenLine->setContentsMargins(0, 0, 0, 0);
    tokenLine->setSpacing(8);
    token_ = new SetupField(uiText("Токен бота"),
                            Binding<QString>{texts_.token,
                                             [this](QString t) {
                                                 texts_.setToken(std::move(t));
                                                 save_->setEnabled(!texts_.token().isEmpty());
                                             }},
                            {}, tokenRow_);
    // Masked, and kept out of the clipboard and input-method history.
    token_->editor()->setEchoMode(QLineEdit::Password);
    token_->editor()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    save_ = new CardButton(
        uiText("Сохранить"), [this] { saveToken(); }, tokenRow_);
    tokenLine->addWidget(token_, 1);
    tokenLine->addWidget(save_);
    column->addWidget(tokenRow_);
    // Comes last because it touches every row, hint, field and button made above.
    refresh();
}

// Ends each change made in code: picks the form, has both fields re-read the owner's texts, and
// matches each button to whether its text is empty.
void StickerPackField::refresh() {
    linkForm_ = library_.canDownload();
    linkRow_->setVisible(linkForm_);
    linkHint_->setVisible(linkForm_);
    tokenHint_->setVisible(!linkForm_);
    tokenRow_->setVisible(!linkForm_);
    link_->refresh();
    token_->refresh();
    add_->setEnabled(!texts_.link().isEmpty());
    save_->setEnabled(!texts_.token().isEmpty());
}

// The text is copied out and the field emptied before the download starts, so a refresh set off by
// the library already finds an empty link.
void StickerPackField::addPack() {
    const std::string typed = texts_.link().toStdString();
    texts_.setLink({});
    link_->refresh();
    library_.download(typed);
    refresh();
}

// An empty token changes nothing. Otherwise it is cleared from the owner's text before the library
// gets it, and the closing refresh swaps in the link form if canDownload has become true.
void StickerPackField::saveToken() {
    const QString typed = texts_.token();
    if (typed.isEmpty()) return;
    texts_.setToken({});
    token_->refresh();
    library_.saveToken(typed.toStdString());
    refresh();
}

StickerDownloadRow::StickerDownloadRow(StickerDownloadLine line, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // The left 22 px are the 14 px indicator box plus an 8 px gap; paintEvent draws there, outside
    // the layout.
    row->setContentsMargins(22, 0, 0, 0);
    row->setSpacing(8);
    text_ = new KitLabel({}, 11.5, KitWeight::regular, KitLabel::Tone::ink(), KitLabel::Lines::wrap, this);
    text_->setMaxLines(2);
    row->addWidget(text_, 1);
    setMinimumHeight(16);
    setLine(std::move(line));
}

void StickerDownloadRow::setLine(StickerDownloadLine line) {
    line_ = std::move(line);
    text_->setText(line_.text);
    text_->setTone(line_.secondary ? KitLabel::Tone::sub() : KitLabel::Tone::ink());
    // A failure is cut to two lines; the whole of it is a hover away.
    setToolTip(line_.indicator == StickerDownloadLine::Indicator::warning ? line_.text : QString());
    setAccessibleName(line_.text);
    update();
}

void StickerDownloadRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme scheme = schemeOf(this);
    // The box is centred on the row's middle but no lower than 9 px, so it stays by the first line
    // of a wrapped text: a 16 px row puts its top at 1, a 30 px row at 2.
    const QRectF box(0, std::min(height() / 2.0, 9.0) - 7, 14, 14);
    using I = StickerDownloadLine::Indicator;
    switch (line_.indicator) {
        case I::clock:
            Symbols::paint(p, box, QStringLiteral("clock"), Chrome::sub(scheme));
            break;
        case I::check:
            Symbols::paint(p, box, QStringLiteral("checkmark.circle.fill"), QColor(48, 209, 88));
            break;
        case I::warning:
            Symbols::paint(p, box, QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 159, 10));
            break;
        case I::progress: {
            // The 1.5 px inset leaves room for the outer half (1.25 px) of the 2.5 px pen.
            const QRectF ring = box.adjusted(1.5, 1.5, -1.5, -1.5);
            p.setPen(QPen(Chrome::inkAt(scheme, 0.2), 2.5));
            p.drawEllipse(ring);
            // The share is held to 0..1 even when done exceeds total. Qt measures arcs in
            // sixteenths of a degree, counter-clockwise from three o'clock, so the start is at the
            // top and the negative span runs clockwise: 3 of 12 gives -1440, a quarter turn.
            const double share =
                std::clamp(static_cast<double>(line_.done) / std::max(line_.total, 1), 0.0, 1.0);
            p.setPen(QPen(Chrome::accent, 2.5, Qt::SolidLine, Qt::FlatCap));
            p.drawArc(ring, 90 * 16, -static_cast<int>(share * 360 * 16));
            break;
        }
    }
}

}  // namespace orvane
