// Preparing an app's folder (clone, install) and waiting for its port.

#include <stdlib.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "apps.h"
#include "campos.h"
#include "rede.h"
#include "texto.h"

namespace apps {
namespace {

using campos::membro;
using campos::texto_nao_vazio;

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

std::mutex trava_limites;
Limites limites_atuais;

// Preparations of one folder wait for each other: a second one must not clear
// the folder into which the first is cloning.
std::mutex trava_pastas;
std::map<std::string, std::shared_ptr<std::mutex>> pastas;

std::shared_ptr<std::mutex> trava_da_pasta(const fs::path& pasta) {
  std::error_code ec;
  const auto chave = fs::weakly_canonical(fs::absolute(pasta, ec), ec).string();
  std::lock_guard lk(trava_pastas);
  auto& t = pastas[chave.empty() ? pasta.string() : chave];
  if (!t) t = std::make_shared<std::mutex>();
  return t;
}

// Whether `pasta` lies strictly inside `dono`, both as written and with
// symbolic links resolved.
bool dentro_de(const fs::path& pasta, const fs::path& dono) {
  const auto dentro = [](fs::path p, fs::path d) {
    if (!p.has_filename()) p = p.parent_path();
    if (!d.has_filename()) d = d.parent_path();
    const fs::path rel = p.lexically_relative(d);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
  };
  std::error_code ec;
  const fs::path p = fs::absolute(pasta, ec).lexically_normal();
  const fs::path d = fs::absolute(dono, ec).lexically_normal();
  if (ec || !dentro(p, d)) return false;
  const fs::path pc = fs::weakly_canonical(p, ec);
  if (ec) return false;
  const fs::path dc = fs::weakly_canonical(d, ec);
  return !ec && dentro(pc, dc);
}

bool vazia(const fs::path& pasta) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(pasta, ec)) && fs::is_empty(pasta, ec) && !ec;
}

constexpr const char* MARCADOR = ".lumeride-installed";
constexpr const char* CLONE_NAO_CONCLUIDO = "clone nao concluido (credenciais na janela do git?)";
constexpr const char* INSTALL_NAO_CONCLUIDO = "install nao concluido (veja a janela)";

// The clone goes to a fresh sibling and is renamed into place once git has
// ended well, so ".git" in the app folder always means a finished clone.
// Closing the window or a failed clone removes the sibling.
constexpr const char* SCRIPT_CLONE = R"(trap 'rm -rf -- "$2"; exit 1' HUP TERM
if git clone -- "$1" "$2" && mv -T -- "$2" "$3"; then
  echo; echo "clone concluido em $3"
else
  rm -rf -- "$2"
fi)";

// In a subshell, so that a "cd" or an "exit" of the install command does not
// move or skip the marker; written only when the command ends with 0.
constexpr const char* SCRIPT_INSTALL = R"((eval "$1") && uname -a > "$2" && echo && echo "install concluido")";

Resultado<Preparo> etapa_clone(const Achado& app, const std::string& repo, const fs::path& pasta) {
  using lib::falha;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(pasta, ec)) && !vazia(pasta)) {
    // What is left of an unfinished clone; anything outside the store is the
    // user's and stays.
    if (!dentro_de(pasta, pasta_store(app.arvore)))
      return falha("a pasta " + pasta.string() + " fica fora do store e nao esta vazia: nada foi apagado");
    fs::remove_all(pasta, ec);
  }
  const fs::path pai = pasta.has_parent_path() ? pasta.parent_path() : pasta;
  fs::create_directories(pai, ec);
  if (ec) return falha(texto::erro_sistema(ec.value()));
  std::string modelo = (pai / ("." + pasta.filename().string() + ".clone-XXXXXX")).string();
  if (!::mkdtemp(modelo.data())) return falha(texto::erro_sistema(errno));

  const Roteiro roteiro{SCRIPT_CLONE, {repo, modelo, pasta.string()}};
  if (auto aberto = abrir_console("Lumeride - clonar " + app.id, roteiro); !aberto) {
    fs::remove(modelo, ec);
    return falha(aberto.erro());
  }
  if (!esperar_clone(limites().clone, pasta)) return Preparo{false, CLONE_NAO_CONCLUIDO};
  return Preparo{};
}

}  // namespace

Limites limites() {
  std::lock_guard lk(trava_limites);
  return limites_atuais;
}

void definir_limites(const Limites& l) {
  std::lock_guard lk(trava_limites);
  limites_atuais = l;
}

bool esperar_ate(std::chrono::milliseconds limite, const std::function<bool()>& tentar) {
  const auto fim = Relogio::now() + limite;
  for (;;) {
    if (Relogio::now() >= fim) return false;
    if (tentar()) return true;
    std::this_thread::sleep_for(limites().pausa);
  }
}

bool esperar_porta(std::chrono::milliseconds limite, std::uint16_t porta) {
  return esperar_ate(limite, [porta] { return rede::porta_responde(porta, limites().tentativa); });
}

bool esperar_arquivo(std::chrono::milliseconds limite, const fs::path& caminho) {
  return esperar_ate(limite, [&] {
    std::error_code ec;
    return fs::exists(caminho, ec);
  });
}

bool esperar_clone(std::chrono::milliseconds limite, const fs::path& pasta) {
  std::error_code ec;
  const fs::path absoluta = fs::absolute(pasta, ec);
  plataforma::PedidoFilho git;
  git.argv = {"git", "-C", absoluta.string(), "rev-parse", "--verify", "HEAD"};
  // A folder that is not a repository yet must not find one above it (a home
  // folder kept in git, say).
  git.ambiente = {{"GIT_CEILING_DIRECTORIES", absoluta.parent_path().string()}};
  return esperar_ate(limite, [&] {
    const auto r = plataforma::iniciar_filho(git);
    return r && r->esperar() == 0;
  });
}

Resultado<Preparo> preparar(std::string_view id) {
  const auto achado = buscar(id);
  if (!achado) return lib::falha(achado.erro());
  const Achado& app = *achado;
  const auto repo = texto_nao_vazio(app.entrada, "repo");
  if (!repo) return Preparo{};
  const fs::path pasta = pasta_app(app);

  const auto trava = trava_da_pasta(pasta);
  std::lock_guard lk(*trava);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(pasta / ".git", ec))) {
    auto clone = etapa_clone(app, *repo, pasta);
    if (!clone || !clone->ok) return clone;
  }

  const fs::path marcador = pasta / MARCADOR;
  const auto install = texto_nao_vazio(app.entrada, "install");
  if (fs::exists(fs::symlink_status(marcador, ec)) || !install) return Preparo{};
  std::error_code ec_abs;
  const Roteiro roteiro{SCRIPT_INSTALL, {*install, fs::absolute(marcador, ec_abs).string()}};
  if (auto aberto = abrir_console("Lumeride - instalar " + app.id, roteiro, pasta); !aberto)
    return lib::falha(aberto.erro());
  if (!esperar_arquivo(limites().install, marcador)) return Preparo{false, INSTALL_NAO_CONCLUIDO};
  return Preparo{};
}

Resultado<bool> esperar(std::string_view id, const plataforma::Filho* servidor, int* encerrado) {
  const auto app = buscar(id);
  if (!app) return lib::falha(app.erro());
  const auto p = porta(app->entrada);
  if (!p) return lib::falha("app sem port");
  bool acabou = false;
  const bool up = esperar_ate(limites().porta, [&] {
    if (rede::porta_responde(*p, limites().tentativa)) return true;
    // Tried after the port: a server that answered and then ended still counts.
    acabou = servidor && servidor->terminou();
    return acabou;
  });
  if (acabou) {
    if (encerrado) *encerrado = servidor->esperar();
    return false;
  }
  return up;
}

}  // namespace apps
