#include "app/cli/pipeline/ArrivalWait.h"

#include <algorithm>
#include <chrono>

#include "app/dialog/WindowLayer.h"
#include "link/hid/HidBackend.h"

namespace {
using std::chrono::milliseconds;
// How often a pause looks whether the loop's own arrival count has moved: its notification may
// come after ours, or a backend may tell none.
constexpr milliseconds kLookEvery(100);
}  // namespace

ArrivalWait::ArrivalWait(IDialogWindow& window, IHidBackend& backend, unsigned boundSeconds,
                         unsigned timeScale)
    : m_window(window),
      m_backend(backend),
      m_boundSeconds(boundSeconds),
      m_timeScale(std::max(1u, timeScale)) {
  m_watch = m_backend.WatchArrivals([this] { m_arrivals.Notify(); });
}

ArrivalWait::~ArrivalWait() {
  m_backend.UnwatchArrivals(m_watch);
}

unsigned ArrivalWait::BoundSeconds() const {
  return std::max(m_boundSeconds, kLoopSeconds);
}

unsigned ArrivalWait::Pause(unsigned ms, const std::function<bool()>& arrived) {
  // Each pause is stretched alike, so the loop's attempts spread evenly over the bound.
  const uint64_t stretch = m_stretched ? BoundSeconds() : kLoopSeconds;
  const uint64_t length = uint64_t{ms} * stretch / kLoopSeconds / m_timeScale;  // real ms
  const auto end = std::chrono::steady_clock::now() + milliseconds(length);
  const uint64_t seen = m_arrivals.Count();
  while (!arrived() && m_arrivals.Count() == seen) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end)
      return 0;
    const auto slice = std::chrono::duration_cast<milliseconds>(end - now);
    m_window.WaitForArrival(
        static_cast<unsigned>(std::max<int64_t>(1, std::min(slice, kLookEvery).count())),
        m_arrivals, seen);
  }
  // A device arrived: the rest of the pause, in the loop's time.
  const auto left = std::chrono::duration_cast<milliseconds>(
                        end - std::min(end, std::chrono::steady_clock::now()))
                        .count();
  const uint64_t rest = static_cast<uint64_t>(left) * m_timeScale * kLoopSeconds / stretch;
  return static_cast<unsigned>(std::min<uint64_t>(rest, ms > 0 ? ms - 1 : 0));
}
