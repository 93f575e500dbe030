// Run with pthread_create failing after a few threads (ferramentas/sem_linhas.c):
// the pool and the dispatcher answer instead of ending the program.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "app_falsa.h"
#include "despacho.h"
#include "pool.h"

namespace {

using json = nlohmann::json;

// Work that holds its worker until released.
struct Porta {
  std::mutex m;
  std::condition_variable cv;
  bool aberta = false;
  void esperar() {
    std::unique_lock l(m);
    cv.wait(l, [&] { return aberta; });
  }
  void abrir() {
    std::lock_guard l(m);
    aberta = true;
    cv.notify_all();
  }
};

// Fills the pool with held work until the system gives no more threads.
int encher(lib::Pool& pool, Porta& porta, std::atomic<int>& feitos) {
  int aceitos = 0;
  for (int i = 0; i < 1000; ++i) {
    if (!pool.enviar([&] {
          porta.esperar();
          ++feitos;
        }))
      return aceitos;
    ++aceitos;
  }
  return aceitos;
}

TEST(SemLinhas, OPoolRecusaOTrabalhoEOsAceitosTerminam) {
  ASSERT_NE(std::getenv("LUMERIDE_MAX_LINHAS"), nullptr) << "run through ctest";
  Porta porta;
  std::atomic<int> feitos{0};
  int aceitos = 0;
  {
    lib::Pool pool(0);
    aceitos = encher(pool, porta, feitos);
    EXPECT_GT(aceitos, 0);
    EXPECT_LT(aceitos, 1000);
    // Still refused, still no abort.
    EXPECT_FALSE(pool.enviar([] {}));
    porta.abrir();
  }  // the pool waits for its workers
  EXPECT_EQ(feitos.load(), aceitos);
}

TEST(SemLinhas, UmaTarefaSemLinhaRespondeComErro) {
  Porta porta;  // outlives the app, whose pool waits for its workers
  std::atomic<int> feitos{0};
  teste::AppFalsa app;
  encher(app.pool, porta, feitos);
  std::promise<std::pair<bool, json>> resposta;
  lib::despachar(app, "hub_pedir", json{{"caminho", "/"}}, lib::Responder([&](bool ok, const json& v) {
                   resposta.set_value({ok, v});
                 }));
  const auto [ok, valor] = resposta.get_future().get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(valor, "comando hub_pedir: o sistema nao deu uma linha de execucao para a tarefa");
  porta.abrir();
}

}  // namespace
