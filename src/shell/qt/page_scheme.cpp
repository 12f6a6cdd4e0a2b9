/*
 * Gives the web engine a URL scheme of its own and answers requests on it from memory.
 * Registration comes first; after that a request goes through the host check and the embedded file
 * lookup to a buffered reply, and a failure at either step ends the job.
 */
#include "shell/qt/page_scheme.hpp"

#include "shell/qt/app_config.hpp"
#include "shell/qt/page_files.hpp"
#include "shell/qt/qt_text.hpp"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace quorvex_lib::shell::qt {

void register_page_scheme() {
  QWebEngineUrlScheme scheme(QByteArray(page_scheme.data(), static_cast<qsizetype>(page_scheme.size())));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Without LocalAccessAllowed: the page has no business with file URLs.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

bool is_page_url(const QUrl& url) { return url.scheme() == to_q(page_scheme) && url.host() == to_q(page_host); }

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != to_q(page_host)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The lookup decodes the path itself, so hand it the path as it arrived.
  const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
  auto file = find_page_file(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
  // An unknown path still yields the entry page, so an empty result means a file that did not
  // decompress: RequestFailed, not UrlNotFound.
  if (!file) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  // The engine reads the body after this function returns, so the buffer holds its own copy of the
  // bytes and, as the job's child, is freed with it.
  auto* body = new QBuffer(job);
  body->setData(file->bytes.data(), static_cast<qsizetype>(file->bytes.size()));
  job->reply(QByteArray(file->content_type.data(), static_cast<qsizetype>(file->content_type.size())), body);
}

}  // namespace quorvex_lib::shell::qt
