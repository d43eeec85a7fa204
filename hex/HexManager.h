#pragma once
// The firmware image being programmed, as Intel HEX lines: served record by record to the
// command engine and painted as a whole into the flash model for its checksum.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "hex/HexLineList.h"

class CHexManager {
 public:
  CHexManager() = default;
  CHexManager(const CHexManager&) = delete;
  CHexManager& operator=(const CHexManager&) = delete;

  // Stores the bytes of the record under the cursor into `record` (room for `capacity` bytes)
  // and moves the cursor on. Returns the bytes stored; 0 at the end of the list, at a line that
  // does not start with ':', or at a line too long or a record too big for the buffer (the
  // cursor then stays on that line, so programming and the checksum walk both end there).
  uint16_t ReadNextRecord(uint8_t* record, size_t capacity);

  // Rewinds to the first line. False (nothing changed) when the list is empty.
  bool ResetHexFilePointer();

  // Paints every data record into the flash model and gives the programmed range and its
  // CRC-16. Returns false when the image cannot be checked on the host: a data record outside
  // the flash model (it is left out of image and range), or no data record at all (start,
  // length and CRC are then 0).
  bool VerifyFlash(uint32_t* StartAdress, uint32_t* ProgLen, uint16_t* crc);

  // Empties the list and points the cursor at its start.
  void Clear();
  // Reads `lines` in place of m_hexLines, which stays empty: lines owned elsewhere, alive and
  // unchanged while they are read. The tablets of one run then share one image, not a copy
  // each. Clear() lets them go.
  void Borrow(const HexLineList* lines);
  // The lines read: the borrowed ones, else m_hexLines.
  const HexLineList& Lines() const { return m_borrowed != nullptr ? *m_borrowed : m_hexLines; }

  // Where the checksum walk puts a data record.
  enum class Placement {
    kInModel,       // painted into the flash model, inside the range
    kOutsideModel,  // below the boot-flash boundary but outside the model: left out, and the
                    // image cannot be checked
    kBootFlash,     // at or above the boot-flash boundary: left out of image and range
  };
  struct WalkedRecord {
    uint32_t fileAddress;  // the record's address as the file's own address records give it
    uint32_t address;      // with the address mark: where the updater places it
    const uint8_t* data;
    uint8_t count;
    Placement placement;
  };
  // Reads every record from the first line on, as VerifyFlash does, and hands each data record
  // to `visit`. The cursor ends where the walk ended.
  void WalkDataRecords(const std::function<void(const WalkedRecord&)>& visit);

  // Read by the progress timer on the window's thread while the link thread advances them.
  std::atomic<int32_t> m_totalRecords{0};
  std::atomic<int32_t> m_recordsRead{0};
  HexLineList m_hexLines;
  size_t m_cursor = 0;  // index of the next line; m_hexLines.size() at the end

 private:
  const HexLineList* m_borrowed = nullptr;
  std::vector<uint8_t> m_flashImage;  // the flash model of the walk's range, while it is painted
};
