#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_pages.h"

namespace orvane::settings {

std::vector<panel::FormSection> recordingPage(PageContext&) { return {pageHeader(SettingsPage::recording)}; }

}  // namespace orvane::settings
