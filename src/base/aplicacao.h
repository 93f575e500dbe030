#pragma once
// The running program on Qt: the application handle that commands receive.

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app.h"
#include "apps.h"
#include "clipboard.h"
#include "locais.h"
#include "paginas_qt.h"
#include "pool.h"

namespace base {

class Principal;
class Host;
class Notificacoes;

class Aplicacao : public lib::App {
 public:
  Aplicacao();
  ~Aplicacao() override;

  bool em_tarefa(std::function<void()> trabalho) override;
  bool em_ordem(std::function<void()> trabalho) override { return ordem_.enviar(std::move(trabalho)); }
  void no_principal(std::function<void()> trabalho) override;
  void emitir(std::string_view evento, const nlohmann::json& payload) override;
  void emitir_do_hub(const std::string& texto, std::uint64_t numero) override;
  void sair(int codigo) override;
  void reiniciar() override;
  lib::Resultado<> tela_cheia() override;
  apps::Processos& processos() override { return processos_; }
  locais::Locais& locais() override { return locais_; }
  paginas::Paginas& paginas() override { return *paginas_; }
  clipboard::Celula& clipboard() override { return clipboard_; }
  std::optional<std::string> ler_clipboard() override;
  bool escrever_clipboard(const std::string& texto) override;
  void levantar_janela() override;
  lib::Resultado<lib::Notificacao> notificar(const std::string& titulo, const std::string& texto) override;
  void escolher_arquivo(lib::PedidoDeArquivo pedido,
                        std::function<void(std::optional<std::filesystem::path>)> escolhido) override;
  void confirmar(std::string titulo, std::string texto, std::function<void(bool)> respondido) override;

  void definir_janela(Principal* p, Host* h);
  // The exit path: the app servers, then the local hub and the device agent.
  void ao_sair();
  // Deletes the page views and then `principal` with `ui`, once the event loop
  // has ended: the engine's profiles must outlive every page of theirs.
  void fechar_janelas();
  bool reinicio_pedido() const { return reiniciar_; }

 private:
  // Runs `f` on the main thread and waits for it (at once when already there);
  // none after `limite`, or once the event loop has ended or dropped the work.
  template <typename R>
  std::optional<R> no_principal_esperando(std::function<R()> f,
                                          std::chrono::milliseconds limite = std::chrono::seconds(10));

  lib::Pool pool_;
  lib::EmOrdem ordem_{pool_};
  apps::Processos processos_;
  locais::Locais locais_;
  Principal* principal_ = nullptr;
  Host* host_ = nullptr;
  std::unique_ptr<PaginasQt> paginas_;
  std::atomic<bool> reiniciar_{false};
  std::atomic<bool> saindo_{false};
  clipboard::Celula clipboard_;
  std::unique_ptr<Notificacoes> notificacoes_;
  const std::thread::id thread_principal_ = std::this_thread::get_id();
  std::mutex trava_laco_;
  bool laco_encerrado_ = false;  // no more work is handed to the main thread to wait for
};

}  // namespace base
