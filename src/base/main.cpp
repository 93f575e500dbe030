/*
 * Starts the program and returns base::executar's result as the exit code.
 */
#include "inicio.h"

int main(int argc, char** argv) { return base::executar(argc, argv); }
