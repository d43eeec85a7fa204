// The whole-file check of an Intel HEX image: a good file passes and becomes records for
// CHexManager; each kind of fault is refused with its line and reason.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ObjcopyFirmware.h"
#include "hex/HexFileCheck.h"
#include "hex/HexManager.h"
#include "tests/hex/HexLines.h"

namespace {
// Ends in a single line feed, the form the tests expect the check to hand records on in, so it
// also serves as the expected last record.
const std::string kEof = ":00000001FF\n";
// Sets the upper address half to 0x1D00, so the data records after it count from 0x1D000000, which
// the check treats as placed at 0x9D000000. The line reads :020000041D00DD.
const std::string kLinear = LinearLine(0x1D00);
// The data cover offsets 0x00 to 0x03 and 0x10 to 0x11, with a gap between. It must stay below
// kEof, because strings at namespace scope are initialised from top to bottom. Tests that insert
// records cut the end off by kEof's length, so kEof has to remain the last part.
const std::string kGood =
    LinearLine(0x1D00) + HexLine(0x0000, 0, {1, 2, 3, 4}) + HexLine(0x0010, 0, {5, 6}) + kEof;

// Puts a carriage return before every line feed without looking at what precedes it, so the text
// passed in must have plain line feeds; a line already ending in CR LF would get two carriage
// returns.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// Gives consecutive values, so each byte tells its own position: Bytes(16, 0x50) is 50 to 5F. The
// cast makes values wrap after FF.
std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

TEST(HexFileCheckTest, AGoodFileGivesTheRecordsCHexManagerPrograms) {
  // The same four records with line feeds, with CR LF, without the last line feed, and with empty
  // lines after the end-of-file record. Empty lines are accepted only there; the case
  // EmptyLineInside has one refused between records.
  for (const std::string& text :
       {kGood, Crlf(kGood), kGood.substr(0, kGood.size() - 1), kGood + "\n\r\n"}) {
    HexLineList lines;
    HexFileProblem problem;
    ASSERT_TRUE(CheckHexFile(text, &lines, &problem)) << problem.line << ": " << problem.reason;
    // Stops the test on a wrong count, since the next lines index into the list.
    ASSERT_EQ(lines.size(), 4u);
    // Compared with a line ending in one line feed for all four texts, so the check has to drop
    // carriage returns and supply a missing last line feed.
    EXPECT_EQ(lines[1], HexLine(0x0000, 0, {1, 2, 3, 4}));
    EXPECT_EQ(lines.back(), kEof);

    CHexManager hex;
    // The records go straight into the manager's list, which VerifyFlash then walks; this shows
    // that the check's output is in the form the manager reads.
    hex.m_hexLines = lines;
    uint32_t start = 0;
    uint32_t length = 0;
    uint16_t crc = 0;
    EXPECT_TRUE(hex.VerifyFlash(&start, &length, &crc));
    EXPECT_EQ(start, 0x9D000000u);
    // The last data byte lies at offset 0x11, so the data end after 0x12 bytes; the expected
    // length is the next multiple of four, 0x14.
    EXPECT_EQ(length, 0x14u);
  }
}

TEST(HexFileCheckTest, RecordsAboveTheBootFlashBoundaryAreAllowed) {
  // Takes the end-of-file record off, adds boot flash data at 0x1FC00000 and closes the file
  // again, because a record after the end-of-file record would be refused.
  const std::string text = kGood.substr(0, kGood.size() - kEof.size()) + LinearLine(0x1FC0) +
                           HexLine(0x0000, 0, {9, 9}) + kEof;
  HexLineList lines;
  // Passing null for the problem is allowed when the caller doesn't want the reason.
  EXPECT_TRUE(CheckHexFile(text, &lines, nullptr));
}

// The boot flash is 12 KB from 1FC00000, its configuration words in its last 16 bytes, addressed
// physically or as placed; the library's images put data at both ends.
TEST(HexFileCheckTest, DataAnywhereInTheBootFlashIsAllowed) {
  const std::string program = kGood.substr(0, kGood.size() - kEof.size());
  // The first record starts on the first boot flash byte. The second fills offsets 0x2FF0 to
  // 0x2FFF and so ends exactly on the last one; the third is that last byte alone, addressed as
  // placed. One byte further is refused, see DataBehindTheBootFlash.
  for (const std::string& boot : {
           LinearLine(0x1FC0) + HexLine(0x0000, 0, Bytes(16, 0)),
           LinearLine(0x1FC0) + HexLine(0x2FF0, 0, Bytes(16, 0)),
           LinearLine(0x9FC0) + HexLine(0x2FFF, 0, {1}),
       }) {
    HexLineList lines;
    HexFileProblem problem;
    EXPECT_TRUE(CheckHexFile(program + boot + kEof, &lines, &problem))
        << boot << problem.line << ": " << problem.reason;
  }
}

// The same bytes written twice are harmless: the file is accepted, every record handed on.
TEST(HexFileCheckTest, TheSameBytesTwiceAreAccepted) {
  // Puts the values 1 to 8 at offsets 0 to 7, so the right value for an offset is the offset plus
  // one. The overlapping records below keep to this: 5 at offset 4, 7 at offset 6, 3 at offset 2.
  const std::string a = HexLine(0, 0, {1, 2, 3, 4, 5, 6, 7, 8});
  for (const std::string& text : {
           kLinear + a + a + kEof,                                           // a line twice
           kLinear + a + HexLine(4, 0, {5, 6, 7, 8, 9}) + kEof,              // partly
           kLinear + HexLine(6, 0, {7, 8, 9}) + a + kEof,                    // lower one later
           kLinear + a + LinearLine(0x9D00) + HexLine(2, 0, {3, 4}) + kEof,  // placed alike
       }) {
    HexLineList lines;
    HexFileProblem problem;
    EXPECT_TRUE(CheckHexFile(text, &lines, &problem))
        << text << problem.line << ": " << problem.reason;
  }
}

// The range VerifyFlash gives for the records the check handed on.
void ExpectRange(const HexLineList& lines, uint32_t start, uint32_t length) {
  // A new manager for each call, so that no records or state carry over from an earlier range.
  CHexManager hex;
  hex.m_hexLines = lines;
  uint32_t gotStart = 0;
  uint32_t gotLength = 0;
  uint16_t crc = 0;
  // Doesn't stop on failure; the zeros set above then show up as wrong values in the two
  // comparisons that follow.
  EXPECT_TRUE(hex.VerifyFlash(&gotStart, &gotLength, &crc));
  EXPECT_EQ(gotStart, start);
  EXPECT_EQ(gotLength, length);
}

// Type 05 carries a 32-bit address, high byte first, here 0x9D001008. The full line is
// :040000059D00100842.
const std::string kStartLinear = HexLine(0, 5, {0x9D, 0x00, 0x10, 0x08});
// Type 03 carries a segment and an offset of two bytes each, here 1234 and 0010.
const std::string kStartSegment = HexLine(0, 3, {0x12, 0x34, 0x00, 0x10});

TEST(HexFileCheckTest, TheFileObjcopyWroteFromAnElfIsAccepted) {
  // An ELF linked at 0x9D001000 with its entry point there: objcopy writes a type 05 record
  // with the entry point before the end-of-file record.
  const std::string text = kObjcopyFirmwareHex;
  // Makes sure the sample really holds the start-address record, without which the test would
  // prove nothing about leaving it out. The sample has CR LF line ends, so the constant's own line
  // feed is cut off before the search.
  ASSERT_NE(text.find("\r\n" + kStartLinear.substr(0, kStartLinear.size() - 1) + "\r\n"),
            std::string::npos)
      << text;
  HexLineList lines;
  HexFileProblem problem;
  ASSERT_TRUE(CheckHexFile(text, &lines, &problem)) << problem.line << ": " << problem.reason;
  // Every record but the start address is handed on, in order.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.front(), LinearLine(0x9D00));
  EXPECT_EQ(lines.back(), kEof);
  // The type is at index 7: the colon takes index 0, the byte count 1 and 2, the offset 3 to 6.
  for (const std::string& line : lines)
    EXPECT_NE(line.substr(7, 2), "05") << line;
  ExpectRange(lines, 0x9D001000u, 0x40u);
}

// Start-address records where no data follows before the next extended-address record.
TEST(HexFileCheckTest, AStartAddressRecordThatMovesNoDataIsLeftOut) {
  // The same layout as in kGood, so the range stays 0x9D000000 with length 0x14 wherever the
  // start-address records stand. The last text has other bytes at offset 0 but still ends at 0x12.
  const std::string data = HexLine(0x0000, 0, {1, 2, 3, 4}) + HexLine(0x0010, 0, {5, 6});
  for (const std::string& text : {
           kStartLinear + kLinear + data + kEof,                  // first in the file
           kStartSegment + kLinear + data + kEof,                 // type 03 first
           kLinear + data + kStartLinear + kEof,                  // before the end of file
           kLinear + data + kStartSegment + kStartLinear + kEof,  // both
           kLinear + HexLine(0, 0, {7}) + kStartLinear + kLinear + HexLine(0x0010, 0, {5, 6}) +
               kEof,  // between data, with an extended-address record after it
       }) {
    HexLineList lines;
    HexFileProblem problem;
    ASSERT_TRUE(CheckHexFile(text, &lines, &problem))
        << text << problem.line << ": " << problem.reason;
    for (const std::string& line : lines) {
      EXPECT_NE(line.substr(7, 2), "05") << line;
      EXPECT_NE(line.substr(7, 2), "03") << line;
    }
    ExpectRange(lines, 0x9D000000u, 0x14u);
  }
}

// One faulty file and the refusal expected for it. A new fault needs only another entry in the
// list at the end.
struct BadCase {
  // Shown by PrintTo; the instantiation passes no name generator, so the test names themselves
  // carry only an index.
  const char* name;
  std::string text;
  size_t line;
  // Matched as a part of the reason, so the wording around it may change. Character positions
  // count from 1 and include the colon: in ":02000000G" the G is character 10.
  const char* reasonPart;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in BadCase's namespace;
// otherwise failures would show the struct's raw bytes.
void PrintTo(const BadCase& c, std::ostream* out) {
  *out << c.name;
}

class HexFileCheckBadTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(HexFileCheckBadTest, IsRefusedWithItsLineAndReason) {
  const BadCase& c = GetParam();
  // Starts with an entry so that the test can tell whether a refusal empties the list; a caller
  // must not be left with old or partly read records.
  HexLineList lines = {"left over\n"};
  HexFileProblem problem;
  EXPECT_FALSE(CheckHexFile(c.text, &lines, &problem));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(problem.line, c.line);
  EXPECT_NE(problem.reason.find(c.reasonPart), std::string::npos) << problem.reason;
}

// Works on its own copy, and at() throws if the position is outside the data instead of writing
// there.
std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

// Expects a line from HexLine, whose last three characters are two checksum digits and the line
// feed, and a two-digit replacement. For the bytes 1 and 2 at offset 0 it turns FB into 00.
std::string WithChecksum(std::string line, const char* checksum) {
  line.replace(line.size() - 3, 2, checksum);
  return line;
}

// A record leaving the flash is reported by its start: three bytes from 1D4FFFFE reach 1D500000,
// yet 1D4FFFFE is named. A conflict is reported by its first differing byte: in the record at
// offset 8 with 08, 77, 0A, that is offset 9. The highest segment base gives FFFF0 plus FFFF,
// 10FFEF, with no wrap at 64 KB or 1 MB. An uncached alias lies 20000000 above the flash address
// named.
INSTANTIATE_TEST_SUITE_P(
    Faults, HexFileCheckBadTest,
    ::testing::Values(
        BadCase{"BadChecksum", kLinear + WithChecksum(HexLine(0, 0, {1, 2}), "00") + kEof, 2,
                "checksum 00, expected FB"},
        BadCase{"OnlyAColon", kLinear + ":\n" + kEof, 2, "too short"},
        BadCase{"ColonAndOneCharacter", kLinear + ":0\n" + kEof, 2, "too short"},
        BadCase{"ColonAndOneCharacterCrlf", Crlf(kLinear + ":A\n" + kEof), 2, "too short"},
        BadCase{"NoColon", kLinear + "020000040000FA\n" + kEof, 2, "does not start with ':'"},
        BadCase{"EmptyLineInside", kLinear + "\n" + kEof, 2, "empty line"},
        BadCase{"NotHex", kLinear + ":02000000G1020B\n" + kEof, 2, "character 10"},
        BadCase{"OddDigits", kLinear + ":0200000001020\n" + kEof, 2, "odd number"},
        BadCase{"ByteCountTooBig", kLinear + ":0300000001020B\n" + kEof, 2, "byte count 3"},
        BadCase{"StartLinearBeforeData",
                kLinear + HexLine(0, 0, {1}) + kStartLinear + HexLine(4, 0, {2}) + kEof, 3,
                "start-address record (type 05) before the data record on line 4"},
        BadCase{"StartSegmentFirstBeforeData",
                kStartSegment + HexLine(0, 0, {1}) + kLinear + HexLine(4, 0, {2}) + kEof, 1,
                "start-address record (type 03) before the data record on line 2"},
        BadCase{"StartLinearWithTwoBytes",
                kLinear + HexLine(0, 0, {1}) + HexLine(0, 5, {0x9D, 0}) + kEof, 3,
                "start-address record needs 4 data bytes, has 2"},
        BadCase{"UnknownType", kLinear + HexLine(0, 0, {1}) + HexLine(0, 6, {0}) + kEof, 3,
                "record type 06"},
        BadCase{"LinearWithThreeBytes", HexLine(0, 4, {0x1D, 0, 0}) + kEof, 1,
                "2 data bytes, has 3"},
        // The file's own address first, then where the updater places it.
        BadCase{"DataBelowTheFlash", LinearLine(0x1CFF) + HexLine(0xFFF0, 0, {1}) + kEof, 2,
                "data at 1CFFFFF0 (placed at 9CFFFFF0) outside"},
        BadCase{"DataRunningPastTheFlash",
                LinearLine(0x1D4F) + HexLine(0xFFFE, 0, {1, 2, 3}) + kEof, 2,
                "data at 1D4FFFFE (placed at 9D4FFFFE) outside"},
        BadCase{"DataWithoutBaseAtAddressZero", HexLine(0, 0, {1, 2}) + kEof, 1,
                "data at 00000000 (placed at 80000000) outside"},
        BadCase{"DataAboveTheFlashAddressedAsPlaced",
                LinearLine(0x9E00) + HexLine(0, 0, {1}) + kEof, 2,
                "data at 9E000000 outside the program flash (9D000000 to 9D4FFFFF)"},
        // A segment base is its value times 16, and it replaces the linear base.
        BadCase{"DataAfterASegmentBase",
                kLinear + HexLine(0, 2, {0x00, 0x10}) + HexLine(0x0004, 0, {1}) + kEof, 3,
                "data at 00000104 (placed at 80000104) outside"},
        BadCase{"DataAfterTheHighestSegmentBase",
                HexLine(0, 2, {0xFF, 0xFF}) + HexLine(0xFFFF, 0, {1}) + kEof, 2,
                "data at 0010FFEF (placed at 8010FFEF) outside"},
        // One address, two values: refused at the later line, naming the earlier one.
        BadCase{"SameRecordWithOtherData",
                kLinear + HexLine(0, 0, Bytes(16, 0)) +
                    HexLine(0, 0, WithByte(Bytes(16, 0), 0, 0xFF)) + kEof,
                3, "data at 1D000000 (placed at 9D000000) is FF here but 00 on line 2"},
        BadCase{"PartlyOverlappingRecords",
                kLinear + HexLine(0, 0, Bytes(16, 0)) + HexLine(8, 0, Bytes(16, 0x50)) + kEof, 3,
                "data at 1D000008 (placed at 9D000008) is 50 here but 08 on line 2"},
        BadCase{"TheLaterLineLiesLowerInFlash",
                kLinear + HexLine(0x10, 0, {1, 2, 3, 4}) + HexLine(0x0E, 0, {7, 7, 9, 2}) + kEof, 3,
                "data at 1D000010 (placed at 9D000010) is 09 here but 01 on line 2"},
        BadCase{"AConflictWithARecordBeforeTheLast",
                kLinear + HexLine(0, 0, Bytes(16, 0)) + HexLine(4, 0, {4, 5, 6, 7}) +
                    HexLine(8, 0, {8, 0x77, 10}) + kEof,
                4, "data at 1D000009 (placed at 9D000009) is 77 here but 09 on line 2"},
        BadCase{"TwoAddressesThatArePlacedAlike",
                kLinear + HexLine(0, 0, {1, 2}) + LinearLine(0x9D00) + HexLine(0, 0, {1, 3}) + kEof,
                4, "data at 9D000001 is 03 here but 02 on line 2"},
        BadCase{"OverlapInTheBootFlash",
                kLinear + HexLine(0, 0, {1}) + LinearLine(0x1FC0) + HexLine(0, 0, {1, 2}) +
                    HexLine(1, 0, {3}) + kEof,
                5, "data at 1FC00001 (placed at 9FC00001) is 03 here but 02 on line 4"},
        BadCase{"NoEndOfFile", kLinear + HexLine(0, 0, {1}), 2, "no end-of-file record"},
        BadCase{"LineAfterEndOfFile", kLinear + HexLine(0, 0, {1}) + kEof + HexLine(4, 0, {2}), 4,
                "after the end-of-file"},
        BadCase{"EndOfFileWithData", kLinear + HexLine(0, 0, {1}) + HexLine(0, 1, {7}), 3,
                "end-of-file record with data"},
        BadCase{"NoDataInTheFlash", kLinear + kEof, 2, "no data record"},
        BadCase{"EmptyFile", "", 1, "the file is empty"},
        // The program flash and the boot flash (9FC00000 to 9FC02FFF) are the only places data
        // may go; any other address, an uncached alias of the flash among them, is refused.
        BadCase{"UncachedAliasOfTheProgramFlash",
                kLinear + HexLine(0, 0, {1}) + LinearLine(0xBD00) + HexLine(0, 0, {2}) + kEof, 4,
                "data at BD000000 outside the program flash (9D000000 to 9D4FFFFF) and the boot "
                "flash (9FC00000 to 9FC02FFF): the uncached alias of 9D000000"},
        BadCase{"UncachedAliasOfTheBootFlash",
                kLinear + HexLine(0, 0, {1}) + LinearLine(0xBFC0) + HexLine(0, 0, {2}) + kEof, 4,
                "data at BFC00000 outside the program flash (9D000000 to 9D4FFFFF) and the boot "
                "flash (9FC00000 to 9FC02FFF): the uncached alias of 9FC00000"},
        BadCase{"UncachedAliasOfAddressZero",
                kLinear + HexLine(0, 0, {1}) + LinearLine(0xA000) + HexLine(0, 0, {2}) + kEof, 4,
                "data at A0000000 outside the program flash (9D000000 to 9D4FFFFF) and the boot "
                "flash (9FC00000 to 9FC02FFF)"},
        BadCase{"DataAtTheTopOfTheAddressSpace",
                kLinear + HexLine(0, 0, {1}) + LinearLine(0xFFFF) + HexLine(0xFF00, 0, {2}) + kEof,
                4, "data at FFFFFF00 outside the program flash"},
        BadCase{"DataBehindTheBootFlash",
                kLinear + HexLine(0, 0, {1}) + LinearLine(0x1FC0) + HexLine(0x3000, 0, {2}) + kEof,
                4, "data at 1FC03000 (placed at 9FC03000) outside the program flash"},
        BadCase{"DataRunningPastTheBootFlash",
                kLinear + HexLine(0, 0, {1}) + LinearLine(0x1FC0) +
                    HexLine(0x2FF8, 0, Bytes(16, 0)) + kEof,
                4, "data at 1FC02FF8 (placed at 9FC02FF8) outside the program flash"},
        BadCase{"DataBetweenTheFlashes",
                kLinear + HexLine(0, 0, {1}) + LinearLine(0x1F00) + HexLine(0, 0, {2}) + kEof, 4,
                "data at 1F000000 (placed at 9F000000) outside the program flash (9D000000 to "
                "9D4FFFFF)"},
        // Text the way editors save it, told for what it is.
        BadCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF" + kGood, 1,
                "starts with a UTF-8 byte-order mark"},
        BadCase{"Utf16Text", "\xFF\xFE:", 1, "UTF-16"},
        BadCase{"CarriageReturnsAlone",
                kLinear.substr(0, kLinear.size() - 1) + "\r" +
                    HexLine(0, 0, {1}).substr(0, HexLine(0, 0, {1}).size() - 1) + "\r" +
                    kEof.substr(0, kEof.size() - 1) + "\r",
                1, "carriage return (CR) without a line feed"},
        BadCase{"RecordTooBigForTheWalk",
                kLinear + HexLine(0, 0, std::vector<uint8_t>(252, 1)) + kEof, 2,
                "more than 251 data bytes"},
        BadCase{"LineTooLong", kLinear + ":" + std::string(1000, '0') + "\n" + kEof, 2,
                "longer than 998"}));
}  // namespace
