#pragma once
// An application for command tests: tasks run on a real pool, main-thread work
// runs at once, and exits, restarts and events are counted.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app.h"
#include "apps.h"
#include "locais.h"
#include "pool.h"

namespace teste {

class AppFalsa : public lib::App {
 public:
  void em_tarefa(std::function<void()> t) override { pool.enviar(std::move(t)); }
  void no_principal(std::function<void()> t) override { t(); }
  void emitir(std::string_view ev, const nlohmann::json& p) override {
    std::lock_guard l(trava);
    eventos.emplace_back(std::string(ev), p);
  }
  void sair(int) override { ++saidas; }
  void reiniciar() override { ++reinicios; }
  std::optional<std::string> tela_cheia() override { return erro_tela_cheia; }
  apps::Processos& processos() override { return processos_; }
  locais::Locais& locais() override { return locais_; }

  std::atomic<int> saidas{0}, reinicios{0};
  std::optional<std::string> erro_tela_cheia;
  std::mutex trava;
  std::vector<std::pair<std::string, nlohmann::json>> eventos;
  apps::Processos processos_;
  locais::Locais locais_;
  lib::Pool pool{4};
};

}  // namespace teste
