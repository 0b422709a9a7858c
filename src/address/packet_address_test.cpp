// SPDX-License-Identifier: MIT
// packet_address_test.cpp - BBS addresses and the no-acknowledgement list.
#include "address/packet_address.h"

#include "config/config_file.h"
#include "test_support.h"

namespace {

using test::Str;

struct AddressCase {
  const char* text;
  const char* bbs;
  // Holds only the filled segments, in order, each with its leading dot and in capitals.
  std::vector<std::string> segments;
};

TEST(ParseAddress, CutsBbsAndSegments) {
  using V = std::vector<std::string>;
  // Parsing ends at the first character that is not a dot where a segment should start. In
  // "QY7KMDX.ITA.EU" the call stops after six characters and leaves "X" in front, so no segment is
  // taken; ".NAEAST" is cut to ".NAEAS" and the "T" left over keeps ".USA" out. A seventh segment
  // such as ".G" finds no slot.
  const AddressCase cases[] = {
      {"QY7KMD.I2.ITA.EU", "QY7KMD", V{".I2", ".ITA", ".EU"}},
      {"QY7KM.#SAW.SAA.DEU.EU", "QY7KM", V{".#SAW", ".SAA", ".DEU", ".EU"}},
      {"QY7KMDX.ITA.EU", "QY7KMD", V{}},
      {"QY7KMD.NAEAST.USA", "QY7KMD", V{".NAEAS"}},
      {"qy7kmd.ita.eu", "", V{}},
      {" QY7KMD", "", V{}},
      {"QY7KMD.#sl.deu.eu", "QY7KMD", V{".#SL", ".DEU", ".EU"}},
      {"Q.A.B.C.D.E.F.G", "Q", V{".A", ".B", ".C", ".D", ".E", ".F"}},
      {"QY7.A B.EU", "QY7", V{".A B", ".EU"}},
      {"", "", V{}},
  };
  for (const AddressCase& c : cases) {
    PacketAddress address = ParseAddress(c.text);
    EXPECT_EQ(Str(address.Bbs), c.bbs) << c.text;
    std::vector<std::string> segments;
    for (const LineText& segment : address.Segments) {
      if (segment.size > 0) segments.push_back(Str(segment));
    }
    EXPECT_EQ(segments, c.segments) << c.text;
  }
}

TEST(ScanCall, TakesCapitalsAndDigitsUpToSix) {
  const std::pair<const char*, const char*> cases[] = {{"QX1ABC@QY7", "QX1ABC"}, {"QX1ABCD", "QX1ABC"}, {"qx1", ""},
                                                       {"QX1.EU", "QX1"},        {" QX1", ""},          {"", ""}};
  for (const auto& [text, call] : cases) EXPECT_EQ(Str(ScanCall(text)), call) << text;
}

TEST(FindAt, FirstAtCountedFromOne) {
  // The "@" at index 3 gives 4, which is also the index of the character behind it.
  EXPECT_EQ(FindAt(MakeText("QX1@QY7@X")), 4U);
  EXPECT_EQ(FindAt(MakeText("@")), 1U);
  EXPECT_FALSE(FindAt(MakeText("QX1")));
}

class NoAckTest : public test::StationFolder {};

struct MatchCase {
  const char* name;
  std::string list;
  const char* address;
  bool match;
};

TEST_F(NoAckTest, MatchesBbsOrFilledSegments) {
  // An empty line would equal an empty BBS or an unfilled segment, so Names turns it down before
  // comparing. Other lines must equal a name whole, which is why "# .EU" does not match ".EU".
  const MatchCase cases[] = {
      {"region in lower case", ".eu\r\n", "QY7KMD.I2.ITA.EU", true},
      {"BBS call", "QY7KMD\r\n", "QY7KMD.I2.ITA.EU", true},
      {"other BBS", "QY2BBS\r\n.US\r\n", "QY7KMD.I2.ITA.EU", false},
      {"a later line matches", ".US\r\n.ITA\r\n", "QY7KMD.I2.ITA.EU", true},
      {"an empty line matches nothing", "\r\n.US\r\n", "QY7KMD.EU", false},
      {"no list at all", "", "QY7KMD.EU", false},
      {"empty BBS is not matched", "\r\n", " QY7KMD", false},
      {"comment-looking lines are plain entries", "# .EU\r\n", "QY7KMD.EU", false},
      {"a cut segment matches its cut form", ".NAEAS\r\n", "QY7KMD.NAEAST", true},
  };
  for (const MatchCase& c : cases) {
    test::WriteFile(kConfigName, c.list);
    OpenConfig();
    EXPECT_EQ(NoAckMatch(ParseAddress(c.address), Config()).has_value(), c.match) << c.name;
    // NoAckMatch keeps the first match but reads on, so the list is used up whether or not a line
    // matched.
    EXPECT_TRUE(Eof(Config())) << c.name;
    CloseConfig();
  }
}

}  // namespace
