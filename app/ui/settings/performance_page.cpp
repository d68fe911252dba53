#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_pages.h"

namespace orvane::settings {

std::vector<panel::FormSection> performancePage(PageContext&) {
    return {pageHeader(SettingsPage::performance)};
}

}  // namespace orvane::settings
