// A bare engine window loading a static page: the yardstick for the panel's
// cold start. Prints the wall-clock time (ms since the epoch) at which the
// page's first script ran, then quits once the page has loaded; with --ficar
// it stays open showing the page, the yardstick for the panel at rest.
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
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWebEngineView vista;
  // The view owns its page, which so goes before the engine's profile at exit.
  auto* pagina = new Pagina;
  pagina->setParent(&vista);
  pagina->ficar = argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--ficar");
  vista.setPage(pagina);
  // Quit once the page has loaded: quitting in the middle of its load crashes
  // the engine on its way out, or now and then leaves the process hanging.
  QObject::connect(pagina, &QWebEnginePage::loadFinished, [pagina] {
    if (!pagina->ficar) QApplication::quit();
  });
  vista.resize(1280, 800);
  vista.show();
  pagina->setHtml(QStringLiteral("<!doctype html><html><head><script>"
                                 "console.log(String(performance.timeOrigin + performance.now()))"
                                 "</script></head><body><h1>janela nua</h1><p>uma pagina parada</p>"
                                 "</body></html>"));
  return app.exec();
}
