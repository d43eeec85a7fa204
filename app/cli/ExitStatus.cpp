#include "app/cli/ExitStatus.h"

#include "app/dialog/StatusTexts.h"

namespace exitstatus {
namespace {
struct Entry {
  const char* text;
  int status;
};
constexpr Entry kEntries[] = {
    {text::kBurnSuccess, kSuccess},
    {text::kNotSupported, kNoDevice},
    {text::kNoImage, kNoImage},
    {text::kNoResponseReadBootInfo, kReadBootInfoGiveUp},
    {text::kNoResponseEraseFlash, kEraseFlashGiveUp},
    {text::kNoResponseProgramFlash, kProgramFlashGiveUp},
    {text::kNoResponseReadCrc, kReadCrcGiveUp},
    {text::kVerificationFailed, kVerificationFailed},
    {text::kDeviceLost, kDeviceLost},
    {text::kNoRecords, kNoRecords},
};
}  // namespace

int ForStatusText(const std::string& text) {
  for (const Entry& entry : kEntries) {
    if (text == entry.text)
      return entry.status;
  }
  return kNone;
}

std::string Table() {
  return "Exit status:\n"
         "   0  Burn success.\n"
         "   2  config.ini missing\n"
         "   3  config.ini ill-formed (ListNum absent, 0, negative or too large)\n"
         "   4  no configured tablet found\n"
         "   5  no firmware image for the tablet (nothing erased)\n"
         "   6  READ_BOOT_INFO given up\n"
         "   7  ERASE_FLASH given up\n"
         "   8  PROGRAM_FLASH given up\n"
         "   9  READ_CRC given up\n"
         "  10  verification failed (checksum mismatch)\n"
         "  11  tablet lost during the update\n"
         "  12  firmware image holds no record\n"
         "  13  no outcome in time\n"
         "  14  interrupted while erasing or programming (the tablet waits in its\n"
         "      bootloader: run again to finish the update)\n"
         "  15  some tablets failed (--all; each tablet's status in the summary)\n"
         "  16  READ_BOOT_INFO reply not accepted (--strict; nothing erased)\n"
         "  64  unusable command line\n"
         "  69  built without a HID backend (only --simulate works)\n"
         "  70  trace file cannot be written\n";
}
}  // namespace exitstatus
