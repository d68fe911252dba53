#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "app/model/desk_style.h"
#include "app/model/record_settings.h"
#include "app/ui/cards/record_file_label.h"

namespace orvane {

class AppModel;
class CapsuleSegment;
class CardHeader;
class ChoiceRow;
class KitLabel;

// What the file card shows for given take settings, screen and style.
struct FileCardView {
    struct QualityRow {
        RecordSettings::Quality quality;
        QString title;
        QString hint;
        bool on = false;
        // "1920 × 1080"
        QString size;
        // The size per minute and the load word, or "растянуто".
        QString detail;
        bool warns = false;
    };
    QString headerValue;
    std::vector<QualityRow> rows;
    // The taskbar row's title; none for the stages that hide the desktop.
    std::optional<QString> dockTitle;
    QString folderText;
    QString folderPath;
};

FileCardView fileCardView(const RecordSettings& settings, const RecordScreen& screen, bool weak,
                          const QLocale& locale = QLocale());

// The card of the file of a take: quality, frame rate, countdown, taskbar and folder. It
// writes the model's take settings and follows every change of them.
class FileCard : public QWidget {
    Q_OBJECT

public:
    explicit FileCard(AppModel& model, QWidget* parent = nullptr);
    FileCardView view() const;

private:
    void refresh();
    void edit(const std::function<void(RecordSettings&)>& change);

    AppModel& model_;
    CardHeader* header_;
    struct Row {
        ChoiceRow* row;
        KitLabel* size;
        KitLabel* detail;
    };
    std::vector<Row> rows_;
    std::vector<CapsuleSegment*> segments_;
    QWidget* dockRow_;
    KitLabel* folder_;
    QWidget* folderRow_;
};

}  // namespace orvane
