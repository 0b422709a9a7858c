// SPDX-License-Identifier: MIT
// shown_text_test.cpp - what of a station's text is shown as it is, and what stands in for the rest.
#include "text/shown_text.h"

#include <string>

#include "test_support.h"

namespace {

struct ShownCase {
  const char* name;
  // A std::string, since a row may hold a NUL byte, which would end a C string; that row passes
  // its length, 8.
  std::string text;
  std::string shown;
};

std::string Shown(const std::string& text, std::size_t capacity = 64, char standIn = kShownStandIn) {
  // The string needs its full size before AppendShown writes through data(); the resize then cuts
  // it to the count returned.
  std::string out(capacity, '\0');
  out.resize(AppendShown(out.data(), capacity, 0, text, standIn));
  return out;
}

TEST(ShownText, HidesWhatATerminalOrALogReaderTakesAsAControl) {
  const ShownCase cases[] = {
      {"plain", "QX1ABC HEADER.LOG #1", "QX1ABC HEADER.LOG #1"},
      {"C0 controls and DEL", std::string("\x00\x01\x1B[2J\x1F\x7F", 8), "???[2J??"},
      {"line ends", "a\r\nb\tc", "a??b?c"},
      {"the ends of the C1 range", "\x80x\x9F", "?x?"},
      {"NEL and CSI",
       "A\x85"
       "B\x9B"
       "31m",
       "A?B?31m"},
      {"Latin-1 and code-page letters stay", "\xA0\xC4\xE9\xFF", "\xA0\xC4\xE9\xFF"},
      {"UTF-8 letters outside the C1 range stay", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       "a?b"},
      {"paragraph separator",
       "a\xE2\x80\xA9"
       "b",
       "a?b"},
      {"a separator cut short", "a\xE2\x80", "a\xE2?"},
      {"another character of that block", "\xE2\x80\xA6", "\xE2?\xA6"},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shown(c.text), c.shown);
  }
}

TEST(ShownText, StaysWithinItsRoomAndTakesTheStandInItIsGiven) {
  EXPECT_EQ(Shown("QX1ABC", 4), "QX1A");
  // Two separators, six bytes, but room for one: the first becomes a single "?" and the loop
  // stops.
  EXPECT_EQ(Shown("\xE2\x80\xA8\xE2\x80\xA9", 1), "?");
  EXPECT_EQ(Shown("a\x1B"
                  "b\xE2\x80\xA8",
                  64, ' '),
            "a b ");
  // Behind what the output holds already.
  char out[8] = {'>', ' '};
  std::size_t size = AppendShown(out, sizeof out, 2,
                                 "\x85"
                                 "ok");
  EXPECT_EQ(std::string(out, size), "> ?ok");
}

}  // namespace
