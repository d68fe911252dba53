/*
 * Shows the line that starts, stops and reports a clap recording, and wraps it as a custom panel
 * row. The row's updateView passes a ClapRecordingLine to the view's show, which rebuilds the
 * buttons only when their titles change but takes over the callbacks every time. While recording,
 * a timer asks the line for its status text, so the time moves on without the row being built
 * again.
 */
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/panel/clap_section.h"
#include "app/ui/panel/section_form.h"

namespace orvane::panel {

namespace {

const QColor kRecordRed(0xe5, 0x39, 0x35);
constexpr double kSmallButtonSize = 12;

// The recording line: its buttons, and while recording the red status, redrawn every 0.5 s.
class ClapRecordingView : public QWidget {
public:
    explicit ClapRecordingView(QWidget* parent = nullptr) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        mark_ = new QLabel(this);
        mark_->setPixmap(QPixmap::fromImage(Symbols::image("record.circle", 16, kRecordRed)));
        status_ = new QLabel(this);
        // Starts from the label's own palette so the other roles stay as they were; setColor
        // without a group sets the role for active, inactive and disabled alike.
        QPalette red = status_->palette();
        // The form's groups draw text in the Text role; either way it is red.
        red.setColor(QPalette::WindowText, kRecordRed);
        red.setColor(QPalette::Text, kRecordRed);
        status_->setPalette(red);
        row->addWidget(mark_);
        row->addWidget(status_);
        buttons_ = new QHBoxLayout;
        buttons_->setContentsMargins(0, 0, 0, 0);
        stretch_ = new QWidget(this);
        stretch_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addLayout(buttons_);
        timer_.setInterval(500);
        connect(&timer_, &QTimer::timeout, this, [this] { redrawStatus(); });
    }

    // Hides QWidget::show() for callers that hold this type; through a QWidget pointer the usual
    // one is still reached.
    void show(const ClapRecordingLine& line) {
        line_ = line;
        mark_->setVisible(line.recording);
        status_->setVisible(line.recording);
        // Where the stretch and the symbol go also depends on line.recording, yet only the titles
        // are compared, so the idle and recording lines must have different titles.
        if (titles_ != line.buttons) {
            titles_ = line.buttons;
            for (QPushButton* b : buttons_list_) {
                b->hide();
                // A press can lead back here while the button is still sending its clicked signal,
                // so it is deleted later; hiding it first frees its place at once.
                b->deleteLater();
            }
            buttons_list_.clear();
            // One stretch widget is used again for each arrangement, so it leaves its old place
            // before it is added anew.
            buttons_->removeWidget(stretch_);
            // Idle: record on the left, reveal on the right; recording: stop on the right.
            if (line.recording) buttons_->addWidget(stretch_);
            for (std::size_t i = 0; i < titles_.size(); ++i) {
                auto* b = new QPushButton(QString::fromStdString(titles_[i]), this);
                // Small buttons: recording and revealing share the panel's width.
                b->setFont(kitFont(kSmallButtonSize));
                b->setAccessibleName(b->text());
                if (!line.recording && i == 0) b->setProperty("symbol", QStringLiteral("mic"));
                connect(b, &QPushButton::clicked, this, [this, i] {
                    auto press = line_.press;  // a press can replace the line
                    if (press) press(static_cast<int>(i));
                });
                buttons_->addWidget(b);
                buttons_list_.push_back(b);
                if (!line.recording && i == 0) buttons_->addWidget(stretch_);
            }
            if (titles_.empty()) buttons_->addWidget(stretch_);
            // New buttons arrive untinted, and no palette change may follow to tint them.
            tint();
        }
        redrawStatus();
        // Starting a running timer resets its interval, so frequent updates could keep putting off
        // the next redraw.
        if (line.recording && !timer_.isActive())
            timer_.start();
        else if (!line.recording)
            timer_.stop();
    }

protected:
    // The symbol takes the form's colours once the line is in the form.
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::PaletteChange) tint();
    }

private:
    void tint() { tintSymbolButtons(buttons_list_, palette()); }

    void redrawStatus() {
        if (!line_.recording || !line_.status) return;
        status_->setText(QString::fromStdString(line_.status()));
        status_->setAccessibleName(status_->text());
    }

    // Replaced on every show; the buttons look up `press` here when clicked, so kept buttons still
    // call the newest callback.
    ClapRecordingLine line_;
    std::vector<std::string> titles_;
    QLabel* mark_;
    QLabel* status_;
    QHBoxLayout* buttons_;
    QWidget* stretch_;
    std::vector<QPushButton*> buttons_list_;
    QTimer timer_;
};

}  // namespace

Row clapRecordingRow(std::string id, ClapRecordingLine line) {
    Row r;
    r.kind = RowKind::custom;
    r.id = std::move(id);
    r.customKind = "clapRecording";
    r.on = line.recording;
    r.options = line.buttons;
    r.choose = line.press;
    r.tone = line.recording ? Tone::red : Tone::normal;
    r.monospacedDigits = true;
    // A snapshot from when the row is built; the view asks for later values itself.
    if (line.recording && line.status) r.valueText = line.status();
    r.makeView = [] { return static_cast<QWidget*>(new ClapRecordingView); };
    // Moves the line away, so this comes after the last read of it above.
    r.updateView = [line = std::move(line)](QWidget* w) { static_cast<ClapRecordingView*>(w)->show(line); };
    return r;
}

}  // namespace orvane::panel
