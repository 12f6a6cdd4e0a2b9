// The request filter on the web view's profile: the page reaches only its
// own origin, quorvex://app/. Everything it needs (code, styles, fonts,
// images) is embedded there, so any other request is a page doing what it
// should not, and is refused before it leaves the engine. So is any load
// of a frame, an object or a shared worker, which the page never makes.
#pragma once

#include <QString>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

class QUrl;

namespace quorvex_lib::shell::qt {

// Whether the page may load `url` as a resource of `type`: its own origin
// for everything but frames, objects and shared workers, and inline data:
// images, which reach nothing.
bool page_may_request(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type);

// `url` as a refusal's log line shows it: no user, password, query or
// fragment, and of a data: URL only its scheme.
QString logged_url(const QUrl& url);

class PageRequestFilter final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace quorvex_lib::shell::qt
