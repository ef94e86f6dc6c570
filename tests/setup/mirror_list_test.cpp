/*
 * Tests how CMirrorList turns list text into entries and hands out download URLs. Each line adds
 * its mirror prefix as many times as its leading weight, and Mirrors() returns those entries with
 * the duplicates kept. GetNextUrl picks an entry using the seconds field of the FakeClock, appends
 * "Setup_FREE.exe" and removes every copy of that prefix, so later calls choose from a shorter
 * list. RemoveMirror removes a prefix in the same way without choosing one.
 */
#include "setup/mirror_list.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace {

using Entries = std::vector<std::string>;

TEST(MirrorListTest, ParsingRules) {
  struct Case {
    const char* name;
    std::string text;
    Entries entries;
  };
  const Case cases[] = {
      {"weights and CR LF", "3 http://a/\r\n1 http://b/\r\n*EOF*\r\n",
       {"http://a/", "http://a/", "http://a/", "http://b/"}},
      {"no line feed at all", "3 http://a/", {}},
      {"last line without line feed is ignored", "1 http://a/\n2 http://b/", {"http://a/"}},
      {"first line without http:// empties the list", "# mirrors\n1 http://a/\n", {}},
      {"empty line cuts the list", "1 http://a/\n\n1 http://b/\n", {"http://a/"}},
      {"https only ends the list", "1 http://a/\n1 https://b/\n1 http://c/\n", {"http://a/"}},
      {"weight 0 and non-digits add nothing but parsing goes on", "0 http://a/\nx http://b/\n2 http://c/\n",
       {"http://c/", "http://c/"}},
      {"a line starting with the scheme has weight 0", "http://a/\n1 http://b/\n", {"http://b/"}},
      {"missing separator loses the first letter", "2http://a/\n", {"ttp://a/", "ttp://a/"}},
      {"prefix is kept untrimmed", "1 http://a/ \n", {"http://a/ "}},
      {"carriage returns anywhere are removed", "1 http://a\r/\r\n", {"http://a/"}},
      {"marker before the mirrors ends the list", "*EOF*\n1 http://a/\n", {}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mirrors() compares the full entry list with the duplicates, not only the distinct prefixes.
    EXPECT_EQ(CMirrorList(c.text).Mirrors(), c.entries);
  }
}

TEST(MirrorListTest, ChoiceByCurrentSecondConsumesOnePrefixWithAllItsCopies) {
  kestrel::test::FakeClock clock;
  // Entries: a a b b b c  (the same prefix on two lines counts as one mirror)
  CMirrorList list("2 http://a/\n2 http://b/\n1 http://c/\n1 http://b/\n");
  // The weights give 2+2+1+1 = 6 entries.
  ASSERT_EQ(list.Mirrors().size(), 6U);
  clock.SetLocalSecondsField(45);  // 45 % 6 = 3 -> b
  EXPECT_EQ(list.GetNextUrl(), "http://b/Setup_FREE.exe");
  // All three copies of b go, including the one from the fourth line, which leaves three entries.
  EXPECT_EQ(list.Mirrors(), (Entries{"http://a/", "http://a/", "http://c/"}));
  // Same second against the shortened list: 45 % 3 = 0 -> a
  EXPECT_EQ(list.GetNextUrl(), "http://a/Setup_FREE.exe");
  EXPECT_EQ(list.GetNextUrl(), "http://c/Setup_FREE.exe");
  // Once the list is empty, each call gives an empty string, as often as it is called.
  EXPECT_EQ(list.GetNextUrl(), "");
  EXPECT_EQ(list.GetNextUrl(), "");
}

TEST(MirrorListTest, OnlyTheFirstSixtyEntriesCanBeChosen) {
  kestrel::test::FakeClock clock;
  std::string text;
  // Six lines of weight 9 give 54 entries.
  for (int i = 0; i < 6; ++i) text += "9 http://m" + std::to_string(i) + "/\n";  // entries 0..53
  text += "6 http://m6/\n3 http://late/\n";                                      // 54..59, 60..62
  // Each second needs a new list because GetNextUrl consumes entries. With the seconds field at
  // 0..59, "late" at entries 60..62 must never come out.
  for (int second = 0; second < 60; ++second) {
    CMirrorList list(text);
    ASSERT_EQ(list.Mirrors().size(), 63U);
    clock.SetLocalSecondsField(second);
    EXPECT_NE(list.GetNextUrl(), "http://late/Setup_FREE.exe") << second;
  }
}

TEST(MirrorListTest, OnePrefixOfWeightFourGivesOneUrl) {
  kestrel::test::FakeClock clock;
  CMirrorList list("4 http://only/\n*EOF*\n");
  // The one choice removes all four copies of the prefix, so nothing is left for the second call.
  EXPECT_EQ(list.GetNextUrl(), "http://only/Setup_FREE.exe");
  EXPECT_EQ(list.GetNextUrl(), "");
}

TEST(MirrorListTest, RemoveMirrorKeepsTheOrderOfTheRest) {
  CMirrorList list("1 http://a/\n1 http://b/\n1 http://c/\n1 http://b/\n");
  list.RemoveMirror("http://b/");
  EXPECT_EQ(list.Mirrors(), (Entries{"http://a/", "http://c/"}));
  // Prefixes are matched case-sensitively, so the upper-case form removes nothing.
  list.RemoveMirror("HTTP://A/");
  EXPECT_EQ(list.Mirrors().size(), 2U);
}

}  // namespace
