#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "app/model/window_kind.h"
#include "app/stage/layer_timing.h"
#include "app/ui/settings/settings_page.h"

namespace orvane {
class UserDefaults;
}

namespace orvane::settings {

// The settings window's navigation: the page shown, the way back and forward, the sidebar's
// search text, and three mirrors of the shell's state that pages show. Only the page is
// stored ("settingsPage"); every write of it is stored, also of an equal page. Each property
// signals only when its value changed. Main thread only.
class SettingsState : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view kPageKey = "settingsPage";

    // The page is read from `defaults` now: general when nothing, or no page's name, is stored.
    explicit SettingsState(std::shared_ptr<UserDefaults> defaults);

    SettingsPage page() const { return page_; }
    // Shows `page` without touching the history (the snapshot tool, the history's own moves).
    void setPage(SettingsPage page);

    // Goes to `page` as the user does: the current page goes onto the way back and the way
    // forward is forgotten. Nothing happens for the page already shown.
    void open(SettingsPage page);
    void goBack();
    void goForward();
    bool canGoBack() const { return !back_.empty(); }
    bool canGoForward() const { return !forward_.empty(); }
    // Most recent last.
    const std::vector<SettingsPage>& backPages() const { return back_; }
    const std::vector<SettingsPage>& forwardPages() const { return forward_; }

    const QString& search() const { return search_; }
    void setSearch(const QString& text);

    bool barVisible() const { return barVisible_; }
    void setBarVisible(bool visible);
    WindowKind windowKind() const { return windowKind_; }
    void setWindowKind(WindowKind kind);
    LayerTiming layerTiming() const { return layerTiming_; }
    void setLayerTiming(LayerTiming timing);

signals:
    void pageChanged(orvane::settings::SettingsPage page);
    // The way back or forward became empty or not.
    void historyChanged();
    void searchChanged(const QString& text);
    void barVisibleChanged(bool visible);
    void windowKindChanged(orvane::WindowKind kind);
    void layerTimingChanged(orvane::LayerTiming timing);

private:
    void move(std::vector<SettingsPage>& from, std::vector<SettingsPage>& to);

    std::shared_ptr<UserDefaults> defaults_;
    SettingsPage page_ = SettingsPage::general;
    std::vector<SettingsPage> back_;
    std::vector<SettingsPage> forward_;
    QString search_;
    bool barVisible_ = true;
    WindowKind windowKind_ = WindowKind::layers;
    LayerTiming layerTiming_ = LayerTiming::exact;
};

}  // namespace orvane::settings
