#include "app/cli/render/OutputWrite.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/cli/ExitStatus.h"
#include "app/cli/render/RunEvents.h"
#include "app/cli/terminal/Terminal.h"

namespace {
// The error number of the first write to standard output that failed; 0: none.
std::atomic<int> g_stdoutError{0};
}  // namespace

int WriteAndFlush(FILE* stream, const std::string& text) {
  errno = 0;
  const bool written = std::fputs(text.c_str(), stream) != EOF && std::fflush(stream) == 0;
  if (written)
    return 0;
  const int error = errno != 0 ? errno : EIO;
  if (stream == stdout) {
    int none = 0;
    g_stdoutError.compare_exchange_strong(none, error);
  }
  return error;
}

bool ReaderWentAway(FILE* stream, int error) {
  // A write to a pipe fails only when its reader has gone (EPIPE; on Windows the pipe's end).
  return error == EPIPE || (stream == stdout && StdoutIsPipe());
}

std::string LostStandardOutput() {
  int error = g_stdoutError.load();
  // A write that went past WriteAndFlush leaves the stream's error flag.
  errno = 0;
  if (error == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0))
    error = errno != 0 ? errno : EIO;
  if (error == 0 || ReaderWentAway(stdout, error))
    return std::string();
  return std::strerror(error);
}

int StatusWithOutputChecked(int status, IRunEvents& events) {
  const std::string lost = LostStandardOutput();
  if (lost.empty())
    return status;
  RunError error;
  error.text = "standard output could not be written: " + lost +
               (status == exitstatus::kSuccess ? " (the run itself succeeded)" : "");
  error.status = status == exitstatus::kSuccess ? exitstatus::kIoError : status;
  events.Failure(error);
  return error.status;
}
