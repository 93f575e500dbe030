// Running an app's one-shot command in a console, and starting its server.

#include <cstdio>

#include "apps.h"
#include "campos.h"
#include "dados.h"
#include "console.h"

namespace apps {
namespace {

using campos::membro;
using campos::texto_nao_vazio;

// The mode as the rejection shows it: None, or Some("...") with quotes,
// backslashes and control characters escaped.
std::string modo_mostrado(const json* modo) {
  // A mode that is missing, empty or not a text shows the same way.
  if (!modo || !modo->is_string() || modo->get_ref<const std::string&>().empty()) return "None";
  std::string r = "Some(\"";
  for (const char c : modo->get_ref<const std::string&>()) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      case '\0': r += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", u);
          r += buf;
        } else {
          r += c;
        }
    }
  }
  return r + "\")";
}

// Allows no space, quote or other character special to the shell, which is what lets the caller
// join the words unquoted. An empty name passes, so the caller rules that out first.
bool imagem_valida(std::string_view imagem) {
  for (const char c : imagem) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("./:_-@").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Resultado<Roteiro> roteiro_executar(const json& entrada) {
  using lib::falha;
  const json* modo = membro(entrada, "mode");
  // A mode that is not a text compares unequal to both names and falls into the rejection below.
  const bool shell = modo && *modo == "shell";
  const bool imagem = modo && *modo == "image";
  if (!shell && !imagem) return falha("modo " + modo_mostrado(modo) + " nao executa nada");

  // The command as a list of words (image) or as a command line (shell).
  std::vector<std::string> palavras;
  std::string linha;
  if (shell) {
    const auto cmd = texto_nao_vazio(entrada, "cmd");
    if (!cmd) return falha("app sem cmd");
    linha = *cmd;
  } else {
    const auto img = texto_nao_vazio(entrada, "image");
    if (!img) return falha("app sem image");
    if (!imagem_valida(*img)) return falha("image invalida");
    const std::string p = std::to_string(porta(entrada).value_or(8080));
    // Port 3000 gives "-p 3000:3000", the same number on host and container. The "--" keeps an
    // image name starting with "-" from being read as an option.
    palavras = {"docker", "run", "-d", "--rm", "-p", p + ":" + p, "--", *img};
    // Every word is from a closed set of characters: the line needs no quoting.
    for (const auto& w : palavras) linha += (linha.empty() ? "" : " ") + w;
  }

  if (const auto worker = texto_nao_vazio(entrada, "worker")) {
    // The worker goes in as a host with no user, so "user@host" is refused: "@" is not allowed in
    // a name.
    const auto destino = destino_ssh(json{{"host", *worker}});
    if (!destino) return falha("worker invalido");
    // The remote shell reads the line; locally it is one argument.
    return Roteiro{R"(ssh -- "$1" "$2")", {*destino, linha}};
  }
  // eval parses the whole line as shell text, so pipes and quotes in `cmd` work; an image instead
  // runs word by word through "$@".
  if (shell) return Roteiro{R"(eval "$1")", {linha}};
  return Roteiro{R"("$@")", palavras};
}

Resultado<> abrir_console(const std::string& titulo, const Roteiro& roteiro,
                          const std::optional<std::filesystem::path>& pasta) {
  return plataforma::abrir_console(titulo, roteiro.script, roteiro.valores, pasta);
}

Resultado<> executar(std::string_view id) {
  const auto app = buscar(id);
  if (!app) return lib::falha(app.erro());
  const auto roteiro = roteiro_executar(app->entrada);
  if (!roteiro) return lib::falha(roteiro.erro());
  return abrir_console("Lumeride", *roteiro);
}

Resultado<std::string> subir(Processos& processos, std::string_view id) {
  using lib::falha;
  const auto achado = buscar(id);
  if (!achado) return falha(achado.erro());
  const Achado& app = *achado;
  const json* start = membro(app.entrada, "start");
  const auto cmd = start ? texto_nao_vazio(*start, "cmd") : std::nullopt;
  if (!cmd) return falha("app sem start.cmd");

  plataforma::PedidoFilho pedido;
  const json a = alvo(app);
  if (const json* kind = membro(a, "kind"); kind && *kind == "ssh") {
    const auto destino = destino_ssh(a);
    if (!destino) return falha("alvo ssh invalido");
    // Started without a local shell: the command travels as one argument and the remote shell
    // interprets it. No local folder is set on this path.
    pedido.argv = {"ssh", "--", *destino, *cmd};
  } else {
    // Replaces the whole request, so it must come before `pasta` is set.
    pedido = plataforma::comando_sh(*cmd);
    std::error_code ec;
    const auto pasta = pasta_app(app);
    // The app's folder wins over `start.cwd`, which is only a fallback and is not checked for
    // existence here. With neither, the request's folder is left as comando_sh gave it.
    if (std::filesystem::exists(pasta, ec)) {
      pedido.pasta = pasta;
    } else if (const json* cwd = membro(*start, "cwd"); cwd && cwd->is_string()) {
      pedido.pasta = std::filesystem::path(cwd->get<std::string>());
    }
  }

  auto filho = plataforma::iniciar_filho(pedido);
  if (!filho) return falha(filho.erro());
  // Logged before the child is moved into the registry, while its pid can still be read from
  // `filho`.
  dados::registrar("main", "app-subiu", {{"app", app.id}, {"pid", filho->pid()}});
  return registrar(processos, std::move(*filho));
}

}  // namespace apps
