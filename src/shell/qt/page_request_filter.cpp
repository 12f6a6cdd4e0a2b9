#include "shell/qt/page_request_filter.hpp"

#include "shell/qt/page_scheme.hpp"

#include <QUrl>

#include <algorithm>
#include <iterator>

// Qt's keyword `emit` would rewrite the log's own emit; nothing here emits
// a signal.
#undef emit

#include "logbook/log.hpp"
#include "shell/shell_core.hpp"

namespace quorvex_lib::shell::qt {
namespace {

constexpr std::string_view refused_message = "refused a request of the page";

using ResourceType = QWebEngineUrlRequestInfo::ResourceType;

struct ResourceName {
  ResourceType type;
  std::string_view name;
};

// What the line calls the request, so a reader knows what the page tried.
constexpr ResourceName resource_names[] = {
    {QWebEngineUrlRequestInfo::ResourceTypeMainFrame, "page"},
    {QWebEngineUrlRequestInfo::ResourceTypeSubFrame, "frame"},
    {QWebEngineUrlRequestInfo::ResourceTypeStylesheet, "stylesheet"},
    {QWebEngineUrlRequestInfo::ResourceTypeScript, "script"},
    {QWebEngineUrlRequestInfo::ResourceTypeImage, "image"},
    {QWebEngineUrlRequestInfo::ResourceTypeFontResource, "font"},
    {QWebEngineUrlRequestInfo::ResourceTypeObject, "object"},
    {QWebEngineUrlRequestInfo::ResourceTypeMedia, "media"},
    {QWebEngineUrlRequestInfo::ResourceTypeWorker, "worker"},
    {QWebEngineUrlRequestInfo::ResourceTypeSharedWorker, "worker"},
    {QWebEngineUrlRequestInfo::ResourceTypeServiceWorker, "worker"},
    {QWebEngineUrlRequestInfo::ResourceTypePrefetch, "prefetch"},
    {QWebEngineUrlRequestInfo::ResourceTypeFavicon, "icon"},
    {QWebEngineUrlRequestInfo::ResourceTypeXhr, "xhr"},
    {QWebEngineUrlRequestInfo::ResourceTypePing, "beacon"},
    {QWebEngineUrlRequestInfo::ResourceTypeCspReport, "report"},
    {QWebEngineUrlRequestInfo::ResourceTypePluginResource, "plugin"},
    {QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame, "page"},
    {QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame, "frame"},
    {QWebEngineUrlRequestInfo::ResourceTypeWebSocket, "websocket"},
};

// Loads the page never makes, from its own origin or any other: it has no
// frame, object or shared worker. A document loaded into one runs before
// its own copy of the frame seal, where script of the parent can reach it;
// a shared worker's WebSockets never come past this filter at all.
constexpr ResourceType never_loaded[] = {
    QWebEngineUrlRequestInfo::ResourceTypeSubFrame,
    QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame,
    QWebEngineUrlRequestInfo::ResourceTypeObject,
    QWebEngineUrlRequestInfo::ResourceTypeSharedWorker,
};

std::string_view resource_name(ResourceType type) {
  for (const ResourceName& entry : resource_names) {
    if (entry.type == type) return entry.name;
  }
  return "other";
}

}  // namespace

bool page_may_request(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type) {
  if (std::ranges::find(never_loaded, type) != std::end(never_loaded)) return false;
  if (is_page_url(url)) return true;
  return url.scheme() == QStringLiteral("data") && type == QWebEngineUrlRequestInfo::ResourceTypeImage;
}

QString logged_url(const QUrl& url) {
  // A data: URL's path is its content.
  if (url.scheme() == QStringLiteral("data")) return QStringLiteral("data:");
  return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

void PageRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (page_may_request(info.requestUrl(), info.resourceType())) return;
  info.block(true);
  LOG_DEBUG(kLogTarget, refused_message, {"url", logged_url(info.requestUrl()).toStdString()},
            {"kind", resource_name(info.resourceType())});
}

}  // namespace quorvex_lib::shell::qt
