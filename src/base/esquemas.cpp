#include "base/esquemas.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "contexto.h"

namespace base {

void registrar_esquemas() {
  for (const char* nome : {ESQUEMA_UI, ESQUEMA_HUB}) {
    QWebEngineUrlScheme s(nome);
    s.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    s.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    s.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
               QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(s);
  }
}

void instalar_manipuladores(QWebEngineProfile* perfil) {
  perfil->installUrlSchemeHandler(ESQUEMA_UI, new ManipuladorInterface(perfil));
  perfil->installUrlSchemeHandler(ESQUEMA_HUB, new ManipuladorHub(perfil));
}

bool origem_propria(const QUrl& url) {
  return url.scheme() == QLatin1String(ESQUEMA_UI) && url.host() == QLatin1String("localhost") && url.port() == -1;
}

void ManipuladorInterface::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != QLatin1String("localhost")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QString caminho = url.path();
  if (caminho.isEmpty() || caminho == QLatin1String("/")) caminho = QStringLiteral("/index.html");
  const std::string chave = caminho.toStdString();
  auto bytes = contexto::servir(chave);
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
  job->reply(QByteArray::fromStdString(contexto::tipo_conteudo(chave)), buffer);
}

void ManipuladorHub::requestStarted(QWebEngineUrlRequestJob* job) {
  // Hub resources come with the hub link; until then every request is refused.
  job->fail(QWebEngineUrlRequestJob::RequestDenied);
}

}  // namespace base
