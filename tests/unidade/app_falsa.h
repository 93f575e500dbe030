#pragma once
// An application for command tests: tasks run on a real pool, main-thread work
// runs at once, and exits, restarts and events are counted.

#include <atomic>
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
class PaginasFalsas : public paginas::Paginas {
 public:
  std::variant<std::uint32_t, std::string> criar(const paginas::UrlValidada& u, paginas::Retangulo r) override {
    std::lock_guard l(trava);
    chamadas.push_back("criar " + u.texto + " " + std::to_string(r.w) + "x" + std::to_string(r.h));
    return proximo++;
  }
  std::optional<std::string> posicionar(std::uint32_t id, paginas::Retangulo, double zoom, bool) override {
    std::lock_guard l(trava);
    chamadas.push_back("posicionar " + std::to_string(id) + " " + std::to_string(zoom));
    return existe(id) ? std::nullopt : std::optional<std::string>("pagina nao existe");
  }
  std::optional<std::string> focar(std::uint32_t id) override { return registrar("focar", id); }
  std::optional<std::string> recarregar(std::uint32_t id) override { return registrar("recarregar", id); }
  std::optional<std::string> navegar(std::uint32_t id, const paginas::UrlValidada& u) override {
    return registrar("navegar " + u.texto, id);
  }
  void fechar(std::uint32_t id) override { registrar("fechar", id); }
  std::variant<paginas::Imagem, std::string> capturar(std::uint32_t id) override {
    if (auto e = registrar("capturar", id)) return *e;
    return imagem;
  }
  std::variant<paginas::Imagem, std::string> capturar_ui() override { return imagem; }
  double escala() override { return fator; }
  std::variant<std::string, std::string> avaliar(std::uint32_t id, const std::string& js) override {
    if (auto e = registrar("avaliar " + js, id)) return std::variant<std::string, std::string>(std::in_place_index<1>, *e);
    return std::variant<std::string, std::string>(std::in_place_index<0>, "\"abc\"");
  }
  std::variant<std::string, std::string> cdp(std::uint32_t id, const std::string& m, const std::string& p) override {
    if (auto e = registrar("cdp " + m + " " + p, id)) return std::variant<std::string, std::string>(std::in_place_index<1>, *e);
    return std::variant<std::string, std::string>(std::in_place_index<0>, "{\"root\":{\"nodeId\":1}}");
  }
  std::optional<std::string> devtools(std::uint32_t id, bool) override { return registrar("devtools", id); }

  std::optional<std::string> registrar(const std::string& o, std::uint32_t id) {
    std::lock_guard l(trava);
    chamadas.push_back(o + " " + std::to_string(id));
    return existe(id) ? std::nullopt : std::optional<std::string>(paginas::texto_nao_existe(id));
  }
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
  void no_principal(std::function<void()> t) override { t(); }
  void emitir(std::string_view ev, const nlohmann::json& p) override {
    std::lock_guard l(trava);
    eventos.emplace_back(std::string(ev), p);
  }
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
    return lib::Notificacao{"servidor", static_cast<std::uint32_t>(notificacoes.size())};
  }

  std::atomic<int> saidas{0}, reinicios{0};
  std::optional<std::string> erro_tela_cheia;
  std::mutex trava;
  std::vector<std::pair<std::string, nlohmann::json>> eventos;
  apps::Processos processos_;
  locais::Locais locais_;
  PaginasFalsas paginas_;
  lib::Pool pool{4};
  // The clipboard (none: holds no text), notifications shown and window raises.
  clipboard::Celula clipboard_;
  std::optional<std::string> area;
  std::function<void()> ao_ler_clipboard;  // runs as a read begins
  bool escrita_ok = true;
  std::atomic<int> levantadas{0};
  std::optional<std::string> erro_notificar;
  std::vector<std::pair<std::string, std::string>> notificacoes;
};

}  // namespace teste
