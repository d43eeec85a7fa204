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
  std::string serial;        // the USB device's serial number; empty when unknown
};

// Normal-mode identities are tried before bootloader ones, rows in list order: a tablet in
// its bootloader whose identity several rows share is taken as the first of them, as the
// window's search does.
std::vector<PresentTablet> FindPresentTablets(IHidBackend& backend,
                                              const std::vector<ProductEntry>& rows);
