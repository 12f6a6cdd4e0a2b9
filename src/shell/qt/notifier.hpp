// Desktop notifications through org.freedesktop.Notifications on the session
// bus, asynchronously. Without a notification service a notification is
// dropped silently.
#pragma once

#include <QObject>
#include <QString>

namespace quorvex_lib::shell::qt {

class Notifier final : public QObject {
 public:
  using QObject::QObject;

  // Main thread. Asks the server's capabilities, then sends the notification;
  // the body is escaped when the server reads it as markup.
  void show(const QString& title, const QString& body);

  // "&", "<" and ">" as entities, the characters a markup body must not hold.
  static QString escaped_markup(const QString& text);

 private:
  void notify(const QString& title, const QString& body);
};

}  // namespace quorvex_lib::shell::qt
