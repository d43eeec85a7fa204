// A device's strings (serial numbers, product names) reach the terminal only as text: control
// characters they carry cannot move the cursor, clear the screen or retitle the window, however
// the console program prints them.
#include <gtest/gtest.h>

#include <string>

#include "app/cli/render/BarScreen.h"
#include "app/cli/render/LabelledText.h"
#include "app/cli/render/PlainRunText.h"
#include "tests/app/CapturedStream.h"

namespace {
// A serial number with an escape sequence, a bell, a carriage return, a backspace, a DEL and
// the C1 control CSI (U+009B), beside a Chinese text that must stay whole.
const std::string kHostile =
    "SN\x1b]0;owned\x07\r\b\x7f\xc2\x9b"
    "2J"
    "\xe8\xae\xbe\xe5\xa4\x87";

void ExpectNoControl(const std::string& printed) {
  for (size_t i = 0; i < printed.size(); ++i) {
    const auto byte = static_cast<unsigned char>(printed[i]);
    EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7f) << "byte " << i << ": " << printed;
    if (byte == 0xc2 && i + 1 < printed.size()) {
      const auto next = static_cast<unsigned char>(printed[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "C1 at " << i << ": " << printed;
    }
  }
  EXPECT_NE(printed.find("\xe8\xae\xbe\xe5\xa4\x87"), std::string::npos) << printed;
}

TEST(DeviceText, TextEventsPrintNoControlCharacters) {
  Capture out;
  Capture err;
  LabelledText events(false, false, out.File(), err.File(), nullptr);
  events.Note("sim-0", "tablet found, serial " + kHostile);
  events.Status("sim-0", kHostile);
  PresentTablet tablet;
  tablet.location = "sim-0";
  tablet.serial = kHostile;
  events.Tablet(tablet);
  ExpectNoControl(out.Text());
  ExpectNoControl(err.Text());
}

TEST(DeviceText, TheOneTabletRunPrintsNoControlCharacters) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    Capture out;
    Capture err;
    Capture bar;
    BarScreen bars(bar.File(), true, [] { return TerminalSize(); });
    PlainRunText text(false, true, out.File(), err.File(), terminal ? &bars : nullptr);
    text.Note("", "tablet found, serial " + kHostile);
    ExpectNoControl(err.Text());
  }
}
}  // namespace
