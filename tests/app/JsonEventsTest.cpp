// The JSON event lines: every kind of event read back, strings escaped, and texts that are not
// UTF-8 kept valid.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/render/JsonEvents.h"
#include "tests/app/FlatJson.h"
#include "tests/app/TestSupport.h"

namespace {
// What `write` wrote on standard output; standard error goes to `err` (by default away).
std::string Written(const std::function<void(JsonEvents&)>& write, FILE* err = nullptr) {
  FILE* file = std::tmpfile();
  // Created only when the caller gave no file for standard error. A file from the caller stays
  // open, and the caller reads and closes it.
  FILE* away = err == nullptr ? std::tmpfile() : nullptr;
  {
    // The inner block ends the life of the events object before its output is read back.
    JsonEvents events(false, true, file, err != nullptr ? err : away);
    write(events);
  }
  // Needed between writing and reading the same stream, and puts the reading at the start.
  std::rewind(file);
  std::string text;
  char buffer[256];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, n);
  std::fclose(file);
  if (away != nullptr)
    std::fclose(away);
  return text;
}

TEST(JsonEventsTest, EveryEventIsOneObjectOnOneLine) {
  PresentTablet tablet;
  tablet.location = "1-2.3";
  tablet.bootloader = true;
  tablet.vendorId = 0x1A2B;
  tablet.productId = 0x3CFF;
  tablet.interfaceNumber = -1;
  tablet.row = 1;
  // The checks below find each event by its place in this order of calls.
  const std::string text = Written([&](JsonEvents& e) {
    e.Status("sim-0", "find device...");
    e.Progress("sim-0", "PROGRAM_FLASH", 40, 400, 1000);
    e.Outcome("", 0, "Burn success.");
    e.Error("", "a \"quoted\" path\\name\n");
    e.Tablet(tablet);
    e.Summary("sim-1", 10, "Verification failed");
    e.Finished(15, 2, 1);
  });
  const std::vector<std::string> lines = Lines(text);
  // The error text contains a line end. Left unescaped, it would split its event and give eight
  // lines instead of seven.
  ASSERT_EQ(lines.size(), 7u) << text;
  std::vector<FlatJson> objects(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    ASSERT_TRUE(ParseFlatJson(lines[i], &objects[i])) << lines[i];

  EXPECT_EQ(objects[0].strings["event"], "status");
  EXPECT_EQ(objects[0].strings["location"], "sim-0");
  EXPECT_EQ(objects[0].strings["text"], "find device...");
  EXPECT_EQ(objects[1].strings["stage"], "PROGRAM_FLASH");
  EXPECT_EQ(objects[1].numbers["percent"], 40);
  EXPECT_EQ(objects[1].numbers["done"], 400);
  EXPECT_EQ(objects[1].numbers["total"], 1000);
  EXPECT_EQ(objects[2].strings["event"], "outcome");
  // Uses count because indexing would insert the missing key and return an empty text, which hides
  // whether the field was there.
  EXPECT_EQ(objects[2].strings.count("location"), 0u);  // a run not about one place
  EXPECT_EQ(objects[2].numbers["status"], 0);
  EXPECT_EQ(objects[2].strings["name"], "burn-success");
  EXPECT_EQ(objects[3].strings["text"], "a \"quoted\" path\\name\n");
  EXPECT_EQ(objects[4].strings["event"], "tablet");
  EXPECT_EQ(objects[4].strings["mode"], "bootloader");
  // The ids are texts of four lower-case hex digits, not numbers.
  EXPECT_EQ(objects[4].strings["vid"], "1a2b");
  EXPECT_EQ(objects[4].strings["pid"], "3cff");
  EXPECT_EQ(objects[4].numbers["interface"], -1);
  // Rows count from 0 in the program and from 1 in the event, so row 1 is written as 2.
  EXPECT_EQ(objects[4].numbers["row"], 2);
  EXPECT_EQ(objects[5].strings["event"], "summary");
  EXPECT_EQ(objects[5].numbers["status"], 10);
  // The name follows from the status code, as no name is passed: 10 gives this one and 0 gives
  // burn-success.
  EXPECT_EQ(objects[5].strings["name"], "verification-failed");
  EXPECT_EQ(objects[6].strings["event"], "finished");
  EXPECT_EQ(objects[6].numbers["tablets"], 2);
  EXPECT_EQ(objects[6].numbers["failed"], 1);
}

TEST(JsonEventsTest, ReleasesSerialsAndTheRestartAreEvents) {
  RestartConfirmation back;
  back.confirmed = true;
  back.runApplications = 2;
  back.release = 0x0102;
  // Only the note is set, so this restart stays unconfirmed and has no release to report.
  RestartConfirmation gone;
  gone.note = "the bootloader left the bus";
  const std::string text = Written([&](JsonEvents& e) {
    e.Found("sim-0", 0x0100, "VARN0000");
    e.Restart("sim-0", back);
    e.Restart("sim-1", gone);
    e.TabletSummary("sim-0", "VARN0000", 0, "Burn success.");
  });
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 4u) << text;
  std::vector<FlatJson> objects(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    ASSERT_TRUE(ParseFlatJson(lines[i], &objects[i])) << lines[i];
  EXPECT_EQ(objects[0].strings["event"], "found");
  // The release is written as its hex digits with a dot before the last two: 0x0100 is 1.00, and
  // 0x0102 below is 1.02.
  EXPECT_EQ(objects[0].strings["release"], "1.00");
  EXPECT_EQ(objects[0].strings["serial"], "VARN0000");
  EXPECT_EQ(objects[1].strings["event"], "restart");
  EXPECT_TRUE(objects[1].bools.at("confirmed"));
  EXPECT_EQ(objects[1].numbers["run_application"], 2);
  EXPECT_EQ(objects[1].strings["release"], "1.02");
  // at() throws when the key is missing. Indexing would return false then, and this check would
  // pass without the field.
  EXPECT_FALSE(objects[2].bools.at("confirmed"));
  EXPECT_EQ(objects[2].strings["text"], "the bootloader left the bus");
  EXPECT_EQ(objects[2].strings.count("release"), 0u);
  EXPECT_EQ(objects[3].strings["event"], "summary");
  EXPECT_EQ(objects[3].strings["serial"], "VARN0000");
  EXPECT_EQ(objects[3].strings["name"], "burn-success");
}

TEST(JsonEventsTest, AnErrorCarriesItsStatusEnglishTextAndFileAndNotesAreEvents) {
  // Passed to Written so that the standard error side can be read as well.
  FILE* err = std::tmpfile();
  RunError error;
  error.location = "sim-0";
  error.text = "\xE9\x85\x8D\xE7\xBD\xAE";  // a specified text, not English
  error.english = "config.ini missing: no file at /x/config.ini";
  error.status = 2;
  // The path is both in the English text and in a field of its own, so a program need not search
  // the text for it.
  error.file = "/x/config.ini";
  const std::string text = Written(
      [&](JsonEvents& e) {
        e.Failure(error);
        e.Note("sim-0", "the tablet waits in its bootloader");
      },
      err);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 2u) << text;
  FlatJson failure;
  FlatJson note;
  ASSERT_TRUE(ParseFlatJson(lines[0], &failure)) << lines[0];
  ASSERT_TRUE(ParseFlatJson(lines[1], &note)) << lines[1];
  EXPECT_EQ(failure.strings["event"], "error");
  EXPECT_EQ(failure.numbers["status"], 2);
  EXPECT_EQ(failure.strings["name"], "config-missing");
  // The event carries both texts: the specified one unchanged here and the English one in its own
  // field.
  EXPECT_EQ(failure.strings["text"], error.text);
  EXPECT_EQ(failure.strings["english"], error.english);
  EXPECT_EQ(failure.strings["file"], "/x/config.ini");
  EXPECT_EQ(note.strings["event"], "note");
  EXPECT_EQ(note.strings["location"], "sim-0");
  EXPECT_EQ(note.strings["text"], "the tablet waits in its bootloader");
  // The error is on standard error too, in English.
  std::rewind(err);
  char buffer[256] = {};
  // Reads the first line only, so the check below is about the error and not about anything
  // written after it.
  ASSERT_NE(std::fgets(buffer, sizeof buffer, err), nullptr);
  // The line takes the English text and not the specified one, after the program's name and the
  // location.
  EXPECT_EQ(std::string(buffer), "VarnBootLoaderCli: sim-0: " + error.english + "\n");
  std::fclose(err);
}

TEST(JsonEventsTest, StringsAreEscapedAndAlwaysValidUtf8) {
  // The expected text includes the surrounding quotes. The case with a zero byte gives its length,
  // 5, because a plain literal would end at that byte. A cut but well-begun sequence becomes one
  // U+FFFD, as E6 96 does, while bytes that cannot form a sequence get one each: two for C0 AF and
  // three for the surrogate.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"tab\there", "\"tab\\there\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1b[0m", "\"\\u001b[0m\""},
      {"\xE9\x85\x8D\xE7\xBD\xAE", "\"\xE9\x85\x8D\xE7\xBD\xAE\""},  // UTF-8 passes through
      // Bytes that are not UTF-8 become U+FFFD, as UTF-8.
      {"\xC5\xE4\xD6\xC3", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // GBK bytes
      {"\xE6\x96", "\"\xEF\xBF\xBD\""},              // a sequence cut short at the end
      {"\xE6\x96x", "\"\xEF\xBF\xBDx\""},            // one cut short before other text
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an overlong form
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
  };
  for (const Case& c : cases)
    EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}
}  // namespace
