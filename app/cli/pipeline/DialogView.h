#pragma once
// What the console program's notes read of a tablet's dialog, by name: the product rows and
// the row taken, the device the port keeps (its path, location, release and serial number),
// where the port is pinned, and what went wrong with the devices. Read on the window's thread.
#include <string>
#include <vector>

#include "app/config/ProductEntry.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "link/HidPort.h"

class DialogView {
 public:
  DialogView(const CVarnBootLoaderDlg& dialog) : m_dialog(dialog) {}  // NOLINT(runtime/explicit)

  const std::vector<ProductEntry>& Rows() const { return m_dialog.m_products; }
  // The row the update took, 0-based, as the dialog holds it (-1: none yet).
  int RowIndex() const { return m_dialog.m_productIndex; }
  // That row, or null when none is taken.
  const ProductEntry* RowTaken() const {
    const int row = RowIndex();
    return row >= 0 && static_cast<size_t>(row) < Rows().size() ? &Rows()[static_cast<size_t>(row)]
                                                                : nullptr;
  }
  bool IsStrict() const { return m_dialog.IsStrict(); }
  const std::vector<int>& SharedBootloaderRows() const { return m_dialog.SharedBootloaderRows(); }

  // The location the port is pinned to (empty: anywhere).
  const std::string& PinnedLocation() const { return Port().Location(); }
  // The device the port keeps, or kept last.
  std::string KeptPath() const { return Port().OpenDevicePath(); }
  std::string KeptLocation() const { return Port().OpenDeviceLocation(); }
  uint16_t KeptRelease() const { return Port().ReleaseNumber(); }
  std::string KeptSerial() const { return Port().SerialNumber(); }
  CHidPort::Trouble Trouble() const { return Port().DeviceTrouble(); }

 private:
  const CHidPort& Port() const { return m_dialog.m_link.m_hidPort; }
  const CVarnBootLoaderDlg& m_dialog;
};
