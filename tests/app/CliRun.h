#pragma once
// Runs the console program as a separate process and collects its standard output.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/app/TestStateHome.h"

struct CliRun {
  int status = -1;
  std::string out;
};

// Runs `program` with `args` (shell words) after `setup` (shell words, may be empty), under a
// hard limit well above any outcome's time. `out` gets its standard output, and its standard
// error too when `withErrors`.
inline CliRun RunShell(const std::string& setup, const std::string& program,
                       const std::string& args, bool withErrors) {
  const std::string command =
      setup + " timeout -k 5 180 " + program + " " + args + (withErrors ? " 2>&1" : " 2>/dev/null");
  CliRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    run.out += buffer;
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// The console program with `args`; its standard output.
inline CliRun RunCli(const std::string& args) {
  return RunShell("", VBL_CLI_PATH, args, false);
}
