#pragma once
// What udevd has done with the hidraw nodes: whether it runs here at all, and how long ago it
// set a node up (ran its rules on it: owner, group, mode, the seat user's access list). The
// kernel creates a node before udevd has set it up, so a node seen at once may still be
// closed to a user whom the rules will let in a moment later.
#include <cstdint>

struct udev_device;

class IUdevProgress {
 public:
  virtual ~IUdevProgress() = default;
  // False where no udevd runs (a container, a bare guest): nothing will ever set a node up or
  // change its access, so the node as the kernel made it is all there will be.
  virtual bool UdevdRuns() const = 0;
  // Microseconds since udevd set `device` up; negative while it has not.
  virtual int64_t SinceSetUp(udev_device* device) const = 0;
};

// The system's udevd: its control socket and database, read through libudev.
class SystemUdevProgress final : public IUdevProgress {
 public:
  bool UdevdRuns() const override;
  int64_t SinceSetUp(udev_device* device) const override;
};
