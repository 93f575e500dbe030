/*
 * Stands in for the application so that commands can run without windows, dialogs or a desktop.
 * Calls are recorded in plain members that a test reads afterwards, and the answers come from
 * members it sets beforehand. Work given to em_tarefa and em_ordem goes through the real pool, so
 * records may be written from several threads; each of the two classes has its own `trava` for its
 * lists. Callbacks run on the calling thread, before the call returns.
 */
#pragma once
// An application for command tests: tasks run on a real pool, main-thread work
// runs at once, and exits, restarts and events are counted.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app.h"
#include "apps.h"
#include "clipboard.h"
#include "locais.h"
#include "paginas.h"
#include "pool.h"

namespace teste {

// Page webviews that exist only as records: what each call asked for.
// Engine callbacks are answered at once.
class PaginasFalsas : public paginas::Paginas {
 public:
  // Only the size is recorded, not the position, and the new number is not in the text: it comes
  // from the order of creation, starting at 1.
  lib::Resultado<std::uint32_t> criar(const paginas::UrlValidada& u, paginas::Retangulo r) override {
    std::lock_guard l(trava);
    chamadas.push_back("criar " + u.texto + " " + std::to_string(r.w) + "x" + std::to_string(r.h));
    return proximo++;
  }
  // The call is recorded before the check, so requests for unknown pages show up too. The zoom is
  // written with six decimals: 1.5 becomes "1.500000".
  lib::Resultado<> posicionar(std::uint32_t id, paginas::Retangulo, double zoom, bool) override {
    std::lock_guard l(trava);
    chamadas.push_back("posicionar " + std::to_string(id) + " " + std::to_string(zoom));
    if (!existe(id)) return lib::falha("pagina nao existe");
    return {};
  }
  lib::Resultado<> focar(std::uint32_t id) override { return registrar("focar", id); }
  lib::Resultado<> recarregar(std::uint32_t id) override { return registrar("recarregar", id); }
  lib::Resultado<> navegar(std::uint32_t id, const paginas::UrlValidada& u) override {
    return registrar("navegar " + u.texto, id);
  }
  void fechar(std::uint32_t id) override { registrar("fechar", id); }
  lib::Resultado<paginas::Imagem> capturar(std::uint32_t id) override {
    if (auto r = registrar("capturar", id); !r) return lib::falha(r.erro());
    return imagem;
  }
  lib::Resultado<paginas::Imagem> capturar_ui() override { return imagem; }
  double escala() override { return fator; }
  // The callback runs after registrar has released the lock, so it may call this object again. The
  // result is JSON text, which is why the quotes are part of it.
  void avaliar(std::uint32_t id, const std::string& js, Retorno<std::string> feito) override {
    if (auto r = registrar("avaliar " + js, id); !r) return feito(lib::falha(r.erro()));
    feito(std::string("\"abc\""));
  }
  void cdp(std::uint32_t id, const std::string& m, const std::string& p, Retorno<std::string> feito) override {
    if (auto r = registrar("cdp " + m + " " + p, id); !r) return feito(lib::falha(r.erro()));
    feito(std::string("{\"root\":{\"nodeId\":1}}"));
  }
  lib::Resultado<> devtools(std::uint32_t id, bool) override { return registrar("devtools", id); }

  // Takes `trava` itself, and the mutex is not recursive: callers must not hold it.
  lib::Resultado<> registrar(const std::string& o, std::uint32_t id) {
    std::lock_guard l(trava);
    chamadas.push_back(o + " " + std::to_string(id));
    if (!existe(id)) return lib::falha(paginas::texto_nao_existe(id));
    return {};
  }
  // Takes no lock, so call it with `trava` held. After two calls to criar `proximo` is 3, so 1 and
  // 2 exist while 0 and 3 do not. A closed page still counts, since fechar only records the call.
  bool existe(std::uint32_t id) const { return id >= 1 && id < proximo; }

  std::mutex trava;
  std::vector<std::string> chamadas;
  std::uint32_t proximo = 1;
  paginas::Imagem imagem;
  double fator = 1.0;
};

class AppFalsa : public lib::App {
 public:
  bool em_tarefa(std::function<void()> t) override { return pool.enviar(std::move(t)); }
  bool em_ordem(std::function<void()> t) override { return ordem.enviar(std::move(t)); }
  // Runs on whatever thread calls, which may be a pool worker, and returns when the work is done.
  // Do not call it with `trava` held if the work emits events.
  void no_principal(std::function<void()> t) override { t(); }
  void emitir(std::string_view ev, const nlohmann::json& p) override {
    std::lock_guard l(trava);
    eventos.emplace_back(std::string(ev), p);
  }
  // The text is kept as a JSON string, unparsed. Its number is added under the same lock, so both
  // lists keep the hub events in the same order.
  void emitir_do_hub(const std::string& texto, std::uint64_t numero) override {
    std::lock_guard l(trava);
    eventos.emplace_back("hub-evento", texto);
    numeros_do_hub.push_back(numero);
  }
  // The exit code is dropped and the call returns, so the code after it goes on running.
  void sair(int) override { ++saidas; }
  void reiniciar() override { ++reinicios; }
  lib::Resultado<> tela_cheia() override {
    if (erro_tela_cheia) return lib::falha(*erro_tela_cheia);
    return {};
  }
  apps::Processos& processos() override { return processos_; }
  locais::Locais& locais() override { return locais_; }
  paginas::Paginas& paginas() override { return paginas_; }
  clipboard::Celula& clipboard() override { return clipboard_; }
  std::optional<std::string> ler_clipboard() override {
    // Called before the lock is taken, so the hook can change the clipboard through
    // escrever_clipboard and this same read returns the new text.
    if (ao_ler_clipboard) ao_ler_clipboard();
    std::lock_guard l(trava);
    return area;
  }
  bool escrever_clipboard(const std::string& t) override {
    std::lock_guard l(trava);
    if (!escrita_ok) return false;
    area = t;
    return true;
  }
  void levantar_janela() override { ++levantadas; }
  lib::Resultado<lib::Notificacao> notificar(const std::string& titulo, const std::string& texto) override {
    std::lock_guard l(trava);
    if (erro_notificar) return lib::falha(*erro_notificar);
    notificacoes.emplace_back(titulo, texto);
    // The number is the count so far: the first notification gets 1. A failure set by the test
    // records nothing and uses no number.
    return lib::Notificacao{"servidor", static_cast<std::uint32_t>(notificacoes.size())};
  }
  // The user's answers, set by the test, taken in order; with none left the
  // user cancels. The questions asked are recorded.
  void escolher_arquivo(lib::PedidoDeArquivo pedido,
                        std::function<void(std::optional<std::filesystem::path>)> escolhido) override {
    // Stays empty, meaning cancelled, when no answer is queued. A queued nullopt cancels one
    // dialog and leaves the later answers in place.
    std::optional<std::filesystem::path> r;
    {
      std::lock_guard l(trava);
      pedidos_de_arquivo.push_back(std::move(pedido));
      if (!arquivos_escolhidos.empty()) {
        r = arquivos_escolhidos.front();
        arquivos_escolhidos.pop_front();
      }
    }
    // Outside the locked block, because the callback may call methods that take `trava`.
    escolhido(std::move(r));
  }
  void confirmar(std::string titulo, std::string texto, std::function<void(bool)> respondido) override {
    // With no answer queued the question counts as cancelled, so a test must queue true for each
    // one it wants accepted.
    bool r = false;
    {
      std::lock_guard l(trava);
      perguntas.emplace_back(std::move(titulo), std::move(texto));
      if (!confirmacoes.empty()) {
        r = confirmacoes.front();
        confirmacoes.pop_front();
      }
    }
    respondido(r);
  }

  std::atomic<int> saidas{0}, reinicios{0};
  std::optional<std::string> erro_tela_cheia;
  std::mutex trava;
  std::vector<std::pair<std::string, nlohmann::json>> eventos;
  std::vector<std::uint64_t> numeros_do_hub;  // the numbers hub events went with
  apps::Processos processos_;
  locais::Locais locais_;
  PaginasFalsas paginas_;
  lib::Pool pool{4};
  // Built from `pool`, so it must stay declared after it.
  lib::EmOrdem ordem{pool};
  // The clipboard (none: holds no text), notifications shown and window raises.
  clipboard::Celula clipboard_;
  std::optional<std::string> area;
  std::function<void()> ao_ler_clipboard;  // runs as a read begins
  bool escrita_ok = true;
  std::atomic<int> levantadas{0};
  std::optional<std::string> erro_notificar;
  std::vector<std::pair<std::string, std::string>> notificacoes;
  // File dialogs and OK/Cancel questions: answers to give, and what was asked.
  std::deque<std::optional<std::filesystem::path>> arquivos_escolhidos;
  std::deque<bool> confirmacoes;
  std::vector<lib::PedidoDeArquivo> pedidos_de_arquivo;
  std::vector<std::pair<std::string, std::string>> perguntas;
};

}  // namespace teste
