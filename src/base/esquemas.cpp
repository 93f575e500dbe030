/*
 * Registers two URL schemes with the web engine and answers their requests. registrar_esquemas
 * comes first, then instalar_manipuladores puts one handler for each scheme on a profile.
 * Interface files are answered at once from contexto::servir; hub requests are filtered, fetched
 * on the task pool and answered back on the main thread. A refusal or an error ends as a failed
 * job, so that the page is not left waiting.
 */
#include "esquemas.h"

#include <QApplication>
#include <QBuffer>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <cstdio>
#include <cstdlib>

#include "contexto.h"
#include "fatal.h"
#include "app.h"
#include "hub_ligacao.h"

namespace base {

void registrar_esquemas() {
  for (const char* nome : {ESQUEMA_UI, ESQUEMA_HUB}) {
    QWebEngineUrlScheme s(nome);
    s.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    s.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // The two schemes are different origins, so CorsEnabled is what lets the interface fetch from
    // the hub scheme.
    s.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
               QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(s);
  }
}

void instalar_manipuladores(QWebEngineProfile* perfil, lib::App& app) {
  // The profile does not own installed handlers; making it their QObject parent deletes them with
  // it. `app` must outlive them.
  perfil->installUrlSchemeHandler(ESQUEMA_UI, new ManipuladorInterface(perfil));
  perfil->installUrlSchemeHandler(ESQUEMA_HUB, new ManipuladorHub(app, perfil));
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
  // The key picks both the bytes and the type, so "/" is rewritten first and gets the type of
  // /index.html.
  if (caminho.isEmpty() || caminho == QLatin1String("/")) caminho = QStringLiteral("/index.html");
  const std::string chave = caminho.toStdString();
  auto bytes = contexto::servir(chave);
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The engine reads the buffer after this method has returned; as a child of the job it lives
  // just as long.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
  job->reply(QByteArray::fromStdString(contexto::tipo_conteudo(chave)), buffer);
}

namespace {

// The engine takes a body and its type, nothing else: no status, no header.
// Every answer but a success becomes a failed request.
void responder_recurso(QWebEngineUrlRequestJob* job, const hub::RespostaRecurso& r) {
  // A 200 without a type also falls through, to RequestFailed, as do the 502 and 503 made below.
  if (r.status == 200 && r.tipo) {
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(r.corpo.data(), static_cast<qsizetype>(r.corpo.size())));
    job->reply(QByteArray::fromStdString(*r.tipo), buffer);
    return;
  }
  switch (r.status) {
    case 403: job->fail(QWebEngineUrlRequestJob::RequestDenied); break;
    case 400: job->fail(QWebEngineUrlRequestJob::UrlInvalid); break;
    case 404: job->fail(QWebEngineUrlRequestJob::UrlNotFound); break;
    default: job->fail(QWebEngineUrlRequestJob::RequestFailed); break;
  }
}

}  // namespace

void ManipuladorHub::requestStarted(QWebEngineUrlRequestJob* job) {
  // Only this profile's page, the interface, asks from the program's own origin.
  const std::string rotulo = origem_propria(job->initiator()) ? "ui" : job->initiator().toString().toStdString();
  if (const auto recusa = hub::filtrar_recurso(rotulo, job->requestMethod().toStdString())) {
    responder_recurso(job, *recusa);
    return;
  }
  const QUrl url = job->requestUrl();
  std::optional<std::string> consulta;
  if (url.hasQuery()) consulta = url.query(QUrl::FullyEncoded).toStdString();
  const std::string caminho = hub::caminho_de_recurso(url.path(QUrl::FullyEncoded).toStdString(), consulta);

  // The engine may drop the job (the page went away) while the hub answers:
  // the pointer is only looked at on the job's own thread, where it is deleted.
  QPointer<QWebEngineUrlRequestJob> alvo(job);
  // The task captures the app and not `this`, so it does not touch a handler deleted with its
  // profile.
  lib::App* app = &app_;
  const bool aceito = app_.em_tarefa([app, alvo, caminho]() mutable {
    hub::RespostaRecurso r;
    try {
      r = hub::servir_recurso(caminho);
    } catch (const std::exception&) {
      r = {502, "text/plain", {}};
    }
    app->no_principal([alvo = std::move(alvo), r = std::move(r)] {
      if (alvo) responder_recurso(alvo, r);
    });
  });
  // A refused task does not run, so the job is answered here, still on its own thread.
  if (!aceito) responder_recurso(job, {503, "text/plain", {}});
}

}  // namespace base
