// The outcome table is the one source of the exit statuses: --help, the READMEs and the manual
// page list the same statuses, and every status, name and dialog text names one outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/dialog/Outcomes.h"

namespace {
std::vector<int> TableStatuses() {
  std::vector<int> statuses;
  for (const OutcomeEntry& entry : kOutcomes)
    statuses.push_back(entry.exitStatus);
  return statuses;
}

TEST(OutcomeTable, StatusesNamesAndTextsEachNameOneOutcome) {
  std::set<std::string> names;
  int previous = -1;
  for (const OutcomeEntry& entry : kOutcomes) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_GE(entry.exitStatus, previous) << "the table is ordered by status";
    // Only status 0 is shared: a run with nothing to do is no failure either. A status gives
    // back the first outcome that has it.
    if (entry.exitStatus == previous) {
      EXPECT_EQ(entry.exitStatus, 0) << entry.name;
      EXPECT_FALSE(entry.byDialog) << entry.name;
    } else {
      EXPECT_EQ(OutcomeOfExitStatus(entry.exitStatus), entry.outcome) << entry.name;
    }
    previous = entry.exitStatus;
    // A text the dialog ends an update with gives back its status (the nonsupport text only
    // under --strict).
    if (entry.byDialog && entry.text != nullptr && entry.outcome != Outcome::kNotAccepted) {
      EXPECT_EQ(exitstatus::ForStatusText(entry.text), entry.exitStatus) << entry.text;
    }
  }
  // The outcomes of the release comparison.
  const struct {
    Outcome outcome;
    int status;
    const char* name;
  } releases[] = {{Outcome::kUpToDate, 0, "up-to-date"},
                  {Outcome::kTabletNewer, 20, "tablet-newer"},
                  {Outcome::kWrongRelease, 21, "wrong-release"}};
  for (const auto& release : releases) {
    EXPECT_EQ(ExitStatusOf(release.outcome), release.status) << release.name;
    EXPECT_EQ(OutcomeName(release.outcome), release.name);
  }
  EXPECT_EQ(OutcomeOfExitStatus(0), Outcome::kBurnSuccess);
  EXPECT_EQ(OutcomeOfEnding(0, "Burn success."), Outcome::kBurnSuccess);
  EXPECT_EQ(OutcomeOfEnding(0, "up to date (release 1.01)"), Outcome::kUpToDate);
  EXPECT_EQ(OutcomeOfEnding(20, "older image refused (tablet 1.02, image 1.01)"),
            Outcome::kTabletNewer);
  EXPECT_EQ(exitstatus::kSuccess, 0);
  EXPECT_EQ(exitstatus::ForStatusText("Burn success."), 0);
  EXPECT_EQ(exitstatus::ForStatusText(OutcomeText(Outcome::kUpToDate)), exitstatus::kNone)
      << "not a text of the dialog";
  // The console's device-lost text, which names no button to press.
  EXPECT_EQ(exitstatus::ForStatusText(
                "The device was removed during the update. Reconnect it and run VarnBootLoaderCli "
                "again."),
            exitstatus::kDeviceLost);
  EXPECT_EQ(exitstatus::ForStatusText("find device..."), exitstatus::kNone);
  EXPECT_EQ(exitstatus::ForStatusText("The Device is nonsupport"), exitstatus::kNone);
  EXPECT_EQ(OutcomeOfExitStatus(1), Outcome::kNone);
  EXPECT_EQ(exitstatus::kCannotCreate, 73);  // EX_CANTCREAT
}

TEST(OutcomeTable, HelpListsEveryStatusInOrder) {
  std::istringstream help(exitstatus::Table());
  std::string line;
  std::vector<int> listed;
  const std::regex row(R"(^ {1,3}(\d+)  \S.*)");
  while (std::getline(help, line)) {
    std::smatch match;
    if (std::regex_match(line, match, row))
      listed.push_back(std::stoi(match[1]));
  }
  EXPECT_EQ(listed, TableStatuses()) << exitstatus::Table();
}

#ifdef VBL_SOURCE_DIR
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VBL_SOURCE_DIR) + "/" + relative);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The numbers in the first column of a markdown table under `heading`.
std::vector<int> MarkdownStatuses(const std::string& text, const std::string& heading) {
  std::vector<int> statuses;
  const size_t at = text.find(heading);
  if (at == std::string::npos)
    return statuses;
  std::istringstream in(text.substr(at));
  std::string line;
  const std::regex row(R"(^\| (\d+) \|.*)");
  bool inTable = false;
  while (std::getline(in, line)) {
    std::smatch match;
    if (std::regex_match(line, match, row)) {
      statuses.push_back(std::stoi(match[1]));
      inTable = true;
    } else if (inTable && line.rfind('|', 0) != 0) {
      break;
    }
  }
  return statuses;
}

TEST(OutcomeTable, DocumentsListTheSameStatuses) {
  EXPECT_EQ(MarkdownStatuses(ReadSource("README.md"), "Exit statuses of the console program"),
            TableStatuses());
  EXPECT_EQ(MarkdownStatuses(ReadSource("app/cli/README.md"), "## Exit status"), TableStatuses());

  // The manual page: ".B N" (or ".BR N ", " M ...") under EXIT STATUS.
  const std::string man = ReadSource("packaging/linux/VarnBootLoaderCli.1");
  const size_t from = man.find(".SH EXIT STATUS");
  ASSERT_NE(from, std::string::npos);
  const std::string section = man.substr(from, man.find(".SH ", from + 1) - from);
  std::vector<int> listed;
  const std::regex number(R"((^|\n)\.BR? ([0-9", ]+)\n)");
  for (std::sregex_iterator it(section.begin(), section.end(), number), end; it != end; ++it) {
    std::istringstream numbers((*it)[2].str());
    std::string word;
    while (numbers >> word) {
      word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
      word.erase(std::remove(word.begin(), word.end(), ','), word.end());
      if (!word.empty())
        listed.push_back(std::stoi(word));
    }
  }
  EXPECT_EQ(listed, TableStatuses());
}
#endif
}  // namespace
