#pragma once
// The console program as a child process whose standard output the test reads line by line,
// closes early or leaves alone, and which the test may send a signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/TestStateHome.h"

class CliProcess {
 public:
  // Starts the program with `args`; its standard error goes to `errPath`.
  CliProcess(const std::vector<std::string>& args, const std::string& errPath)
      : m_errPath(errPath) {
    int fds[2];
    if (::pipe(fds) != 0)
      return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, STDERR_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      // The test's own handling of these signals is not the program's.
      ::signal(SIGPIPE, SIG_DFL);
      ::signal(SIGINT, SIG_DFL);
      std::vector<char*> argv;
      std::string path = VBL_CLI_PATH;
      argv.push_back(path.data());
      std::vector<std::string> copies(args);
      for (std::string& arg : copies)
        argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    m_out = fds[0];
  }
  ~CliProcess() {
    CloseOutput();
    if (m_pid > 0 && !m_waited) {
      ::kill(m_pid, SIGKILL);
      int ignored = 0;
      ::waitpid(m_pid, &ignored, 0);
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // The next line of standard output without its line end; false at its end or after two
  // minutes without one.
  bool ReadLine(std::string* line) {
    for (;;) {
      const size_t end = m_buffer.find('\n');
      if (end != std::string::npos) {
        *line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return true;
      }
      if (m_out < 0)
        return false;
      pollfd ready{m_out, POLLIN, 0};
      if (::poll(&ready, 1, 120000) <= 0)
        return false;
      char chunk[512];
      const ssize_t got = ::read(m_out, chunk, sizeof chunk);
      if (got <= 0)
        return false;
      m_buffer.append(chunk, static_cast<size_t>(got));
    }
  }
  // Reads lines until one starts with `prefix`; false when output ends first.
  bool ReadUntil(const std::string& prefix, std::string* line) {
    while (ReadLine(line)) {
      if (line->compare(0, prefix.size(), prefix) == 0)
        return true;
    }
    return false;
  }
  // The rest of standard output.
  std::string ReadRest() {
    std::string rest;
    std::string line;
    while (ReadLine(&line))
      rest += line + "\n";
    return rest;
  }
  void CloseOutput() {
    if (m_out >= 0)
      ::close(m_out);
    m_out = -1;
  }
  void Signal(int number) { ::kill(m_pid, number); }
  pid_t Pid() const { return m_pid; }
  // The wait status (see waitpid); killed after three minutes.
  int Wait() {
    for (int i = 0; i < 1800; ++i) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_waited = true;
        return status;
      }
      ::usleep(100000);
    }
    return -1;
  }
  std::string Err() const {
    std::ifstream in(m_errPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  bool m_waited = false;
  std::string m_buffer;
  std::string m_errPath;
};
