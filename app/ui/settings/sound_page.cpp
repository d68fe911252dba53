#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_pages.h"

namespace orvane::settings {

std::vector<panel::FormSection> soundPage(PageContext&) { return {pageHeader(SettingsPage::sound)}; }

}  // namespace orvane::settings
