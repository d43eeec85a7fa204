#pragma once
// The console program's pause between the connection loop's attempts. The loop tries about
// 4 s for the bootloader; on a PC a tablet's first restart into its bootloader can take
// longer, while the system installs a driver for the new hardware identity. Once a tablet has
// been asked to restart, the console program spreads the loop's attempts over a longer bound,
// each pause ending as soon as a device arrives; before that (no tablet in normal mode, or one
// already in its bootloader) the pauses are the loop's own.
#include <cstdint>
#include <functional>

#include "app/dialog/DeviceArrivals.h"

class IDialogWindow;
class IHidBackend;

class ArrivalWait {
 public:
  // The connection loop's own attempts take this long in all (20, 200 ms apart); a bound
  // below it leaves the loop as it is.
  static constexpr unsigned kLoopSeconds = 4;

  // `boundSeconds`: how long the bootloader is awaited after the restart request;
  // `timeScale`: the simulation's speed-up (1 on real tablets). Watches the backend's arrivals
  // for its lifetime.
  ArrivalWait(IDialogWindow& window, IHidBackend& backend, unsigned boundSeconds,
              unsigned timeScale);
  ~ArrivalWait();
  ArrivalWait(const ArrivalWait&) = delete;
  ArrivalWait& operator=(const ArrivalWait&) = delete;

  // A tablet has been asked to restart into its bootloader: the pauses stretch from now on.
  void RestartAsked() { m_stretched = true; }
  // The pause for CVarnBootLoaderDlg::SetPause: up to `ms` of the loop's time (longer once
  // stretched), ending when `arrived()` holds or a device arrives; returns the part of `ms`
  // not waited (0: all of it).
  unsigned Pause(unsigned ms, const std::function<bool()>& arrived);
  // The bound the pauses add up to, in seconds, once stretched.
  unsigned BoundSeconds() const;

 private:
  IDialogWindow& m_window;
  IHidBackend& m_backend;
  const unsigned m_boundSeconds;
  const unsigned m_timeScale;
  DeviceArrivals m_arrivals;
  void* m_watch = nullptr;
  bool m_stretched = false;
};
