#pragma once
// Runs the console program as a separate process and collects its standard output.
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CliRun {
  int status = -1;
  std::string out;
};

// Runs the program with `args` (shell words) and a hard limit well above any outcome's time.
inline CliRun RunCli(const std::string& args) {
  const std::string command =
      std::string("timeout -k 5 180 ") + VBL_CLI_PATH + " " + args + " 2>/dev/null";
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
