#include "app/ui/sound/who_plays_snapshot.h"

#include <QImage>
#include <QString>

#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/sound/who_plays_panel.h"

namespace orvane {

bool writeWhoPlaysPicture(AppModel& model, const std::filesystem::path& file) {
    // A fresh view, so every group starts closed whatever the shown panel has open.
    WhoPlaysView view(model);
    const QImage picture = renderOffscreen(view);
    if (picture.isNull()) return false;
    return picture.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace orvane
