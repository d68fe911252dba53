/*
 * Moves between settings pages with two stacks, one for the way back and one for the way forward.
 * Opening a page and stepping through the history both end in setPage, which stores and signals
 * the page, so pageChanged reaches listeners before historyChanged.
 */
#include "app/ui/settings/settings_state.h"

#include "platform/defaults/user_defaults.h"

namespace orvane::settings {

SettingsState::SettingsState(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {
    if (auto stored = defaults_->getString(kPageKey))
        if (auto page = pageFromRaw(*stored)) page_ = *page;
}

void SettingsState::setPage(SettingsPage page) {
    defaults_->set(kPageKey, std::string(rawValue(page)));
    if (page == page_) return;
    page_ = page;
    emit pageChanged(page);
}

void SettingsState::open(SettingsPage page) {
    if (page == page_) return;
    back_.push_back(page_);
    forward_.clear();
    setPage(page);
    emit historyChanged();
}

// With A shown and B last in `from`, B is taken and shown while A goes onto `to`, so the opposite
// move undoes this one. page_ has to be pushed before setPage overwrites it.
void SettingsState::move(std::vector<SettingsPage>& from, std::vector<SettingsPage>& to) {
    if (from.empty()) return;
    const SettingsPage taken = from.back();
    from.pop_back();
    to.push_back(page_);
    setPage(taken);
    emit historyChanged();
}

void SettingsState::goBack() { move(back_, forward_); }
void SettingsState::goForward() { move(forward_, back_); }

void SettingsState::setSearch(const QString& text) {
    if (text == search_) return;
    search_ = text;
    emit searchChanged(text);
}

void SettingsState::setBarVisible(bool visible) {
    if (visible == barVisible_) return;
    barVisible_ = visible;
    emit barVisibleChanged(visible);
}

void SettingsState::setWindowKind(WindowKind kind) {
    if (kind == windowKind_) return;
    windowKind_ = kind;
    emit windowKindChanged(kind);
}

void SettingsState::setLayerTiming(LayerTiming timing) {
    if (timing == layerTiming_) return;
    layerTiming_ = timing;
    emit layerTimingChanged(timing);
}

}  // namespace orvane::settings
