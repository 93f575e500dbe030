/*
 * Builds the webview of the program's interface and keeps it on the program's own pages. criar_ui
 * puts the profile, page, Host, WebChannel and bridge script in place before it starts the load,
 * since the script has to be registered by the time the document is created. Afterwards Qt calls
 * back into two overrides: one filters navigation, the other trims the context menu.
 */
#include "interface.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "esquemas.h"
#include "host.h"
#include "contexto.h"
#include "pastas.h"

namespace base {

// Subframes have a looser rule than the main frame: an address such as about:blank passes in them
// but is refused as the main document.
bool PaginaUi::acceptNavigationRequest(const QUrl& url, NavigationType, bool principal) {
  // `ui` holds every command: it never shows anything but the program's pages.
  if (!principal) return origem_propria(url) || url.scheme() == QLatin1String("about");
  if (!origem_propria(url)) return false;
  emit recarregando();
  return true;
}

void VistaUi::contextMenuEvent(QContextMenuEvent* evento) {
  // The interface is not a document to browse: no menu on it but the editing
  // one of a field or a selection. Its navigation entries would reload it
  // behind the program's back, and it has no DevTools.
  const auto* pedido = lastContextMenuRequest();
  if (!pedido || (!pedido->isContentEditable() && pedido->selectedText().isEmpty())) return;
  QMenu* menu = createStandardContextMenu();
  for (auto acao : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload,
                    QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::InspectElement})
    menu->removeAction(page()->action(acao));
  // A menu that is never shown is never closed, so WA_DeleteOnClose would not free it.
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup() returns at once, so the menu has to outlive this function and delete itself.
  menu->popup(evento->globalPos());
}

namespace {

QWebEngineProfile* perfil_ui(lib::App& app) {
  // Owned by the application rather than the view, because a profile must outlive the pages that
  // use it.
  auto* perfil = new QWebEngineProfile(QStringLiteral("ui"), qApp);
  const auto base = plataforma::pasta_dados_usuario().value_or(".") /
                    std::string(contexto::configuracao().identificador) / "ui";
  perfil->setPersistentStoragePath(QString::fromStdString(base.string()));
  perfil->setCachePath(QString::fromStdString((base / "cache").string()));
  perfil->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  instalar_manipuladores(perfil, app);
  return perfil;
}

// A resource that cannot be opened yields an empty string, without an error.
QString ler_recurso(const QString& nome) {
  QFile f(nome);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

}  // namespace

// The page and the host are children of the view, so the pointer stored in *host is valid only as
// long as the view lives.
VistaUi* criar_ui(lib::App& app, QWidget* pai, Host** host) {
  auto* vista = new VistaUi(pai);
  vista->setObjectName(QStringLiteral("ui"));
  auto* pagina = new PaginaUi(perfil_ui(app), vista);
  vista->setPage(pagina);
  pagina->setBackgroundColor(QColor(0x0c, 0x0f, 0x16));
  auto* s = pagina->settings();
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

  *host = new Host(app, vista, QStringLiteral("ui"), vista);
  auto* canal = new QWebChannel(pagina);
  canal->registerObject(QStringLiteral("lumerideHost"), *host);
  pagina->setWebChannel(canal);

  // Runs in the page's own script world, so the page's code can see what it defines, and in the
  // main frame only. qwebchannel.js goes first so that its definitions exist when host.js runs.
  QWebEngineScript ponte;
  ponte.setName(QStringLiteral("lumeride-host"));
  ponte.setInjectionPoint(QWebEngineScript::DocumentCreation);
  ponte.setWorldId(QWebEngineScript::MainWorld);
  ponte.setRunsOnSubFrames(false);
  ponte.setSourceCode(ler_recurso(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n') +
                      ler_recurso(QStringLiteral(":/lumeride/host.js")));
  pagina->scripts().insert(ponte);

  pagina->load(QUrl(QStringLiteral("lumeride://localhost/index.html")));
  return vista;
}

}  // namespace base
