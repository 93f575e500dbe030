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

// Sends `n` pieces of work that each hold their worker until released.
int enviar_presos(lib::Pool& pool, Porta& porta, std::atomic<int>& feitos, int n) {
  int aceitos = 0;
  for (int i = 0; i < n; ++i)
    aceitos += pool.enviar([&] {
      porta.esperar();
      ++feitos;
    });
  return aceitos;
}

TEST(SemLinhas, OPoolEnfileiraQuandoOSistemaNaoDaLinhasERecusaSemNenhuma) {
  ASSERT_NE(std::getenv("LUMERIDE_MAX_LINHAS"), nullptr) << "run through ctest";
  Porta porta;
  std::atomic<int> feitos{0};
  {
    lib::Pool pool(0, 1000);
    // More work than the system gives threads: what finds no worker waits in
    // the queue instead of being refused or ending the program.
    EXPECT_EQ(enviar_presos(pool, porta, feitos, 200), 200);
    EXPECT_GT(pool.trabalhadores(), 0u);
    EXPECT_LT(pool.trabalhadores(), 200u);
    // A pool that can start no worker at all refuses, and does not abort.
    lib::Pool vazio(0);
    EXPECT_FALSE(vazio.enviar([] {}));
    porta.abrir();
  }  // the pool waits for its workers, which run the whole queue first
  EXPECT_EQ(feitos.load(), 200);
}

TEST(SemLinhas, UmaTarefaSemLinhaRespondeComErro) {
  Porta porta;  // outlives the pools, which wait for their workers
  std::atomic<int> feitos{0};
  lib::Pool outro(0, 1000);
  enviar_presos(outro, porta, feitos, 200);  // takes every thread left
  teste::AppFalsa app;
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
