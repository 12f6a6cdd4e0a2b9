/*
 * Sends a desktop notification in two asynchronous steps: one call asks the server what it can
 * display, and the handler of its reply sends the text. The question comes first because the same
 * body has to be written differently for a server that reads markup. Title and body travel inside
 * the handler, so overlapping notifications share no state, and each asks anew.
 */
#include "shell/qt/notifier.hpp"

#include "shell/qt/app_config.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace quorvex_lib::shell::qt {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString object_path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface_name = QStringLiteral("org.freedesktop.Notifications");
const QString body_markup = QStringLiteral("body-markup");
// The server's default display time.
constexpr int default_expiry = -1;

}  // namespace

QString Notifier::escaped_markup(const QString& text) {
  QString out;
  out.reserve(text.size());
  // One pass over the original text, so the "&" of an entity just written is not escaped again:
  // "a<b & c" becomes "a&lt;b &amp; c". Text that is already escaped would be escaped twice.
  for (const QChar c : text) {
    if (c == QLatin1Char('&')) {
      out += QStringLiteral("&amp;");
    } else if (c == QLatin1Char('<')) {
      out += QStringLiteral("&lt;");
    } else if (c == QLatin1Char('>')) {
      out += QStringLiteral("&gt;");
    } else {
      out += c;
    }
  }
  return out;
}

void Notifier::show(const QString& title, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  const QDBusMessage ask =
      QDBusMessage::createMethodCall(service, object_path, interface_name, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QStringList> capabilities = *call;
    // No service answers: the notification is dropped, as nothing can show it.
    if (capabilities.isError()) return;
    const bool markup = capabilities.value().contains(body_markup);
    notify(title, markup ? escaped_markup(body) : body);
  });
}

void Notifier::notify(const QString& title, const QString& body) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, object_path, interface_name, QStringLiteral("Notify"));
  // The order and the D-Bus types must match the signature of Notify: the id is unsigned, hence
  // 0u, and 0 replaces no earlier notification.
  message << QString::fromUtf8(product_name.data(), static_cast<qsizetype>(product_name.size())) << 0u << QString()
          << title << body << QStringList() << QVariantMap() << default_expiry;
  // Fire and forget: the reply (the notification's id) is of no use here.
  QDBusConnection::sessionBus().asyncCall(message);
}

}  // namespace quorvex_lib::shell::qt
