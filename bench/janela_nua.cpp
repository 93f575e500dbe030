// A bare engine window loading a static page: the yardstick for the panel's
// cold start. Prints the wall-clock time (ms since the epoch) at which the
// page's first script ran, then quits; with --ficar it stays open showing the
// page, the yardstick for the panel at rest.
#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>

namespace {
class Pagina : public QWebEnginePage {
 public:
  bool ficar = false;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& m, int, const QString&) override {
    std::printf("%s\n", m.toUtf8().constData());
    std::fflush(stdout);
    if (!ficar) QApplication::quit();
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWebEngineView vista;
  auto* pagina = new Pagina;
  pagina->ficar = argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--ficar");
  vista.setPage(pagina);
  vista.resize(1280, 800);
  vista.show();
  pagina->setHtml(QStringLiteral("<!doctype html><html><head><script>"
                                 "console.log(String(performance.timeOrigin + performance.now()))"
                                 "</script></head><body><h1>janela nua</h1><p>uma pagina parada</p>"
                                 "</body></html>"));
  return app.exec();
}
