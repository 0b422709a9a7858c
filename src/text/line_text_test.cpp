// SPDX-License-Identifier: MIT
// line_text_test.cpp - the held text values and the text helpers.
#include "text/line_text.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <string_view>

#include "test_support.h"

namespace {

using test::Str;

struct StrToLongCase {
  const char* text;
  std::int32_t value;
};

TEST(StrToLong, ConvertsAsTheSettingsNeed) {
  const StrToLongCase cases[] = {
      {"  42", 42},
      {"42 ", 0},
      {"-7", -7},
      {"+5", 5},
      {"0042", 42},
      {"$1F", 31},
      {"$ff", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"-$1", -1},
      {"-$80000000", INT32_MIN},
      {" -$10", -16},
      {"$100000000", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"   ", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"-$", 0},
      {"\t42", 0},
      {"4a", 0},
      {"$1G", 0},
      {"--1", 0},
      {"$-1", 0},
      {"1 2", 0},
  };
  for (const StrToLongCase& c : cases) {
    EXPECT_EQ(StrToLong(MakeText(c.text)), c.value) << '"' << c.text << '"';
  }
}

// What mode E takes as setting 1 and what it refuses: a number with text
// behind it, as a sysop may write it, still counts (as 0); a call sign or
// a file name in its place does not.
TEST(BeginsAsNumber, TellsANumberFromAnotherSetting) {
  const std::pair<const char*, bool> cases[] = {
      {"00100", true},
      {"  42", true},
      {"\t42", true},
      {"-1", true},
      {"+$1F", true},
      {"100 # last", true},
      {"00100.MSG", true},
      {"100a", true},
      {"", true},
      {"   ", true},
      {"QX1ABC", false},
      {"ACKS.IMP", false},
      {"$", false},
      {"$G1", false},
      {"-", false},
      {"- 1", false},
      {".5", false},
      {"A", false},
      {"NOLOGO", false},
      {"\xEF\xBB\xBF"
       "1",
       false},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(BeginsAsNumber(MakeText(text)), number) << '"' << text << '"';
}

TEST(TwoDigits, PadsSingleDigitsOnly) {
  const std::pair<std::uint16_t, const char*> cases[] = {{0, "00"},  {7, "07"},      {9, "09"},       {10, "10"},
                                                         {12, "12"}, {1995, "1995"}, {65535, "65535"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(Str(TwoDigits(number)), text) << number;
}

// Every number the program writes: a log stamp's fixed fields cut to their
// width, a code's three digits, a note's sizes in full, its hash and an
// error's place in hexadecimal.
TEST(WriteDigits, WritesTheLowestDigitsOfAWidthOrAllOfThem) {
  struct DigitCase {
    std::uint64_t number;
    std::size_t width;
    std::string_view digits;
    const char* text;
  };
  const DigitCase cases[] = {
      {0, 0, kDecimalDigits, "0"},
      {18446744073709551615ULL, 0, kDecimalDigits, "18446744073709551615"},
      {7, 2, kDecimalDigits, "07"},
      {2026, 4, kDecimalDigits, "2026"},
      {12026, 4, kDecimalDigits, "2026"},
      {5, 3, kDecimalDigits, "005"},
      {0xBEEF, 4, kUpperHexDigits, "BEEF"},
      {0x1A, 4, kUpperHexDigits, "001A"},
      {0xCBF29CE484222325ULL, 16, kLowerHexDigits, "cbf29ce484222325"},
      {0x10, 0, kLowerHexDigits, "10"},
  };
  for (const DigitCase& c : cases) {
    char out[kMostDigits + 1];
    std::fill(std::begin(out), std::end(out), '#');
    std::size_t size = WriteDigits(out, c.number, c.width, c.digits);
    EXPECT_EQ(std::string(out, size), c.text) << c.number << " in " << c.width;
    EXPECT_EQ(out[size], '#') << "nothing written past the digits";
  }
}

TEST(UpperText, TouchesOnlyAToZ) {
  EXPECT_EQ(Str(UpperText(MakeText("abc xyz @[`{"))), "ABC XYZ @[`{");
  EXPECT_EQ(Str(UpperText(MakeText("\xe4\xf6\xfc\xe0z\x80\xff"))), "\xe4\xf6\xfc\xe0Z\x80\xff");
}

TEST(LineText, KeepsTheFirst255Characters) {
  LineText text = MakeText(std::string(300, 'x'));
  EXPECT_EQ(text.size, 255);
  Append(text, "more");
  EXPECT_EQ(text.size, 255);
  EXPECT_EQ(Str(From(MakeText("FROM: QX1ABC"), 7)), "QX1ABC");
  EXPECT_EQ(Str(From(MakeText("FROM:"), 7)), "");
  EXPECT_EQ(CharAt(MakeText("ab"), 3), -1);
}

// Nothing behind the "@" of a send line: the rest is a view of no text at
// all, which the sanitized build would stop on if it reached memcpy.
TEST(LineText, TakesTheEmptyRestOfALine) {
  LineText text = MakeText(TextFrom("SPQX5NEW@", 9));
  EXPECT_EQ(text.size, 0);
  Append(text, std::string_view{});
  EXPECT_EQ(text.size, 0);
}

}  // namespace
