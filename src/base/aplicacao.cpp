#include "base/aplicacao.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "base/host.h"
#include "base/janela.h"
#include "texto.h"

namespace base {

Aplicacao::Aplicacao() : paginas_(std::make_unique<PaginasQt>(*this)) {}

void Aplicacao::definir_janela(Principal* p, Host* h) {
  principal_ = p;
  host_ = h;
  paginas_->definir_principal(p);
}

void Aplicacao::em_tarefa(std::function<void()> trabalho) { pool_.enviar(std::move(trabalho)); }

void Aplicacao::no_principal(std::function<void()> trabalho) {
  QMetaObject::invokeMethod(qApp, std::move(trabalho), Qt::QueuedConnection);
}

void Aplicacao::emitir(std::string_view evento, const nlohmann::json& payload) {
  const QString nome = QString::fromUtf8(evento.data(), static_cast<qsizetype>(evento.size()));
  const QString texto = QString::fromStdString(texto::json_compacto(payload));
  no_principal([this, nome, texto] {
    if (host_) emit host_->evento(nome, texto);
  });
}

void Aplicacao::sair(int codigo) {
  // Leave through the event loop a moment later, so the caller's answer is
  // delivered to the interface first.
  no_principal([codigo] { QTimer::singleShot(50, qApp, [codigo] { QCoreApplication::exit(codigo); }); });
}

void Aplicacao::reiniciar() {
  reiniciar_ = true;
  sair(0);
}

std::optional<std::string> Aplicacao::tela_cheia() {
  if (!principal_) return std::string("sem janela");
  return principal_->alternar_tela_cheia();
}

void Aplicacao::ao_sair() {
  if (saindo_.exchange(true)) return;
  apps::parar_todos(processos_);
  locais::parar(locais_);
}

}  // namespace base
