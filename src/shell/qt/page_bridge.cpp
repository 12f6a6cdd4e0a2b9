#include "shell/qt/page_bridge.hpp"

#include "core/json.hpp"
#include "shell/qt/app_config.hpp"
#include "shell/qt/page_scheme.hpp"
#include "shell/qt/qt_text.hpp"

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

constexpr std::string_view listen_command = "plugin:event|listen";
constexpr std::string_view unlisten_command = "plugin:event|unlisten";
constexpr std::string_view dialog_command = "plugin:dialog|open";
constexpr std::string_view navigate_event = "app://navigate";
constexpr std::string_view qwebchannel_resource = ":/qtwebchannel/qwebchannel.js";
constexpr std::string_view qwebchannel_marker = "// QWEBCHANNEL";

std::string to_std(const QString& text) { return text.toStdString(); }

CommandReply success(const Json& value) { return {true, json::dump(value)}; }
CommandReply failure(const std::string& text) { return {false, json::dump(Json(text))}; }

CommandReply not_found(std::string_view command) {
  return failure(fmt::format("Command {} not found", command));
}

CommandReply invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return failure(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

// The argument object of a shell command; absent when the text is no object.
std::optional<Json> argument_object(const std::string& args_json) {
  Json args = Json::parse(args_json, nullptr, false);
  if (args.is_discarded() || !args.is_object()) return std::nullopt;
  return args;
}

// Reads `key` of `args` and answers a failure text when it is missing or
// fails `accepts`.
template <typename Accepts>
std::optional<CommandReply> check_key(const Json& args, std::string_view key, std::string_view command,
                                      std::string_view expected, Accepts accepts) {
  const auto found = args.find(key);
  if (found == args.end()) {
    return invalid_args(key, command, fmt::format("command {} missing required key {}", command, key));
  }
  if (!accepts(*found)) {
    return invalid_args(key, command, fmt::format("invalid type: {}, expected {}", found->type_name(), expected));
  }
  return std::nullopt;
}

// "Logs (*.log *.txt)" from {name: "Logs", extensions: ["log", "txt"]}.
QStringList name_filters(const Json& options) {
  QStringList filters;
  const auto list = options.find("filters");
  if (list == options.end() || !list->is_array()) return filters;
  for (const Json& filter : *list) {
    if (!filter.is_object()) continue;
    const std::string name = filter.value("name", std::string());
    QStringList patterns;
    if (const auto extensions = filter.find("extensions"); extensions != filter.end() && extensions->is_array()) {
      for (const Json& extension : *extensions) {
        if (extension.is_string()) patterns << QStringLiteral("*.") + to_q(extension.get<std::string>());
      }
    }
    if (patterns.isEmpty()) continue;
    filters << QStringLiteral("%1 (%2)").arg(to_q(name), patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

bool flag(const Json& options, std::string_view key) {
  const auto found = options.find(key);
  return found != options.end() && found->is_boolean() && found->get<bool>();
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

bool PageBridge::from_own_page() const {
  return !page_.isNull() && is_page_url(page_->url());
}

void PageBridge::invoke(const QString& id, const QString& command, const QString& args_json) {
  const std::string name = to_std(command);
  // The channel's transport exists in every document, so the origin is
  // checked here and not only in the shim.
  if (!from_own_page()) {
    answer(id, not_found(name));
    return;
  }
  const std::string args = to_std(args_json);
  if (name.starts_with("plugin:")) {
    answer_plugin(id, command, args);
    return;
  }
  QPointer<PageBridge> self(this);
  handlers_.dispatch(name, args, [self, id](CommandReply reply) {
    if (self) self->answer(id, reply);
  });
}

void PageBridge::answer(const QString& id, const CommandReply& reply) {
  emit answered(id, reply.ok, to_q(reply.json));
}

void PageBridge::answer_plugin(const QString& id, const QString& command, const std::string& args_json) {
  const std::string name = to_std(command);
  if (name == dialog_command) {
    open_dialog(id, args_json);
    return;
  }
  if (name != listen_command && name != unlisten_command) {
    answer(id, not_found(name));
    return;
  }
  const auto args = argument_object(args_json);
  if (!args) {
    answer(id, invalid_args("event", name, "expected an argument object"));
    return;
  }
  const auto is_string = [](const Json& v) { return v.is_string(); };
  const auto is_integer = [](const Json& v) { return v.is_number_integer(); };
  if (auto refused = check_key(*args, "event", name, "a string", is_string)) {
    answer(id, *refused);
    return;
  }
  if (name == listen_command) {
    if (auto refused = check_key(*args, "handler", name, "an integer", is_integer)) {
      answer(id, *refused);
      return;
    }
    // The shim keeps the listener table; the shell only names the listener.
    answer(id, success(Json(++last_event_id_)));
    return;
  }
  if (auto refused = check_key(*args, "eventId", name, "an integer", is_integer)) {
    answer(id, *refused);
    return;
  }
  answer(id, success(Json(nullptr)));
}

void PageBridge::open_dialog(const QString& id, const std::string& args_json) {
  const auto args = argument_object(args_json);
  const Json options = args && args->contains("options") && (*args)["options"].is_object() ? (*args)["options"]
                                                                                           : Json::object();
  const bool directory = flag(options, "directory");
  const bool multiple = flag(options, "multiple");

  auto* dialog = new QFileDialog(dialog_parent_, to_q(options.value("title", std::string())));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (directory) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (const QStringList filters = name_filters(options); !filters.isEmpty()) dialog->setNameFilters(filters);
  }
  QPointer<PageBridge> self(this);
  connect(dialog, &QFileDialog::finished, this, [self, id, dialog, multiple](int result) {
    if (!self) return;
    const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    if (chosen.isEmpty()) {
      self->answer(id, success(Json(nullptr)));
      return;
    }
    if (!multiple) {
      self->answer(id, success(Json(to_std(chosen.front()))));
      return;
    }
    Json paths = Json::array();
    for (const QString& path : chosen) paths.push_back(to_std(path));
    self->answer(id, success(paths));
  });
  // Window-modal and asynchronous: the main loop keeps running meanwhile.
  dialog->open();
}

}  // namespace quorvex_lib::shell::qt
