#pragma once
// The configured tablets present on a HID backend, one per USB location, in normal or
// bootloader mode, with the config.ini row each matches. Only identities and locations are
// read: nothing is sent to any tablet.
#include <cstdint>
#include <string>
#include <vector>

#include "app/config/ProductEntry.h"

class IHidBackend;

struct PresentTablet {
  std::string location;  // the USB port path; the interface path when the backend tells none
  bool hasLocation = true;
  bool bootloader = false;  // mode: normal or bootloader
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int interfaceNumber = -1;  // the row's interface number for that mode (-1: any)
  int row = 0;               // 0-based row of the product table
  uint16_t release = 0;      // the USB device's release number (bcdDevice)
  // In its bootloader: the later rows (0-based) whose bootloader identity it shows as well.
  std::vector<int> sharedRows;
  std::string serial;  // the USB device's serial number; empty when unknown
  // --list: what an update would do with it ("would update 1.00 -> 1.01", "up to date
  // (release 1.01)", ...) and its name ("update", "up-to-date", "tablet-newer", "bootloader");
  // empty elsewhere. The image's release, 0 when unknown.
  std::string plan;
  std::string planName;
  uint16_t imageRelease = 0;
};

// Normal-mode identities are tried before bootloader ones, rows in list order: a tablet in
// its bootloader whose identity several rows share is shown as the first of them. An interface
// of a bootloader identity whose reports cannot carry the frames (a mouse, a keyboard) is no
// tablet, as the port's search judges it (FrameRefusal): it is left out, and `refused`, when
// given, gets why, one line per interface.
std::vector<PresentTablet> FindPresentTablets(IHidBackend& backend,
                                              const std::vector<ProductEntry>& rows,
                                              std::vector<std::string>* refused = nullptr);
