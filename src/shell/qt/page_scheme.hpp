// Serves the embedded page files on quorvex://app/.
#pragma once

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace quorvex_lib::shell::qt {

// Declares the scheme to the web engine: secure, CORS-enabled, with a host,
// and no access to local files. Must run before the QApplication exists.
void register_page_scheme();

// Whether `url` is on quorvex://app/, the only origin the page may have.
bool is_page_url(const QUrl& url);

class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace quorvex_lib::shell::qt
