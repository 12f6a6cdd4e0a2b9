#include "shell/qt/page_bridge.hpp"

#include "core/json.hpp"
#include "shell/plugin_args.hpp"
#include "shell/qt/app_config.hpp"
#include "shell/qt/page_scheme.hpp"
#include "shell/qt/qt_text.hpp"
#include "shell/replies.hpp"

#include <QFile>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWidget>

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace quorvex_lib::shell::qt {

extern const std::string_view bridge_shim_source;

namespace {

using json::Json;

constexpr std::string_view navigate_event = "app://navigate";
constexpr std::string_view qwebchannel_resource = ":/qtwebchannel/qwebchannel.js";
constexpr std::string_view qwebchannel_marker = "// QWEBCHANNEL";

std::string to_std(const QString& text) { return text.toStdString(); }

CommandReply success(const Json& value) { return {true, json::dump(value)}; }

CommandReply not_found(std::string_view command) { return failure_reply(fmt::format("Command {} not found", command)); }

// "Logs (*.log *.txt)" from {name: "Logs", extensions: ["log", "txt"]}.
QStringList name_filters(const DialogOptions& options) {
  QStringList filters;
  for (const DialogFilter& filter : options.filters) {
    QStringList patterns;
    for (const std::string& extension : filter.extensions) patterns << QStringLiteral("*.") + to_q(extension);
    if (patterns.isEmpty()) continue;
    filters << QStringLiteral("%1 (%2)").arg(to_q(filter.name), patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

}  // namespace

PageBridge::PageBridge(ShellHandlers& handlers) : handlers_(handlers) {}

void PageBridge::attach(QWebEnginePage* page) {
  page_ = page;
  shim_connected_ = false;
  loading_ = false;
  // A load may replace the document, or be refused and leave it as it was;
  // only its end tells which (see send_event).
  connect(page, &QWebEnginePage::loadStarted, this, [this] { loading_ = true; });
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    loading_ = false;
    // The document stayed, and has had the navigation.
    if (!ok && shim_connected_) kept_navigate_.reset();
  });
}

QWebEngineScript PageBridge::shim_script() {
  QFile client{to_q(qwebchannel_resource)};
  QString channel_source;
  if (client.open(QIODevice::ReadOnly)) channel_source = QString::fromUtf8(client.readAll());
  QString source = to_q(bridge_shim_source);
  source.replace(to_q(qwebchannel_marker), channel_source);

  QWebEngineScript script;
  script.setName(QStringLiteral("quorvex-bridge"));
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

void PageBridge::send_event(const QString& name, const QString& payload_json) {
  // While a load runs, the document that gets the event may be replaced by
  // one whose shim is not connected yet; that one gets the navigation when
  // it is.
  if (name == to_q(navigate_event) && (loading_ || !shim_connected_)) kept_navigate_ = payload_json;
  if (shim_connected_) emit eventSent(name, payload_json);
}

void PageBridge::ready() {
  if (!from_own_page()) return;
  shim_connected_ = true;
  if (!kept_navigate_) return;
  const QString payload = *kept_navigate_;
  kept_navigate_.reset();
  emit eventSent(to_q(navigate_event), payload);
}

bool PageBridge::from_own_page() const { return !page_.isNull() && is_page_url(page_->url()); }

void PageBridge::invoke(const QString& id, const QString& command, const QString& args_json) {
  // Weighed before anything of the call is copied: the command name may be
  // the large part.
  if (auto refusal = refuse_oversized_call(utf8_size(id) + utf8_size(command) + utf8_size(args_json))) {
    answer(id, *refusal);
    return;
  }
  const std::string name = to_std(command);
  QPointer<PageBridge> self(this);
  const Reply reply = [self, id](CommandReply outcome) {
    if (self) self->answer(id, outcome);
  };
  // Nothing may escape into the toolkit's loop: it would end the program.
  answer_guarded(name, reply, [&](const Reply& answer) {
    // The channel's transport exists in every document, so the origin is
    // checked here and not only in the shim.
    if (!from_own_page()) {
      answer(not_found(name));
      return;
    }
    const std::string args = to_std(args_json);
    if (name.starts_with("plugin:")) {
      if (auto answered_now = answer_plugin(name, args, answer)) answer(*answered_now);
      return;
    }
    handlers_.dispatch(name, args, answer);
  });
}

void PageBridge::answer(const QString& id, const CommandReply& reply) { emit answered(id, reply.ok, to_q(reply.json)); }

std::optional<CommandReply> PageBridge::answer_plugin(const std::string& name, const std::string& args_json,
                                                      const Reply& reply) {
  if (name == kDialogCommand) {
    auto options = read_dialog_args(args_json);
    if (!options) return failure_reply(options.error().to_string());
    open_dialog(*options, reply);
    return std::nullopt;
  }
  if (name == kListenCommand) {
    auto args = read_listen_args(args_json);
    if (!args) return failure_reply(args.error().to_string());
    // The shim keeps the listener table; the shell only names the listener.
    return success(Json(++last_event_id_));
  }
  if (name == kUnlistenCommand) {
    auto args = read_unlisten_args(args_json);
    if (!args) return failure_reply(args.error().to_string());
    return success(Json(nullptr));
  }
  return not_found(name);
}

void PageBridge::open_dialog(const DialogOptions& options, const Reply& reply) {
  auto* dialog = new QFileDialog(dialog_parent_, to_q(options.title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (options.directory) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (const QStringList filters = name_filters(options); !filters.isEmpty()) dialog->setNameFilters(filters);
  }
  connect(dialog, &QFileDialog::finished, this, [reply, dialog, multiple = options.multiple](int result) {
    answer_guarded(kDialogCommand, reply, [&](const Reply& answer) {
      const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
      if (chosen.isEmpty()) {
        answer(success(Json(nullptr)));
        return;
      }
      if (!multiple) {
        answer(success(Json(to_std(chosen.front()))));
        return;
      }
      Json paths = Json::array();
      for (const QString& path : chosen) paths.push_back(to_std(path));
      answer(success(paths));
    });
  });
  // Window-modal and asynchronous: the main loop keeps running meanwhile.
  dialog->open();
}

}  // namespace quorvex_lib::shell::qt
