// The C++ half of the page bridge: the object the shim reaches over
// QWebChannel. It answers the few commands of the shell's own (event
// listening, the file dialog), refuses every other "plugin:" command and
// hands the program's commands to the core's router. Lives for the whole
// run; it is never deleted.
#pragma once

#include "shell/plugin_args.hpp"
#include "shell/window_shell.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class QWebEnginePage;
class QWebEngineScript;
class QWidget;

namespace quorvex_lib::shell::qt {

class PageBridge final : public QObject {
  Q_OBJECT

 public:
  explicit PageBridge(ShellHandlers& handlers);

  // The window file dialogs belong to.
  void set_dialog_parent(QWidget* parent) { dialog_parent_ = parent; }

  // The page whose calls are answered; reset whenever a view is made.
  void attach(QWebEnginePage* page);
  // The script the page runs at document creation: the QWebChannel client
  // and the shim that defines window.__QUORVEX_BRIDGE__.
  static QWebEngineScript shim_script();

  // Main thread. Events reach the page once its first shim is connected;
  // the latest navigate before that, or during a load that may bring a new
  // document, is kept and handed to the next shim that connects. Other
  // events a new document misses are not kept: it reads their state when
  // it starts.
  void send_event(const QString& name, const QString& payload_json);

  // Called by the shim.
  Q_INVOKABLE void invoke(const QString& id, const QString& command, const QString& args_json);
  Q_INVOKABLE void ready();

 signals:
  void answered(const QString& id, bool ok, const QString& json);
  void eventSent(const QString& name, const QString& payload_json);

 private:
  bool from_own_page() const;
  void answer(const QString& id, const CommandReply& reply);
  // The answer of a shell command, or none when `reply` answers it later.
  std::optional<CommandReply> answer_plugin(const std::string& name, const std::string& args_json, const Reply& reply);
  void open_dialog(const DialogOptions& options, const Reply& reply);

  ShellHandlers& handlers_;
  QWidget* dialog_parent_ = nullptr;
  QPointer<QWebEnginePage> page_;
  bool shim_connected_ = false;
  bool loading_ = false;
  std::optional<QString> kept_navigate_;
  std::int64_t last_event_id_ = 0;
};

}  // namespace quorvex_lib::shell::qt
