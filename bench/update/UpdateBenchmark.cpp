// The four figures of a whole one-key update on the simulated tablet, run by hand:
//   vbl_update_benchmark [--runs N]      (default 3 runs; the median is printed last)
//   vbl_update_benchmark --trace FILE    (only the host waiting of a VarnBootLoaderCli trace)
//
// 1. host waiting: share of the update (largest image, default USB timing) in which the host,
//    not the tablet, held things up, measured from the update's trace (see TraceTiming.h);
// 2. arrival to open: from the bootloader's arrival on the virtual bus to its OPEN;
// 3. processor time of the whole console update (untraced) as a share of its wall time;
// 4. host overhead per batch of the link alone against a zero-delay tablet.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/cli/render/PlainRunText.h"
#include "app/cli/runners/OneTabletRun.h"
#include "app/frontend/FrontEndOptions.h"
#include "app/frontend/FrontEndSetup.h"
#include "bench/link/LinkRun.h"
#include "bench/update/TraceTiming.h"
#include "link/WindowTarget.h"

namespace {
using Clock = std::chrono::steady_clock;

// Model B: the product whose image is the largest.
constexpr uint16_t kVendor = 0x1A2B;
constexpr uint16_t kNormalPid = 0x3C02;
constexpr int kNormalInterface = 2;
constexpr uint16_t kBootPid = 0x3CFF;

// Notes when the bootloader interface arrives on the bus.
class ArrivalWatch : public IWindowTarget {
 public:
  explicit ArrivalWatch(Clock::time_point epoch) : m_epoch(epoch) {}
  void PostWindowMessage(uint32_t, uintptr_t, const uint8_t*, size_t) override {}
  void PostDeviceBroadcast(uint32_t eventType, uint32_t, const std::string& path) override {
    if (eventType != DBT_DEVICEARRIVAL || path.find("pid_3cff") == std::string::npos) {
      return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_arrivalMs < 0) {
      m_arrivalMs = std::chrono::duration<double, std::milli>(Clock::now() - m_epoch).count();
      m_path = path;
    }
  }
  double ArrivalMs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivalMs;
  }
  std::string Path() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
  }

 private:
  Clock::time_point m_epoch;
  std::mutex m_mutex;
  double m_arrivalMs = -1;
  std::string m_path;
};

struct UpdateFigures {
  bool ok = false;
  TraceTiming trace;
  double arrivalToOpenMs = -1;
  double wallMs = 0;
  double cpuMs = 0;
};

bool ReadTrace(const std::string& path, std::vector<TraceEvent>* events) {
  std::ifstream in(path);
  size_t bad = 0;
  return in && ParseTrace(in, events, &bad);
}

// A whole console update; traced to `tracePath` unless it is empty (as a user runs it).
UpdateFigures RunUpdate(const std::string& tracePath) {
  UpdateFigures f;
  FrontEndOptions options;
  options.configPath = std::string(VBL_SOURCE_DIR) + "/config.ini";
  options.simulate.enabled = true;
  options.simulate.identityGiven = true;
  options.simulate.normalVid = kVendor;
  options.simulate.normalPid = kNormalPid;
  options.simulate.normalMi = kNormalInterface;
  options.simulate.bootVid = kVendor;
  options.simulate.bootPid = kBootPid;
  options.traceFile = tracePath;
  options.quiet = true;
  options.noProgress = true;

  std::FILE* sink = std::tmpfile();
  if (sink == nullptr) {
    return f;
  }
  int status = -1;
  {
    FrontEndSetup setup(options);
    std::string error;
    if (!setup.Init(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::fclose(sink);
      return f;
    }
    const Clock::time_point epoch = Clock::now();  // the trace's time 0, to a fraction of a ms
    ArrivalWatch watch(epoch);
    void* registration = setup.Backend().RegisterNotifications(&watch);
    PlainRunText text(true, false, sink, sink);
    const std::clock_t cpu0 = std::clock();
    const Clock::time_point wall0 = Clock::now();
    status = RunOneTablet(setup, options, RunInputs(), text);
    f.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
    f.cpuMs = 1000.0 * double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    setup.Backend().UnregisterNotifications(registration);

    std::vector<TraceEvent> events;
    if (status == 0 && !tracePath.empty() && ReadTrace(tracePath, &events)) {
      f.trace = MeasureTrace(events);
      const double arrival = watch.ArrivalMs();
      for (const TraceEvent& e : events) {
        if (arrival >= 0 && e.kind == TraceEventKind::kOpen && e.path == watch.Path() &&
            double(e.ms) + 1 >= arrival) {
          f.arrivalToOpenMs = std::max(0.0, double(e.ms) - arrival);
          break;
        }
      }
    }
  }
  std::fclose(sink);
  if (!tracePath.empty()) {
    std::remove(tracePath.c_str());
  }
  f.ok = status == 0 && (tracePath.empty() || (f.trace.ok && f.arrivalToOpenMs >= 0));
  if (status != 0) {
    std::fprintf(stderr, "the update ended with status %d\n", status);
  }
  return f;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void PrintWaiting(const TraceTiming& t) {
  std::printf(
      "host waiting %llu ms of %llu ms = %.2f %% (open to first report %llu ms, %zu reply "
      "gaps %llu ms)\n",
      static_cast<unsigned long long>(t.WaitingMs()), static_cast<unsigned long long>(t.totalMs),
      100 * t.WaitingShare(), static_cast<unsigned long long>(t.openToFirstOutMs), t.replyGaps,
      static_cast<unsigned long long>(t.replyToNextOutMs));
}
}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--trace" && i + 1 < argc) {
      std::vector<TraceEvent> events;
      if (!ReadTrace(argv[++i], &events)) {
        std::fprintf(stderr, "cannot read the trace %s\n", argv[i]);
        return 1;
      }
      const TraceTiming t = MeasureTrace(events);
      if (!t.ok) {
        std::fprintf(stderr, "the trace holds no bootloader exchange\n");
        return 1;
      }
      PrintWaiting(t);
      return 0;
    } else {
      std::fprintf(stderr, "usage: vbl_update_benchmark [--runs N] | --trace FILE\n");
      return 64;
    }
  }

  const std::string tracePath = "vbl_update_benchmark.trace";
  std::vector<double> waiting, arrival, cpu, perBatch;
  bool ok = true;
  for (int run = 1; run <= runs; ++run) {
    const UpdateFigures f = RunUpdate(tracePath);
    // The processor time is that of an update as the console program runs it: untraced, since
    // writing the trace costs processor time of its own.
    const UpdateFigures plain = RunUpdate(std::string());
    if (!f.ok || !plain.ok) {
      std::printf("run %d: the update did not complete\n", run);
      ok = false;
      continue;
    }
    std::printf("run %d: ", run);
    PrintWaiting(f.trace);
    std::printf(
        "run %d: bootloader opened %.1f ms after its arrival; processor %.0f ms of %.0f ms "
        "wall = %.2f %%\n",
        run, f.arrivalToOpenMs, plain.cpuMs, plain.wallMs, 100 * plain.cpuMs / plain.wallMs);
    waiting.push_back(100 * f.trace.WaitingShare());
    arrival.push_back(f.arrivalToOpenMs);
    cpu.push_back(100 * plain.cpuMs / plain.wallMs);

    const std::string image = std::string(VBL_SOURCE_DIR) + "/imagelib/images/image110.hex";
    const LinkRunResult link = RunLinkProgramming(ReadHexFile(image.c_str()), SimTiming::Zero());
    if (!link.ok) {
      std::printf("run %d: the zero-delay link run did not complete\n", run);
      ok = false;
      continue;
    }
    std::printf("run %d: zero-delay link %zu batches in %.1f ms = %.3f ms per batch\n", run,
                link.batches, link.measuredUs / 1000, link.OverheadPerBatchUs() / 1000);
    perBatch.push_back(link.OverheadPerBatchUs() / 1000);
  }
  if (!ok) {
    return 1;
  }
  std::printf("\nmedian of %d runs:\n", runs);
  std::printf("  host waiting share of a one-key update:    %6.2f %%    (goal <= 2 %%)\n",
              Median(waiting));
  std::printf(
      "  bootloader opened after its arrival:       %6.1f ms   (goal <= 20 ms; "
      "longest %.1f ms)\n",
      Median(arrival), *std::max_element(arrival.begin(), arrival.end()));
  std::printf("  processor time of the console update:      %6.2f %%    (goal <= 3 %%)\n",
              Median(cpu));
  std::printf("  zero-delay link host overhead per batch:   %6.3f ms   (goal < 0.2 ms)\n",
              Median(perBatch));
  return 0;
}
