/*
 * Makes one pass over the events, keeping the latest open and the previous report, so that each
 * report out can be charged with the gap before it.
 */
#include "bench/update/TraceTiming.h"

TraceTiming MeasureTrace(const std::vector<TraceEvent>& events) {
  TraceTiming t;
  if (events.empty()) {
    return t;
  }
  t.totalMs = events.back().ms - events.front().ms;
  const TraceEvent* lastOpen = nullptr;
  const TraceEvent* previousReport = nullptr;
  bool firstOut = true;
  for (const TraceEvent& e : events) {
    if (e.kind == TraceEventKind::kOpen && firstOut) {
      lastOpen = &e;
    }
    if (e.kind != TraceEventKind::kOut && e.kind != TraceEventKind::kIn) {
      continue;
    }
    if (e.kind == TraceEventKind::kOut) {
      if (firstOut && lastOpen != nullptr) {
        t.openMs = lastOpen->ms;
        t.openToFirstOutMs = e.ms - lastOpen->ms;
        t.ok = true;
      }
      firstOut = false;
      // Only a change from in to out counts: in at 10, in at 14, out at 17 adds 3 ms and one gap,
      // and a second out adds nothing.
      if (previousReport != nullptr && previousReport->kind == TraceEventKind::kIn) {
        t.replyToNextOutMs += e.ms - previousReport->ms;
        ++t.replyGaps;
      }
    }
    previousReport = &e;
  }
  return t;
}
