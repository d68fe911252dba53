#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/collage/collage_library.h"
#include "app/ui/panel/panel_rows.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace orvane::panel {

// The widgets of the collage source rows the form has no kind for. Every text in them that may
// come from outside (set and pack titles, the library's messages, folder names) is plain text.

// The form's tone colours for the light or dark panel the widget sits in.
QColor collageToneColour(const QWidget* widget, Tone tone);
// Text of a label in `c`.
void setCollageTextColour(QWidget* widget, const QColor& c);
// A symbol of the interface as a small picture in a label.
void setCollageSymbol(QLabel* label, const char* symbol, const QColor& tint);

// A text field with a button beside it: the button, and Return when `returnRuns`, hand the
// typed text to `run` and empty the field.
class CollageLineView final : public QWidget {
public:
    struct Config {
        std::string text;
        std::string placeholder;
        std::string accessibleName;
        std::string button;
        bool password = false;
        bool returnRuns = true;
        // The button is off while the field is empty.
        bool needsText = true;
        std::function<void(const std::string&)> edited;
        std::function<void(const std::string&)> run;
    };

    CollageLineView();
    void apply(Config config);

    QLineEdit* field() const { return field_; }
    QPushButton* button() const { return button_; }

private:
    void hand();
    void enable();

    QLineEdit* field_ = nullptr;
    QPushButton* button_ = nullptr;
    Config config_;
};

// A status line: a symbol, a wrapping plain text and, for a running download, a progress bar.
class CollageStatusView final : public QWidget {
public:
    struct Line {
        const char* symbol = nullptr;
        std::string text;
        Tone tone = Tone::normal;
        // done, total of a download in progress.
        std::optional<std::pair<int, int>> progress;
    };

    CollageStatusView();
    void apply(const Line& line);

    QLabel* text() const { return text_; }
    QProgressBar* bar() const { return bar_; }

private:
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

// What a pack download's row says, in which tone, with which progress.
CollageStatusView::Line collageDownloadLine(const CollageLibrary::Download& download);

// A row of small buttons titled `options` of `row` from the leading edge, with the row's title
// above; a press calls the row's `choose` with the button's index. The form's own button rows
// take the text size, in which the style names do not fit in one line.
Row collageButtonsRow(Row row);

// A custom row over a status line.
Row collageStatusRow(std::string id, CollageStatusView::Line line);
// A custom row over a text field with its button.
Row collageLineRow(std::string id, CollageLineView::Config config);

}  // namespace orvane::panel
