/*
 * Checks how SplitHexLines cuts text at each CR LF and appends the lines, now ending in LF, to a
 * list. The table of cases runs through one parameterised test whose list already holds an entry,
 * which must survive. Separate tests cover null text and a length that ends before the buffer
 * does.
 */
#include "imagelib/SplitHexLines.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The text is a std::string so that it can contain NULs. The name becomes part of the test's name,
// so it must be unique and alphanumeric.
struct SplitCase {
  const char* name;
  std::string text;
  HexLineList expected;
};

class SplitHexLinesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitHexLinesTest, AppendsTheCrLfLinesBehindWhatTheListHolds) {
  const SplitCase& c = GetParam();
  HexLineList list = {"kept\n"};
  EXPECT_TRUE(SplitHexLines(reinterpret_cast<const unsigned char*>(c.text.data()),
                            static_cast<uint32_t>(c.text.size()), &list));
  HexLineList expected = {"kept\n"};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(list, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitHexLinesTest,
    testing::Values(
        SplitCase{"EmptyLineAndUnterminatedTail", "A\r\n\r\nB\r\nC", {"A\n", "\n", "B\n"}},
        SplitCase{"NoCrLf", ":00000001FF", {}}, SplitCase{"Empty", "", {}},
        SplitCase{"EndsAtFirstNul", std::string("A\r\nB\r\n\0C\r\n", 10), {"A\n", "B\n"}},
        SplitCase{"NulInsideLine", std::string("A\r\nB\0\r\n", 7), {"A\n"}},
        SplitCase{"LoneCrAndLfStayInLine", "a\rb\nc\r\nd\r", {"a\rb\nc\n"}},
        SplitCase{"CrAtEndWithoutLf", "A\r\nB\r", {"A\n"}}, SplitCase{"OnlyCrLf", "\r\n", {"\n"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(SplitHexLinesNoText, ReturnsFalseAndAppendsNothing) {
  HexLineList list = {"kept\n"};
  EXPECT_FALSE(SplitHexLines(nullptr, 10, &list));
  EXPECT_EQ(list, HexLineList{"kept\n"});
}

TEST(SplitHexLinesLength, StopsAtTheGivenLengthWithoutTerminator) {
  // Only the first 5 bytes belong to the text; the rest must not be read as part of it.
  const char text[] = "A\r\nB\r\nC\r\n";
  HexLineList list;
  // Five bytes end between the CR and the LF of the second line, so "B" is unfinished and dropped.
  EXPECT_TRUE(SplitHexLines(reinterpret_cast<const unsigned char*>(text), 5, &list));
  EXPECT_EQ(list, HexLineList{"A\n"});
}
}  // namespace
