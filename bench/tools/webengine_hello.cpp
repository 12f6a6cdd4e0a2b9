// The reference of the desktop benchmark: a Qt WebEngine "hello world" with
// one window and one page, nothing else. It starts without a view, like the
// desktop program started in the tray, and makes and shows its window when
// a line arrives on standard input (or at once with --show).
#include <QApplication>
#include <QSocketNotifier>
#include <QWebEngineView>

#include <unistd.h>

#include <cstring>

namespace {

void show_page() {
  auto* view = new QWebEngineView;
  view->resize(1080, 720);
  view->setHtml(QStringLiteral("<!doctype html><title>Hello</title><h1>Hello, world</h1>"));
  view->show();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--show") == 0) {
    show_page();
    return QApplication::exec();
  }
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&input] {
    char line[64];
    [[maybe_unused]] const auto got = ::read(STDIN_FILENO, line, sizeof line);
    input.setEnabled(false);
    show_page();
  });
  return QApplication::exec();
}
