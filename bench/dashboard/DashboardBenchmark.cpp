// The station (--watch) updating a full bus of simulated tablets (127, at the default USB
// timing), with its dashboard followed by 50 live clients of /events plus one that never reads,
// against the same station without the dashboard. Each run is a process of its own: its time is
// from its start to the last tablet's summary line, its peak memory its own.
//
//   vbl_dashboard_benchmark [--runs N] [--tablets N] [--clients N] [--cli PATH]
//
// Target: the run with the dashboard within 1.05 of the time without it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
struct Run {
  int status = -1;
  double seconds = 0;
  long peakKb = 0;
  uint64_t bytesRead = 0;  // by the live clients, in all
};

// A free port of the loopback, for the station to take next.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Connects to the station's /events (retrying while it starts) and asks for the stream.
int OpenStream(int port, int receiveBuffer) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      static const char kRequest[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      if (::write(fd, kRequest, sizeof kRequest - 1) == sizeof kRequest - 1)
        return fd;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

Run RunStation(const char* cli, unsigned tablets, bool dashboard, unsigned clients) {
  const std::string count = std::to_string(tablets);
  const std::string history =
      "/tmp/vbl_dashboard_benchmark." + std::to_string(::getpid()) + ".jsonl";
  const std::string port = std::to_string(FreePort());
  // --quiet: only the summary lines on standard output; the tablets' progress events still
  // reach the dashboard.
  std::vector<const char*> argv = {cli,       "--simulate", "--sim-count",    count.c_str(),
                                   "--watch", "--quiet",    "--history-file", history.c_str()};
  if (dashboard) {
    argv.push_back("--dashboard");
    argv.push_back(port.c_str());
  }
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0)
    return Run();
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(out[0]);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
    std::_Exit(127);
  }
  ::close(out[1]);

  std::atomic<uint64_t> bytes{0};
  std::vector<std::thread> readers;
  int stuck = -1;
  if (dashboard) {
    for (unsigned i = 0; i < clients; ++i) {
      readers.emplace_back([&bytes, &port] {
        const int fd = OpenStream(std::atoi(port.c_str()), 0);
        char buffer[16384];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
          bytes += static_cast<uint64_t>(got);
        if (fd >= 0)
          ::close(fd);
      });
    }
    stuck = OpenStream(std::atoi(port.c_str()), 4096);  // asks, and never reads
  }

  // The time runs until the last tablet's summary line.
  unsigned summaries = 0;
  std::string pending;
  char buffer[4096];
  while (summaries < tablets) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0)
      break;
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      summaries += pending.compare(0, 8, "summary ") == 0 ? 1 : 0;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(child, SIGINT);
  while (::read(out[0], buffer, sizeof buffer) > 0) {
  }
  ::close(out[0]);
  int raw = 0;
  rusage usage{};
  ::wait4(child, &raw, 0, &usage);
  for (std::thread& reader : readers)
    reader.join();
  if (stuck >= 0)
    ::close(stuck);
  std::remove(history.c_str());
  run.status = summaries == tablets && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.peakKb = usage.ru_maxrss;
  run.bytesRead = bytes;
  return run;
}

Run Median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  Run median = runs[runs.size() / 2];
  for (const Run& r : runs) {
    median.peakKb = std::max(median.peakKb, r.peakKb);
    if (r.status != 0)
      median.status = r.status;
  }
  return median;
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--runs N] [--tablets N] [--clients N] [--cli PATH]\n", program);
  return 64;
}
}  // namespace

int main(int argc, char** argv) {
  unsigned runs = 3;
  unsigned tablets = 127;
  unsigned clients = 50;
  const char* cli = VBL_CLI_PATH;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--tablets") == 0 && i + 1 < argc)
      tablets = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--clients") == 0 && i + 1 < argc)
      clients = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--cli") == 0 && i + 1 < argc)
      cli = argv[++i];
    else
      return Usage(argv[0]);
  }
  if (runs < 1 || tablets < 1 || tablets > 127)
    return Usage(argv[0]);
  std::printf("%s: %u tablets, %u live clients and one that never reads\n", cli, tablets, clients);

  // The two kinds of run take turns, so that a machine busy for a while weighs on both.
  std::vector<Run> plain;
  std::vector<Run> served;
  for (unsigned i = 0; i < runs; ++i) {
    plain.push_back(RunStation(cli, tablets, false, 0));
    std::printf("  run %u without the dashboard: %.2f s, peak %.1f MB, status %d\n", i + 1,
                plain.back().seconds, plain.back().peakKb / 1024.0, plain.back().status);
    std::fflush(stdout);
    served.push_back(RunStation(cli, tablets, true, clients));
    std::printf(
        "  run %u with the dashboard:    %.2f s, peak %.1f MB, status %d, %.1f MB sent "
        "to the clients\n",
        i + 1, served.back().seconds, served.back().peakKb / 1024.0, served.back().status,
        served.back().bytesRead / 1048576.0);
    std::fflush(stdout);
  }
  const Run without = Median(plain);
  const Run with = Median(served);
  const double ratio = with.seconds / without.seconds;
  const bool ok = without.status == 0 && with.status == 0 && ratio <= 1.05;
  std::printf(
      "\nmedian without %.2f s (peak %.1f MB), with %.2f s (peak %.1f MB): ratio %.3f "
      "(target 1.05) %s\n",
      without.seconds, without.peakKb / 1024.0, with.seconds, with.peakKb / 1024.0, ratio,
      ok ? "within" : (with.status != 0 || without.status != 0 ? "A RUN FAILED" : "OVER"));
  return ok ? 0 : 1;
}
