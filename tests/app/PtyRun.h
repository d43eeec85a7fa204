#pragma once
// Runs the console program on a pseudo-terminal of a given size, as a user at a terminal does,
// and collects everything it wrote there. Standard output may go to a pipe instead.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

struct PtyRun {
  int status = -1;       // the exit status; -1: did not exit
  std::string terminal;  // what the terminal got, its line ends as a terminal has them ("\r\n")
  std::string pipe;      // standard output, where it went to a pipe
};

// Runs `program` with `args` on a terminal of `columns` x `rows`; `stdoutToPipe`: standard
// output goes to a pipe, standard error alone to the terminal. `environment`: NAME=VALUE set
// for the program. Killed after three minutes.
inline PtyRun RunOnPty(const std::string& program, const std::vector<std::string>& args,
                       unsigned short columns, unsigned short rows, bool stdoutToPipe,
                       const std::vector<std::string>& environment = {}) {
  PtyRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    return run;
  const std::string slavePath = ::ptsname(master);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  ::ioctl(master, TIOCSWINSZ, &size);
  int out[2] = {-1, -1};
  if (stdoutToPipe && ::pipe(out) != 0)
    return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(slavePath.c_str(), O_RDWR);
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(stdoutToPipe ? out[1] : slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::close(slave);
    ::close(master);
    if (stdoutToPipe) {
      ::close(out[0]);
      ::close(out[1]);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    for (const std::string& setting : environment) {
      const size_t equals = setting.find('=');
      if (equals != std::string::npos)
        ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    std::vector<std::string> copies(args);
    std::string path = program;
    std::vector<char*> argv{path.data()};
    for (std::string& arg : copies)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  if (stdoutToPipe)
    ::close(out[1]);
  // Read both until the program has closed them (the terminal then answers EIO).
  bool terminalOpen = true;
  bool pipeOpen = stdoutToPipe;
  for (int waited = 0; (terminalOpen || pipeOpen) && waited < 180;) {
    pollfd ready[2] = {{terminalOpen ? master : -1, POLLIN, 0},
                       {pipeOpen ? out[0] : -1, POLLIN, 0}};
    const int got = ::poll(ready, 2, 1000);
    if (got == 0) {
      ++waited;
      continue;
    }
    if (got < 0 && errno != EINTR)
      break;
    char chunk[4096];
    if (terminalOpen && ready[0].revents != 0) {
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n > 0)
        run.terminal.append(chunk, static_cast<size_t>(n));
      else
        terminalOpen = false;
    }
    if (pipeOpen && ready[1].revents != 0) {
      const ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n > 0)
        run.pipe.append(chunk, static_cast<size_t>(n));
      else
        pipeOpen = false;
    }
  }
  int raw = 0;
  if (terminalOpen || pipeOpen)
    ::kill(pid, SIGKILL);
  ::waitpid(pid, &raw, 0);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  ::close(master);
  if (stdoutToPipe)
    ::close(out[0]);
  return run;
}
