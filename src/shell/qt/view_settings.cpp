#include "shell/qt/view_settings.hpp"

#include "shell/qt/page_request_filter.hpp"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace quorvex_lib::shell::qt {

void set_up_view_profile(QWebEngineProfile& profile) {
  // Every file of the page comes from memory through the scheme handler,
  // and it reaches nothing else: a cache would only hold a second copy.
  profile.setHttpCacheType(QWebEngineProfile::NoCache);
  // The page keeps what it stores in local storage and sets no cookies.
  profile.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile.setUrlRequestInterceptor(new PageRequestFilter(&profile));
}

void set_up_page_settings(QWebEngineSettings& settings) {
  settings.setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  // By default the engine lets local content read file URLs; the page
  // reads neither files nor other origins, whatever the engine counts it as.
  settings.setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings.setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  // The window shows the program's own icon; the page's would be fetched
  // and decoded for nothing.
  settings.setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  // A link of another scheme (mailto:, smb:) would be handed to the desktop.
  settings.setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

}  // namespace quorvex_lib::shell::qt
