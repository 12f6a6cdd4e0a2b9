// The window "main" of the Qt adapter, in-process on Qt's offscreen
// platform: where it opens and how small it can get. (The tests of the
// real program check the same from outside, through X11.)
#include "shell/qt/main_window.hpp"
#include "shell/qt/page_bridge.hpp"

#include <QApplication>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using quorvex_lib::shell::CommandReply;
using quorvex_lib::shell::Reply;
using quorvex_lib::shell::ShellHandlers;
using quorvex_lib::shell::qt::MainWindow;
using quorvex_lib::shell::qt::PageBridge;

class NoHandlers final : public ShellHandlers {
 public:
  void dispatch(std::string_view, std::string_view, Reply reply) override { reply(CommandReply{}); }
  void on_tray_menu(std::string_view) override {}
  bool on_close_requested() override { return true; }
  void on_terminate_signal() override {}
};

QApplication& application() {
  static int argc = 1;
  static char name[] = "main_window_test";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The window starts the web engine, which refuses to run as root inside
  // its sandbox.
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  static QApplication app(argc, argv);
  return app;
}

TEST(MainWindow, OpensAt1080By720InTheMiddleOfTheAvailableArea) {
  struct Case {
    QRect available;
    QRect expected;
  };
  for (const Case& c :
       {Case{{0, 0, 1920, 1080}, {420, 180, 1080, 720}}, Case{{0, 32, 1440, 868}, {180, 106, 1080, 720}},
        Case{{1920, 0, 2560, 1440}, {2660, 360, 1080, 720}}}) {
    EXPECT_EQ(MainWindow::opening_geometry(c.available), c.expected);
  }
}

TEST(MainWindow, AResizeFromTheProgramStopsAt880By600) {
  application();
  NoHandlers handlers;
  PageBridge bridge(handlers);
  char storage[] = "/tmp/quorvex-main-window-XXXXXX";
  ASSERT_NE(::mkdtemp(storage), nullptr);
  {
    MainWindow window(bridge, std::filesystem::path(storage) / "webview", [] { return true; });
    EXPECT_EQ(window.size(), QSize(1080, 720));
    window.resize(500, 400);
    EXPECT_EQ(window.size(), QSize(880, 600));
    window.resize(2400, 1600);
    EXPECT_EQ(window.size(), QSize(2400, 1600));
  }
  std::filesystem::remove_all(storage);
}

}  // namespace

// The window starts the web engine, which cannot be torn down by exit
// handlers: the test ends as the program does, with _exit.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::fflush(nullptr);
  ::_exit(status);
}
