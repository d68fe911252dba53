#pragma once

#include <QImage>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

#include "app/model/record_settings.h"
#include "core/base/geometry.h"

namespace orvane {

class AppModel;

// The screen a take's sizes are computed for: the setup's screen while the setup is open, else
// the stage screen, else a 2560 × 1440 point screen at scale 2.
struct RecordScreen {
    Size size;
    double scale = 2;
    bool operator==(const RecordScreen&) const = default;

    static RecordScreen of(const AppModel& model);
};

// Words about the file of a take, for the file card and the bar's file chip.
struct FileLabel {
    // How hard a take of `pixels` at `fps` works the computer: 1 light, 2 medium, 3 heavy,
    // one more on a weak machine (not limited).
    static int loadGrade(Size pixels, std::int64_t fps, bool weak);
    static QString loadWord(int grade);
    // The file's pixel size for the model's take settings on its record screen.
    static Size pixels(const AppModel& model);
    // "4K" for a short side of 2160, else the short side and "p" ("1080p").
    static QString shortText(Size pixels);
    static bool heavy(const AppModel& model, bool weak);
    static bool heavy(const AppModel& model);
};

// Texts and pictures of a recorded file.
struct RecordFormat {
    // "≈850 МБ/мин", or above 999 megabytes one decimal of gigabytes in `locale` ("≈1,2 ГБ/мин").
    static QString weight(std::int64_t megabytesPerMinute, const QLocale& locale = QLocale());
    // The picture reduced to 240 pixels wide in sRGB; none for an empty picture.
    static std::optional<QImage> thumbnail(const QImage& picture);
};

}  // namespace orvane
