#include "shell/qt/main_window.hpp"

#include "core/files.hpp"
#include "shell/qt/app_config.hpp"
#include "shell/qt/page_bridge.hpp"
#include "shell/qt/page_scheme.hpp"
#include "shell/qt/qt_text.hpp"
#include "shell/qt/view_settings.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWheelEvent>

namespace quorvex_lib::shell::qt {
namespace {

// About five times what the engine was seen to need.
constexpr int storage_drain_ms = 500;

// The page stays at 100 %: the engine zooms on Ctrl with the wheel and on a
// touchpad pinch before the page could refuse either, so both are dropped
// on their way to any widget of the window.
class ZoomBlocker final : public QObject {
 public:
  explicit ZoomBlocker(QWidget* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!zooms(event)) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && (widget == window_ || window_->isAncestorOf(widget));
  }

 private:
  static bool zooms(QEvent* event) {
    if (event->type() == QEvent::Wheel) {
      return static_cast<QWheelEvent*>(event)->modifiers().testFlag(Qt::ControlModifier);
    }
    if (event->type() == QEvent::NativeGesture) {
      const auto gesture = static_cast<QNativeGestureEvent*>(event)->gestureType();
      return gesture == Qt::ZoomNativeGesture || gesture == Qt::SmartZoomNativeGesture;
    }
    return false;
  }

  QWidget* window_;
};

// Keeps every document of the view on quorvex://app/: links, redirects,
// dropped files and sub-frames elsewhere are refused, and no other window
// is ever opened.
class OwnPage final : public QWebEnginePage {
 public:
  OwnPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // about:blank never reaches acceptNavigationRequest; a page that ends
    // up there anyway gets the program's own page back.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
      if (!url.isEmpty() && !is_page_url(url)) load(QUrl(to_q(page_entry_url)));
    });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return is_page_url(url); }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

}  // namespace

MainWindow::MainWindow(PageBridge& bridge, std::filesystem::path webview_dir, std::function<bool()> close_requested)
    : bridge_(bridge), webview_dir_(std::move(webview_dir)), close_requested_(std::move(close_requested)) {
  setWindowTitle(to_q(window_title));
  setMinimumSize(window_min_width, window_min_height);
  QApplication::instance()->installEventFilter(new ZoomBlocker(this));
  resize(window_width, window_height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

QRect MainWindow::opening_geometry(const QRect& available) {
  QRect area(0, 0, window_width, window_height);
  area.moveCenter(available.center());
  return area;
}

void MainWindow::prepare() {
  if (view_ != nullptr) return;
  start_engine();
  make_view();
}

void MainWindow::show_window() {
  if (!placed_) {
    // Qt leaves placement to the window manager, and some place nothing.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      setGeometry(opening_geometry(screen->availableGeometry()));
    }
    placed_ = true;
  }
  prepare();
  show();
}

void MainWindow::unminimize() { setWindowState(windowState() & ~Qt::WindowMinimized); }

void MainWindow::focus() {
  raise();
  activateWindow();
}

// Making the first profile starts the engine. The engine writes the
// process environment as it starts, which is harmless only because the
// program's entry made the same writes before any thread
// (engine_environment.hpp): for a start in the tray this comes with the
// first Open, while the program's own threads run.
void MainWindow::start_engine() {
  (void)files::ensure_private_dir(webview_dir_);
  const QString storage = QString::fromStdString(webview_dir_.string());

  set_up_view_rendering();
  profile_ = new QWebEngineProfile(to_q(webview_profile_name), this);
  profile_->setPersistentStoragePath(storage);
  profile_->setCachePath(storage + QStringLiteral("/cache"));
  set_up_view_profile(*profile_);
  scheme_handler_ = new PageSchemeHandler(profile_);
  profile_->installUrlSchemeHandler(QByteArray(page_scheme.data(), static_cast<qsizetype>(page_scheme.size())),
                                    scheme_handler_);
}

void MainWindow::make_view() {
  page_ = new OwnPage(profile_, this);
  set_up_page_settings(*page_->settings());
  page_->scripts().insert(PageBridge::shim_script());
  auto* channel = new QWebChannel(page_);
  channel->registerObject(QStringLiteral("quorvexBridge"), &bridge_);
  page_->setWebChannel(channel);
  bridge_.attach(page_);

  view_ = new QWebEngineView(this);
  view_->setPage(page_);
  layout()->addWidget(view_);
  page_->load(QUrl(to_q(page_entry_url)));
}

void MainWindow::release_view() {
  if (view_ == nullptr) return;
  delete view_;
  view_ = nullptr;
  delete page_;
  page_ = nullptr;
  delete profile_;
  profile_ = nullptr;
  // The engine writes local storage in tasks of its own on this thread,
  // posted as the profile goes; they need a moment of the loop before _exit.
  QElapsedTimer draining;
  draining.start();
  while (draining.elapsed() < storage_drain_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (close_requested_()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace quorvex_lib::shell::qt
