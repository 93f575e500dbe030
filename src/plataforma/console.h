#pragma once
// A visible console that stays open: the user's terminal emulator running a
// command and then an interactive shell, so that output and prompts (a
// password, a credential) stay in view.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "resultado.h"

namespace plataforma {

// The terminal emulator's program and the arguments that come before the
// command it runs: $TERMINAL when it names a program found on PATH, else
// x-terminal-emulator, else the first of a known list. Each is given its own
// way of taking a title and a command; an unknown $TERMINAL is taken to follow
// xterm's (-T title -e program args...), as x-terminal-emulator must.
// None when no terminal emulator is found.
std::optional<std::vector<std::string>> terminal(const std::string& titulo);

// Opens a console titled `titulo` whose shell (/bin/sh) runs `script`, with
// `valores` as its positional parameters "$1", "$2", ..., then an interactive
// shell (the user's $SHELL, else /bin/sh). Working folder `pasta` when given.
// The console is not the program's: it stays open after the program ends.
// The error text when it could not be started.
lib::Resultado<> abrir_console(const std::string& titulo, const std::string& script,
                               const std::vector<std::string>& valores,
                               const std::optional<std::filesystem::path>& pasta);

}  // namespace plataforma
