// Programs a whole image through the link into the simulated tablet and compares the time
// taken with the least time the simulated bus allows (one report per millisecond each way
// plus the simulated flash work). Run by hand:
//   vbl_link_benchmark [image.hex]      (default: the largest image under imagelib/images)
// Prints the figures at zero delay (host overhead per batch) and at the default USB timing.
#include <cstdio>
#include <string>

#include "bench/link/LinkRun.h"

namespace {
bool Run(const HexLineList& image, const SimTiming& timing, const char* name) {
  const LinkRunResult r = RunLinkProgramming(image, timing);
  if (!r.ok) {
    std::printf("%s: the update did not complete\n", name);
    return false;
  }
  std::printf("%-14s %zu lines, %zu batches: %.1f ms measured, %.1f ms bus-bound", name,
              image.size(), r.batches, r.measuredUs / 1000, r.boundUs / 1000);
  if (r.boundUs > 0) {
    std::printf(", ratio %.3f\n", r.measuredUs / r.boundUs);
  } else {
    std::printf(", %.1f us per batch of host overhead\n", r.OverheadPerBatchUs());
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string path =
      argc > 1 ? argv[1] : std::string(VBL_SOURCE_DIR) + "/imagelib/images/image110.hex";
  const HexLineList image = ReadHexFile(path.c_str());
  if (image.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::printf("image %s\n", path.c_str());
  bool ok = Run(image, SimTiming::Zero(), "zero delay");
  ok = Run(image, SimTiming::Default(), "default USB") && ok;
  return ok ? 0 : 1;
}
