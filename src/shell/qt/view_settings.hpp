// How the web view's profile and page are set up: for a page that is
// served from memory and may reach nothing but its own origin.
#pragma once

class QWebEngineProfile;
class QWebEngineSettings;

namespace quorvex_lib::shell::qt {

// Before the first profile is made: the engine picks its renderer once,
// when it starts.
void set_up_view_rendering();

// After the profile's storage paths are set. Installs the request filter,
// which the profile owns.
void set_up_view_profile(QWebEngineProfile& profile);

void set_up_page_settings(QWebEngineSettings& settings);

}  // namespace quorvex_lib::shell::qt
