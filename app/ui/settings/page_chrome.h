#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/ui/panel/panel_rows.h"
#include "app/ui/panel/warning_row.h"
#include "app/ui/settings/settings_page.h"

class QLabel;
class QPushButton;

namespace orvane::settings {

// Calls `f` with `args` when it is set: a page's callbacks may be left empty.
template <class F, class... A>
void callIfSet(const F& f, A&&... args) {
    if (f) f(std::forward<A>(args)...);
}

// The coloured rounded tile with the page's symbol: corners of a quarter of its side, the
// page's colour shaded from lighter to darker, the symbol in white at 0.55 of its side.
class SettingsIcon : public QWidget {
public:
    SettingsIcon(SettingsPage page, int size, QWidget* parent = nullptr);
    void setPage(SettingsPage page);
    SettingsPage page() const { return page_; }
    static constexpr double cornerRadius(double size) { return size * 0.25; }
    static constexpr double symbolSize(double size) { return size * 0.55; }
    // The tile as a picture of `size` points at `scale` pixels a point.
    static QImage image(SettingsPage page, int size, double scale = 1);
    static void paint(QPainter& painter, const QRectF& box, SettingsPage page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsPage page_;
};

// The first section of every page: the tile at 44 points beside the title and the summary.
panel::FormSection pageHeader(SettingsPage page);

using panel::warningRow;

// A section's explanatory text is its footer: the form draws it small and dimmed under the
// section, across its width.

}  // namespace orvane::settings
