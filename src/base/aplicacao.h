#pragma once
// The running program on Qt: the application handle that commands receive.

#include <QObject>
#include <atomic>
#include <memory>

#include "app.h"
#include "apps.h"
#include "locais.h"
#include "base/paginas_qt.h"
#include "pool.h"

namespace base {

class Principal;
class Host;

class Aplicacao : public lib::App {
 public:
  Aplicacao();

  void em_tarefa(std::function<void()> trabalho) override;
  void no_principal(std::function<void()> trabalho) override;
  void emitir(std::string_view evento, const nlohmann::json& payload) override;
  void sair(int codigo) override;
  void reiniciar() override;
  std::optional<std::string> tela_cheia() override;
  apps::Processos& processos() override { return processos_; }
  locais::Locais& locais() override { return locais_; }
  paginas::Paginas& paginas() override { return *paginas_; }

  void definir_janela(Principal* p, Host* h);
  // The exit path: the app servers, then the local hub and the device agent.
  void ao_sair();
  bool reinicio_pedido() const { return reiniciar_; }

 private:
  lib::Pool pool_;
  apps::Processos processos_;
  locais::Locais locais_;
  Principal* principal_ = nullptr;
  Host* host_ = nullptr;
  std::unique_ptr<PaginasQt> paginas_;
  std::atomic<bool> reiniciar_{false};
  std::atomic<bool> saindo_{false};
};

}  // namespace base
