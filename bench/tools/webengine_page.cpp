// The page benchmark's host: the program's web engine with one window and
// one view, loading a URL with a script injected at document creation into
// the main world, where the program injects its own bridge. Everything else
// (what to click, what to time) comes over the engine's debugging port.
//
//   webengine_page URL SCRIPT_FILE
#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: webengine_page URL SCRIPT_FILE\n");
    return 2;
  }
  QFile script_file(QString::fromLocal8Bit(argv[2]));
  if (!script_file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "webengine_page: cannot read %s\n", argv[2]);
    return 1;
  }
  QWebEngineScript script;
  script.setName(QStringLiteral("bench-bridge"));
  script.setSourceCode(QString::fromUtf8(script_file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);

  QWebEngineView view;
  view.page()->scripts().insert(script);
  // The program's window size.
  view.resize(1080, 720);
  view.load(QUrl(QString::fromLocal8Bit(argv[1])));
  view.show();
  return QApplication::exec();
}
