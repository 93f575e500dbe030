// The panel's hub readers against our own hub.js: the real script on a free
// port with a throwaway data folder, asked for every path the panel uses
// through hub::pedir, the `hub` scheme's servir_recurso and pairing, while
// the event-stream reader follows its /events. Each check reads the answer
// the way the interface does (code, then the fields it names), so a hub that
// drifts from what the panel reads fails here.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <regex>
#include <thread>

#include "ambiente.h"
#include "app_falsa.h"
#include "falsos.h"
#include "http.h"
#include "hub_ligacao.h"
#include "locais.h"
#include "processos.h"
#include "servidor_http.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- the hub

// hub.js started the way the panel starts it (its node, its script folder),
// but on a free port, with keep-alive comments every 100 ms.
class HubJs {
 public:
  explicit HubJs(const fs::path& raiz) : pasta_(raiz / "hub-data"), log_(raiz / "hub.err.log") {}

  // Starts the hub and waits for the port it prints; the reason when it does not come up.
  std::optional<std::string> iniciar() {
    const std::string node = locais::programa_node();
    if (!plataforma::localizar_programa(node)) return "node nao encontrado: " + node;
    plataforma::PedidoFilho p;
    p.argv = {node, (locais::pasta_scripts() / "hub.js").string()};
    p.ambiente = {{"LUMERIDE_HUB_PORT", "0"}, {"LUMERIDE_HUB_DATA", pasta_.string()}, {"LUMERIDE_HUB_PING_MS", "100"}};
    p.erro = log_;
    auto r = plataforma::iniciar_filho(p);
    if (!r) return "hub.js nao iniciou: " + r.erro();
    filho_ = std::make_unique<plataforma::Filho>(std::move(*r));
    const std::regex ouvindo(R"(ouvindo em 127\.0\.0\.1:(\d+))");
    const bool subiu = teste::esperar_que([&] {
      std::smatch m;
      const std::string texto = log();
      if (!std::regex_search(texto, m, ouvindo)) return false;
      porta_ = std::stoi(m[1]);
      return true;
    });
    if (subiu) return std::nullopt;
    parar();
    return "hub.js nao ouviu: " + log();
  }
  ~HubJs() { parar(); }
  HubJs(const HubJs&) = delete;
  HubJs& operator=(const HubJs&) = delete;

  void parar() {
    if (!filho_) return;
    plataforma::parar_arvore(*filho_);
    filho_->esperar();
    filho_.reset();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(porta_); }
  const fs::path& pasta() const { return pasta_; }
  std::string log() const { return fs::exists(log_) ? teste::ler(log_) : ""; }

  // The panel in local mode: the token is the file the hub writes.
  hub::ConfigHub config_local() const {
    hub::ConfigHub c;
    c.url = url();
    c.pasta = pasta_;
    return c;
  }

 private:
  fs::path pasta_, log_;
  std::unique_ptr<plataforma::Filho> filho_;
  int porta_ = 0;
};

// The interface's test for a relayed request that worked.
bool sucesso(const json& r) { return r["code"].is_number_integer() && r["code"] >= 200 && r["code"] <= 299; }

// The viewport name in a path, as encodeURIComponent writes it.
std::string componente(std::string_view s) {
  return QUrl::toPercentEncoding(QString::fromUtf8(s.data(), static_cast<int>(s.size())), "!'()*").toStdString();
}

// A JPEG's header with its size (640 x 480) and then `resto`: the hub keeps
// only pictures whose size it reads.
std::string jpeg(const std::string& resto) {
  return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) +
         std::string("\xFF\xC0\x00\x11\x08\x01\xE0\x02\x80\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19) + resto;
}
std::string url_jpeg(const std::string& bytes) {
  return "data:image/jpeg;base64," + QByteArray::fromStdString(bytes).toBase64().toStdString();
}
const std::string FOTO_BYTES = jpeg("foto de teste \x01\x02");
const std::string FOTO_URL = url_jpeg(FOTO_BYTES);

// ---------------------------------------------------------------- the fixture

// A hub.js, and the panel's event-stream reader connected to it.
class ContratoHub : public ::testing::Test {
 protected:
  void SetUp() override {
    hub_ = std::make_unique<HubJs>(pasta_.caminho());
    const auto erro = hub_->iniciar();
    ASSERT_FALSE(erro) << *erro;
    config_ = hub_->config_local();
    fluxo_ = std::thread([this] { hub::conectar_eventos(config_, app_); });
    ASSERT_TRUE(teste::esperar_que([&] { return !eventos().empty(); })) << hub_->log();
    ASSERT_EQ(eventos().front(), (std::pair<std::string, json>{"hub-conexao", true}));
  }

  void TearDown() override {
    if (!hub_) return;
    hub_->parar();  // the stream ends with the hub
    if (!fluxo_.joinable()) return;
    fluxo_.join();
    const auto todos = eventos();
    ASSERT_FALSE(todos.empty());
    EXPECT_EQ(todos.back(), (std::pair<std::string, json>{"hub-conexao", false}));
    EXPECT_EQ(hub_->log().find(hub::token_de(config_)), std::string::npos) << "the hub logged its token";
  }

  json pedir(std::string_view caminho, std::string_view metodo = "GET", std::optional<json> corpo = std::nullopt) {
    return hub::pedir(config_, caminho, metodo, corpo, 30s);
  }

  std::vector<std::pair<std::string, json>> eventos() {
    std::lock_guard l(app_.trava);
    return app_.eventos;
  }

  // The hub events that reached the reader, each parsed as the interface does.
  std::vector<json> hub_eventos() {
    std::vector<json> r;
    for (const auto& [nome, carga] : eventos()) {
      if (nome != "hub-evento") continue;
      EXPECT_TRUE(carga.is_string()) << carga;
      r.push_back(json::parse(carga.get<std::string>(), nullptr, false));
    }
    return r;
  }

  // Waits for the next hub event of type `t` not seen before.
  json proximo(std::string_view t) {
    json achado;
    const bool chegou = teste::esperar_que([&] {
      const auto evs = hub_eventos();
      for (std::size_t i = vistos_; i < evs.size(); ++i) {
        if (evs[i].is_object() && evs[i].value("t", "") == t) {
          achado = evs[i];
          vistos_ = i + 1;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(chegou) << "no \"" << t << "\" event";
    return achado;
  }

  teste::PastaTemporaria pasta_;
  std::unique_ptr<HubJs> hub_;
  hub::ConfigHub config_;
  teste::AppFalsa app_;
  std::thread fluxo_;
  std::size_t vistos_ = 0;
};

// ---------------------------------------------------------------- the stream

TEST_F(ContratoHub, FluxoComentariosNaoViramEventos) {
  // The hub writes each keep-alive comment to every open stream at once: two
  // seen on a stream of our own went to the reader's too, before anything
  // sent after them.
  http::Pedido p;
  p.url = hub_->url() + "/events";
  p.cabecalhos = {{std::string(hub::CABECALHO_TOKEN), hub::token_de(config_)}};
  p.limite = 30s;
  std::string lido;
  const auto pings = [&] {
    std::size_t n = 0;
    for (auto i = lido.find(": ping\n\n"); i != std::string::npos; i = lido.find(": ping\n\n", i + 1)) ++n;
    return n;
  };
  const auto outro = http::Cliente().enviar_fluxo(p, [&](const http::Resposta&, std::string_view pedaco) {
    lido += pedaco;
    return pings() < 2;
  });
  ASSERT_TRUE(outro.ok()) << outro.falha.texto << "\n" << lido;
  EXPECT_EQ(eventos(), (std::vector<std::pair<std::string, json>>{{"hub-conexao", true}}));

  // An event much larger than one read of the stream arrives whole.
  const std::string grande(300'000, 'n');
  ASSERT_TRUE(sucesso(pedir("/note", "POST", json{{"dev", "local"}, {"page", "P1"}, {"wid", "w-1"}, {"text", grande}})));
  EXPECT_EQ(proximo("note")["text"], grande);
  // Read in order: the greeting and the comments before the note made no event.
  EXPECT_EQ(eventos().size(), 2u);
}

TEST_F(ContratoHub, RelatosAoVivoVoltamComoEventos) {
  // The reports of a window drag and of the pointer, as the interface sends them.
  const json delta = {{"dev", "local"}, {"page", "Área 1"}, {"idx", 0}, {"wid", "w-1"},
                      {"x", 10},        {"y", -20},         {"w", 640}, {"h", 0}};
  const json cursor = {{"dev", "local"}, {"page", "Área 1"}, {"x", 3}, {"y", 4}};
  ASSERT_TRUE(sucesso(pedir("/delta", "POST", delta)));
  ASSERT_TRUE(sucesso(pedir("/cursor", "POST", cursor)));
  json layout = proximo("layout"), cur = proximo("cur");
  // The hub says who sent each: the owner's token here; and of the move and
  // the pointer, that they are a panel's.
  for (json* ev : {&layout, &cur}) {
    EXPECT_EQ((*ev)["de"], "local") << *ev;
    EXPECT_EQ(ev->value("painel", false), true) << *ev;
    ev->erase("t");
    ev->erase("de");
    ev->erase("painel");
  }
  EXPECT_EQ(layout, delta);
  EXPECT_EQ(cur, cursor);
}

// ---------------------------------------------------------------- layout and screenshots

TEST_F(ContratoHub, Layout) {
  // A hub that never saw a layout: nothing to adopt.
  const json vazio = pedir("/layout");
  ASSERT_EQ(vazio["code"], 200) << vazio;
  EXPECT_EQ(vazio["data"]["pages"], json::array());
  EXPECT_EQ(vazio["data"].value("t", 0), 0);

  const json pages = {{{"name", "P1"}, {"cam", {{"x", 0}, {"y", 0}}},
                       {"windows", {{{"id", "w-1"}, {"x", 1}, {"y", 2}, {"tabs", json::array()}}}}},
                      {{"name", "P2"}, {"cam", {{"x", 5}, {"y", 5}}}, {"windows", json::array()}}};
  const auto corpo = [&](long long t) {
    return json{{"dev", "local"}, {"pages", pages}, {"active", 1}, {"tools", json::array()},
                {"apps", json::array()}, {"viewport", {{"maxLive", 6}, {"maxLoading", 2}, {"dwellMs", 250}}},
                {"t", t}};
  };
  const json salvo = pedir("/layout", "POST", corpo(1'700'000'000'000));
  ASSERT_TRUE(sucesso(salvo)) << salvo;
  ASSERT_TRUE(salvo["data"].is_object());

  // A save stamped earlier that arrives later takes nothing from the newer
  // one; every record is kept with the stamp of its last change.
  ASSERT_TRUE(sucesso(pedir("/layout", "POST", corpo(1'600'000'000'000))));
  json guardadas = pages;
  guardadas[0]["windows"][0]["m"] = 1'700'000'000'000;
  const json lido = pedir("/layout");
  ASSERT_EQ(lido["code"], 200);
  EXPECT_EQ(lido["data"]["pages"], guardadas);
  EXPECT_EQ(lido["data"]["active"], 1);
  EXPECT_EQ(lido["data"]["t"], 1'700'000'000'000);

  // Through the `hub` scheme the same document is JSON.
  const auto recurso = hub::servir_recurso(config_, "/layout");
  EXPECT_EQ(recurso.status, 200);
  EXPECT_EQ(recurso.tipo, "application/json");
  EXPECT_EQ(json::parse(recurso.corpo, nullptr, false)["pages"], guardadas);
}

TEST_F(ContratoHub, CapturasPorViewport) {
  const std::string nome = "Área 1/2 & ?";
  const auto frame = [&](const std::string& page, const std::string& wid, const std::string& img) {
    return pedir("/frame", "POST",
                 json{{"dev", "local"}, {"page", page}, {"idx", 0}, {"wid", wid}, {"url", "https://a.example/"}, {"img", img}});
  };
  const std::string segunda = url_jpeg(jpeg("segunda")), outra = url_jpeg(jpeg("outra")), nova = url_jpeg(jpeg("nova"));
  for (const auto& [page, wid, img] : {std::tuple{nome, "w-1", FOTO_URL}, std::tuple{nome, "w-2", segunda},
                                       std::tuple{std::string("P2"), "w-1", outra}, std::tuple{nome, "w-2", nova}}) {
    const json r = frame(page, wid, img);
    EXPECT_EQ(r["code"], 200) << r;  // the one field the interface logs
  }
  const json lidas = pedir("/frames/" + componente(nome) + "?dev=local");
  ASSERT_EQ(lidas["code"], 200) << lidas;
  EXPECT_EQ(lidas["data"], (json{{"w-1", FOTO_URL}, {"w-2", nova}}));
  const json nenhuma = pedir("/frames/" + componente("P9") + "?dev=local");
  ASSERT_EQ(nenhuma["code"], 200);
  EXPECT_EQ(nenhuma["data"], json::object());
}

// ---------------------------------------------------------------- window and note operations

TEST_F(ContratoHub, OperacoesDeJanelaENotasRespondemOk) {
  // The hub agrees ({ok: true} in a 2xx answer) and relays each to every device.
  struct Caso {
    std::string caminho;
    json corpo;
    std::string evento;
  };
  const Caso casos[] = {
      {"/win-op", {{"dev", "local"}, {"page", "P1"}, {"wid", "w-1"}, {"op", "closetab"}, {"i", 1}}, "win-op"},
      {"/win-op", {{"dev", "local"}, {"page", "P1"}, {"wid", "w-1"}, {"op", "close"}}, "win-op"},
      {"/note",
       {{"dev", "local"}, {"page", "P1"}, {"wid", "n-1"}, {"text", "ação ✓\nlinha 2"}, {"color", "#ffd"},
        {"ink", {{{"x", 1}, {"y", 2}}}}},
       "note"},
      {"/note-del", {{"dev", "local"}, {"page", "P1"}, {"wid", "n-1"}}, "note-del"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caminho + " " + c.corpo.dump());
    const json r = pedir(c.caminho, "POST", c.corpo);
    EXPECT_TRUE(sucesso(r)) << r;
    EXPECT_EQ(r["data"]["ok"], true) << r;
    json ev = proximo(c.evento);
    EXPECT_EQ(ev["de"], "local") << ev;
    ev.erase("t");
    ev.erase("de");
    EXPECT_EQ(ev, c.corpo);
  }
}

// ---------------------------------------------------------------- photos

TEST_F(ContratoHub, FotosDoPedidoAImagem) {
  const json nova = {{"page", "P1"}, {"x", 12}, {"y", 34}, {"w", 320}, {"h", 240}, {"img", FOTO_URL}};
  ASSERT_TRUE(sucesso(pedir("/photo", "POST", nova)));
  const json anuncio = proximo("photo");
  ASSERT_TRUE(anuncio["id"].is_string()) << anuncio;
  EXPECT_EQ(anuncio["page"], "P1");
  const std::string id = anuncio["id"];

  const auto linha = [&]() -> json {
    const json r = pedir("/photos");
    EXPECT_EQ(r["code"], 200) << r;
    for (const auto& f : r["data"]["rows"])
      if (f["id"] == id) return f;
    return nullptr;
  };
  const json f = linha();
  ASSERT_TRUE(f.is_object());
  for (const char* campo : {"page", "x", "y", "w", "h"}) EXPECT_EQ(f[campo], nova[campo]) << campo;

  // The picture through the `hub` scheme, as an <img> of the interface gets it.
  const auto imagem = hub::servir_recurso(config_, "/photo/" + id);
  EXPECT_EQ(imagem.status, 200);
  EXPECT_EQ(imagem.tipo, "image/jpeg");
  EXPECT_EQ(imagem.corpo, FOTO_BYTES);

  ASSERT_TRUE(sucesso(pedir("/photo-move", "POST", json{{"id", id}, {"x", -5}, {"y", 7}})));
  EXPECT_EQ(proximo("photo")["id"], id);
  EXPECT_EQ(linha()["x"], -5);
  EXPECT_EQ(linha()["y"], 7);

  ASSERT_TRUE(sucesso(pedir("/photo-del", "POST", json{{"id", id}})));
  EXPECT_EQ(proximo("photo-del")["id"], id);
  EXPECT_EQ(linha(), nullptr);
  const auto apagada = hub::servir_recurso(config_, "/photo/" + id);
  EXPECT_EQ(apagada.status, 404);
  EXPECT_EQ(apagada.corpo, "");
}

TEST_F(ContratoHub, EsquemaRecusaOQueNaoEImagemNemJson) {
  struct Caso {
    std::string caminho;
    int status;
    std::string corpo;
  };
  const Caso casos[] = {
      {"/parear", 415, "tipo"},        // the pairing page is HTML
      {"/photo/nao-existe", 404, ""},  // the hub's JSON error body is dropped
      {"/caminho/desconhecido", 404, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caminho);
    const auto r = hub::servir_recurso(config_, c.caminho);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.tipo, "text/plain");
    EXPECT_EQ(r.corpo, c.corpo);
  }
  auto sem_token = config_;
  sem_token.remoto = true;
  sem_token.token = "outro";
  EXPECT_EQ(hub::servir_recurso(sem_token, "/layout").status, 401);
}

// ---------------------------------------------------------------- catalogue, mosaic, opening, scene

TEST_F(ContratoHub, CatalogoMosaicoEAbrir) {
  const json itens = {
      {{"id", "notas"}, {"provedor", "escrita"}, {"nome", "Notas"}, {"icone", "📝"}, {"imagem", "/img/notas.png"},
       {"url", "https://notas.example/"}},
      {{"id", "semurl"}, {"nome", "Sem endereço"}, {"tipo", "sessao"}},
      {{"id", "loja"}, {"nome", "Loja"}, {"url", "https://loja.example/"}},
  };
  teste::escrever(hub_->pasta() / "catalogo.json", itens.dump());

  const json cat = pedir("/catalogo");
  ASSERT_EQ(cat["code"], 200) << cat;
  // Every field the launcher reads, as given, after the hub's own address-less browser item.
  json esperados = json::array({{{"id", "navegador"}, {"nome", "Navegador"}}});
  for (const auto& i : itens) esperados.push_back(i);
  EXPECT_EQ(cat["data"]["itens"], esperados);
  EXPECT_EQ(cat["data"]["outros"], (json{"navegador", "notas", "semurl"}));
  EXPECT_EQ(cat["data"]["mosaico"].value("mudou", 0), 0);

  // Each push of the panel's mosaic is an edit: `mudou` rises, and the catalogue carries it.
  const json mosaico = {{"cols", 6}, {"rows", 3}, {"tema", "metro"},
                        {"blocos", {{{"id", "notas"}, {"col", 0}, {"row", 0}, {"w", 2}, {"h", 1}, {"nome", "Notas"}},
                                    {{"id", "painel:term"}, {"col", 2}, {"row", 0}, {"w", 1}, {"h", 1}}}}};
  for (int n : {1, 2}) {
    const json r = pedir("/mosaico", "PUT", mosaico);
    ASSERT_TRUE(sucesso(r)) << r;
    EXPECT_EQ(r["data"]["mosaico"]["mudou"], n);
  }
  const json depois = pedir("/catalogo");
  EXPECT_EQ(depois["data"]["mosaico"]["mudou"], 2);
  EXPECT_EQ(depois["data"]["mosaico"]["blocos"], mosaico["blocos"]);

  // Opening a catalogue item: the hub answers {ok} and announces the window it made.
  const json pedido = {{"id", "notas"}, {"dev", "local"}, {"page", "P1"}, {"x", 10}, {"y", 20}};
  const json aberto = pedir("/abrir", "POST", pedido);
  ASSERT_TRUE(sucesso(aberto)) << aberto;
  EXPECT_EQ(aberto["data"]["ok"], true);
  const json win = proximo("win-add");
  EXPECT_EQ(win["page"], "P1");
  ASSERT_TRUE(win["id"].is_string());
  EXPECT_EQ(win["window"]["id"], win["id"]);
  EXPECT_EQ(win["window"]["t"], "Notas");
  EXPECT_EQ(win["window"]["u"], "https://notas.example/");
  EXPECT_EQ(win["window"]["x"], 10);
  EXPECT_EQ(win["window"]["y"], 20);

  // Without an address the hub asks for one; given one, it opens.
  const json pede = pedir("/abrir", "POST", json{{"id", "semurl"}, {"dev", "local"}, {"page", "P1"}, {"x", 0}, {"y", 0}});
  EXPECT_EQ(pede["data"]["pedirUrl"], true) << pede;
  EXPECT_NE(pede["data"]["ok"], true);
  const json com_url = pedir("/abrir", "POST",
                             json{{"id", "semurl"}, {"dev", "local"}, {"page", "P1"}, {"x", 0}, {"y", 0},
                                  {"url", "https://dado.example/"}, {"t", "Dado"}});
  EXPECT_EQ(com_url["data"]["ok"], true) << com_url;
  const json win2 = proximo("win-add");
  EXPECT_EQ(win2["window"]["u"], "https://dado.example/");
  EXPECT_EQ(win2["window"]["t"], "Dado");
  // An unknown item: ok false with a reason the toast shows.
  const json falta = pedir("/abrir", "POST", json{{"id", "nada"}, {"dev", "local"}, {"page", "P1"}, {"x", 0}, {"y", 0}});
  EXPECT_EQ(falta["data"]["ok"], false) << falta;
  EXPECT_TRUE(falta["data"]["err"].is_string());

  // The scene: only the status matters.
  const json cena = {{"modo", "janelas"}, {"janelas", {{{"id", "w-1"}, {"titulo", "a"}}}}};
  EXPECT_TRUE(sucesso(pedir("/cena", "PUT", cena)));
}

// ---------------------------------------------------------------- notices

TEST_F(ContratoHub, AvisosNoFluxoENaLista) {
  // Another device posts two notices; each reaches the panel as an event and in the list.
  const json primeiro = {{"titulo", "Backup"}, {"texto", "feito"}, {"nivel", "pronto"}};
  const json segundo = {{"titulo", "Pedido"}, {"nivel", "autorizar"}, {"pedido", "p-1"}, {"abrir", "loja"}};
  std::vector<json> vindos;
  for (const auto& aviso : {primeiro, segundo}) {
    ASSERT_TRUE(sucesso(pedir("/notificacoes", "POST", aviso)));
    const json ev = proximo("notificacao");
    ASSERT_TRUE(ev["notificacao"].is_object()) << ev;
    vindos.push_back(ev["notificacao"]);
    std::this_thread::sleep_for(5ms);  // distinct stamps
  }
  for (const auto& n : vindos) {
    EXPECT_TRUE(n["id"].is_string());
    EXPECT_TRUE(n["t"].is_number());
    EXPECT_TRUE(n["titulo"].is_string());
    EXPECT_TRUE(n["texto"].is_string());
    EXPECT_TRUE(n["nivel"].is_string());
  }
  EXPECT_EQ(vindos[1]["pedido"], "p-1");
  EXPECT_EQ(vindos[1]["abrir"], "loja");

  const json lista = pedir("/notificacoes");
  ASSERT_EQ(lista["code"], 200) << lista;  // the interface wants exactly 200
  ASSERT_TRUE(lista["data"]["rows"].is_array());
  EXPECT_EQ(lista["data"]["rows"], (json{vindos[1], vindos[0]}));  // newest first
}

// ---------------------------------------------------------------- commands to device agents, voice

TEST_F(ContratoHub, ComandosAosAparelhosEVoz) {
  const json cmd = {{"type", "webact"}, {"do", "inspect"}};
  const json enviado = pedir("/cmd", "POST", json{{"id", "local"}, {"cmd", cmd}});
  ASSERT_TRUE(enviado["data"]["cid"].is_string()) << enviado;
  const std::string cid = enviado["data"]["cid"];
  const json fila = proximo("cmd");  // what the agents follow
  EXPECT_EQ(fila["cid"], cid);
  EXPECT_EQ(fila["cmd"], cmd);

  // Before the agent answers there is no `out`; after, the interface reads it.
  const json antes = pedir("/result/" + cid);
  ASSERT_EQ(antes["code"], 200) << antes;
  EXPECT_FALSE(antes["data"].contains("out"));
  ASSERT_TRUE(sucesso(pedir("/result/" + cid, "POST", json{{"out", "{\"title\":\"x\"}"}})));
  EXPECT_EQ(pedir("/result/" + cid)["data"]["out"], "{\"title\":\"x\"}");

  const json frota = pedir("/fleet");
  ASSERT_EQ(frota["code"], 200) << frota;
  ASSERT_TRUE(frota["data"]["rows"].is_array());
  bool local = false;
  for (const auto& a : frota["data"]["rows"]) {
    EXPECT_TRUE(a["id"].is_string()) << a;
    EXPECT_TRUE(a["stale"].is_boolean()) << a;
    if (a["id"] == "local") local = a["stale"] == false;  // it has just asked
  }
  EXPECT_TRUE(local) << frota;

  // A sentence from a device and the panel's answer to it.
  ASSERT_TRUE(sucesso(pedir("/voice", "POST", json{{"dev", "celular"}, {"text", "abra o site a.example"}, {"page", "P1"}})));
  const json voz = proximo("voice");
  EXPECT_EQ(voz["dev"], "celular");
  EXPECT_EQ(voz["text"], "abra o site a.example");
  EXPECT_EQ(voz["de"], "local");  // whose token sent it
  EXPECT_TRUE(voz["deNome"].is_string());
  ASSERT_TRUE(sucesso(pedir("/voice-res", "POST", json{{"dev", "celular"}, {"text", "abrindo: https://a.example"}})));
  const json res = proximo("voice-res");
  EXPECT_EQ(res["dev"], "celular");
  EXPECT_EQ(res["text"], "abrindo: https://a.example");
}

// ---------------------------------------------------------------- errors

TEST_F(ContratoHub, ErrosChegamComCodigoECorpo) {
  struct Caso {
    std::string caminho, metodo;
    std::optional<json> corpo;
    int code;
  };
  const Caso casos[] = {
      {"/nao/existe", "GET", std::nullopt, 404},
      {"/layout", "DELETE", std::nullopt, 405},
      {"/layout", "POST", json{{"pages", "nao e lista"}}, 400},
      {"/photo-move", "POST", json{{"id", "nenhuma"}, {"x", 1}, {"y", 1}}, 404},
      {"/result/c-nenhum", "GET", std::nullopt, 404},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.metodo + " " + c.caminho);
    const json r = pedir(c.caminho, c.metodo, c.corpo);
    EXPECT_EQ(r["code"], c.code) << r;
    EXPECT_TRUE(r["data"]["err"].is_string()) << r;  // the hub's reason, in `data`
    EXPECT_FALSE(r.contains("err"));                 // not a failure of the relay
  }
  auto outro = config_;
  outro.remoto = true;
  outro.token = "token-errado";
  const json recusado = hub::pedir(outro, "/layout", "GET", std::nullopt, 30s);
  EXPECT_EQ(recusado["code"], 401) << recusado;
}

// ---------------------------------------------------------------- pairing

TEST(ContratoHubPareamento, CodigoDoHubParearEUsarOToken) {
  teste::PastaDados dados;
  teste::Variavel computador("COMPUTERNAME", std::nullopt);
  teste::Variavel nome("HOSTNAME", "Painel da Sala");
  HubJs hub(dados.caminho());
  const auto erro = hub.iniciar();
  ASSERT_FALSE(erro) << *erro;
  const auto dono = hub.config_local();

  // What the storage connector sends for a code, and the member it reads.
  const auto codigo = [&] {
    const json r = hub::pedir(dono, "/pair-code", "POST", json::object(), 30s);
    EXPECT_TRUE(r["data"]["code"].is_string()) << r;
    return r["data"]["code"].get<std::string>();
  };

  const std::string c = codigo();
  const json ok = hub::parear("  " + hub.url() + "/parear?c=" + c + " \n");
  ASSERT_EQ(ok, (json{{"msg", "conectado como painel-da-sala, reiniciando"}, {"ok", true}})) << hub.log();

  const fs::path arquivo = dados / "hub.json";
  struct stat st{};
  ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const json par = json::parse(teste::ler(arquivo));
  EXPECT_EQ(par["url"], hub.url());
  EXPECT_EQ(par["id"], "painel-da-sala");
  ASSERT_TRUE(par["token"].is_string());
  EXPECT_FALSE(par["token"].get<std::string>().empty());

  // The issued token opens the hub, which knows this panel by what it sent.
  hub::ConfigHub remoto;
  remoto.url = par["url"];
  remoto.token = par["token"];
  remoto.remoto = true;
  const json frota = hub::pedir(remoto, "/fleet", "GET", std::nullopt, 30s);
  ASSERT_EQ(frota["code"], 200) << frota;
  json achado;
  for (const auto& a : frota["data"]["rows"])
    if (a["id"] == "painel-da-sala") achado = a;
  EXPECT_EQ(achado.value("tipo", ""), "painel-linux") << frota;
  EXPECT_EQ(achado.value("nome", ""), "Painel da Sala");

  // Refusals carry the hub's reason; hub.json stays as the success left it.
  const std::string antes = teste::ler(arquivo);
  const std::string lixo = c == "ZZZZZZZZ" ? "YYYYYYYY" : "ZZZZZZZZ";
  struct Caso {
    std::string link, msg;
  };
  const Caso recusas[] = {
      {hub.url() + "/parear?c=" + c, "codigo invalido ou expirado"},  // a code works once
      {hub.url() + "/parear?c=" + lixo, "codigo invalido ou expirado"},
      {hub.url() + "/parear?c=", "codigo invalido ou expirado"},
  };
  for (const auto& r : recusas) {
    SCOPED_TRACE(r.link);
    EXPECT_EQ(hub::parear(r.link), (json{{"msg", r.msg}, {"ok", false}}));
  }
  // A hub that has gone: the client's own text.
  const json fora = hub::parear("http://127.0.0.1:" + std::to_string(teste::porta_morta()) + "/parear?c=" + codigo());
  EXPECT_EQ(fora["ok"], false);
  EXPECT_FALSE(fora.value("msg", "").empty()) << fora;
  EXPECT_EQ(teste::ler(arquivo), antes);

  // The code as typed by a person (lower case) is the same code.
  std::string minusculo = codigo();
  for (char& ch : minusculo) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(hub::parear(hub.url() + "/parear?c=" + minusculo)["ok"], true);
  EXPECT_EQ(hub.log().find(par["token"].get<std::string>()), std::string::npos) << "the hub logged a token";
}

}  // namespace
