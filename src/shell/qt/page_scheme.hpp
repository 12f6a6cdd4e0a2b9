// Serves the embedded page files on quorvex://app/.
#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace quorvex_lib::shell::qt {

// Declares the scheme to the web engine: secure, CORS-enabled, local access
// allowed, with a host. Must run before the QApplication exists.
void register_page_scheme();

class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace quorvex_lib::shell::qt
