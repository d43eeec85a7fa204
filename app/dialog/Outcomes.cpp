/*
 * Looks outcomes up in kOutcomes by exit status, by ending text or by value, and prints the table
 * for --help. Searches run in table order, so the first entry wins where a status is shared.
 */
#include "app/dialog/Outcomes.h"

#include <cstdio>

Outcome OutcomeOfExitStatus(int exitStatus) {
  for (const OutcomeEntry& entry : kOutcomes) {
    if (entry.exitStatus == exitStatus)
      return entry.outcome;
  }
  return Outcome::kNone;
}

Outcome OutcomeOfEnding(int exitStatus, const std::string& text) {
  for (const OutcomeEntry& entry : kOutcomes) {
    // Only the start of `text` must match, so an ending may carry more words after the entry's
    // own.
    if (entry.exitStatus == exitStatus && entry.text != nullptr &&
        text.compare(0, std::char_traits<char>::length(entry.text), entry.text) == 0)
      return entry.outcome;
  }
  return OutcomeOfExitStatus(exitStatus);
}

std::string OutcomeText(Outcome outcome) {
  const OutcomeEntry* entry = FindOutcome(outcome);
  return entry != nullptr && entry->text != nullptr ? entry->text : "";
}

std::string OutcomeName(Outcome outcome) {
  const OutcomeEntry* entry = FindOutcome(outcome);
  return entry != nullptr ? entry->name : "";
}

std::string OutcomeHelpTable() {
  std::string table = "Exit status:\n";
  for (const OutcomeEntry& entry : kOutcomes) {
    char number[8];
    // Four columns and two blanks line up with the six-blank indent of continuation lines.
    std::snprintf(number, sizeof number, "%4d  ", entry.exitStatus);
    table += number;
    table += entry.help;
    table += '\n';
  }
  return table;
}
