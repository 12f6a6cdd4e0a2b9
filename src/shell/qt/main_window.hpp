// The window "main": a plain top-level widget whose only content is the web
// view, made as the window is first to be shown; the web engine starts with
// it. A start in the tray touches no part of the engine until then.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace quorvex_lib::shell::qt {

class PageBridge;
class PageSchemeHandler;

class MainWindow final : public QWidget {
 public:
  // `close_requested` answers whether the close is to be cancelled.
  // `webview_dir` holds the view's storage (created 0700 as the engine starts).
  MainWindow(PageBridge& bridge, std::filesystem::path webview_dir, std::function<bool()> close_requested);

  // Shows the window; the first show places it at the centre of the primary
  // screen's available area and makes the view.
  void show_window();
  // Starts the engine and makes the view if there is none yet, without
  // showing the window.
  void prepare();
  void unminimize();
  void focus();

  // Deletes the view, the page and then the profile, and gives the loop a
  // moment, so the engine writes the page's local storage before the
  // process ends. A start that stayed in the tray has none of them.
  void release_view();

  // Where the window opens: 1080 x 720 centred in `available`.
  static QRect opening_geometry(const QRect& available);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Starts the web engine: its profile and the page's scheme.
  void start_engine();
  void make_view();

  PageBridge& bridge_;
  std::filesystem::path webview_dir_;
  std::function<bool()> close_requested_;
  bool placed_ = false;
  QWebEngineProfile* profile_ = nullptr;
  QWebEnginePage* page_ = nullptr;
  QWebEngineView* view_ = nullptr;
  PageSchemeHandler* scheme_handler_ = nullptr;
};

}  // namespace quorvex_lib::shell::qt
