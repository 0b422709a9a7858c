// SPDX-License-Identifier: MIT
// outgoing_test.cpp - the message name that numbers outgoing messages, and the
// new text taking the message's place.
#include "outgoing/outgoing.h"

#include <filesystem>

#include "test_support.h"

namespace {

using test::Crlf;
using test::ReadFile;
using test::WriteFile;

TEST(MessageName, StripsFoldersAndExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"00123.MSG", "00123"},
      {R"(C:\BBS\MAIL\00123.MSG)", "00123"},
      {"D:00123.MSG", "00123"},
      {"mail/00123.MSG", "00123"},
      {"./spool/out/4711", "4711"},
      {"123456789.MSG", "12345678"},
      {"README.TXT", "README"},
      {"a.b.c", "a"},
      {"mail/", ""},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(test::Str(MessageName(MakeText(path))), name) << path;
}

// ---- The new text in the message's place ------------------------------------

const std::string kConfig = Crlf({"00100", "QX1ABC", "ACKS.IMP", "HEADER.LOG", "NOLOGO", "NOLOGO", "NOLOGO", "A",
                                  "# known", "QX2DEF", "# no acknowledgement"});
const std::string kMessage = Crlf({"SPQX5NEW@QY7KMD.ITA.EU<QX1ABC", "Sked", "Hello,", "see you on Sunday", "73"});
const std::string kNewText = Crlf({"SPQX5NEW@QY7KMD.ITA.EU<QX1ABC", "Sked", "Hello,", "", "  Station QX1ABC", "",
                                   "see you on Sunday", "73", "", "/ACK"});

class PlaceTest : public test::StationFolder {
 protected:
  void SetUp() override {
    test::StationFolder::SetUp();
    WriteFile("TAGREPLY.CFG", kConfig);
    WriteFile("HEADER.LOG", "  Station QX1ABC\r\n");
  }
  static std::string Recorded() { return ReadFile("TAGREPLY.CFG").substr(0, 7); }
};

TEST_F(PlaceTest, MessageInTheStationFolderGetsItsNewText) {
  WriteFile("00101.MSG", kMessage);
  ProcessOutgoing(MakeText("00101.MSG"));
  EXPECT_EQ(ReadFile("00101.MSG"), kNewText);
  EXPECT_EQ(Recorded(), "00101\r\n");
  EXPECT_FALSE(test::Exists("TMP.ACK"));
  EXPECT_EQ(ReadFile("TAGREPLY.LCK"), "");
}

#if !defined(_WIN32)
// What a sysop may have made of a message file is still there afterwards:
// its permissions, a second name for it, a link to it.
TEST_F(PlaceTest, MessageKeepsWhatARenameWouldLose) {
  namespace fs = std::filesystem;
  fs::create_directory("spool");
  struct Case {
    const char* what;
    void (*make)();
    void (*check)();
  };
  const Case cases[] = {
      {"permissions",
       [] {
         WriteFile("00101.MSG", kMessage);
         fs::permissions("00101.MSG", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       },
       [] {
         EXPECT_EQ(fs::status("00101.MSG").permissions(),
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       }},
      {"a second name",
       [] {
         WriteFile("00101.MSG", kMessage);
         fs::create_hard_link("00101.MSG", "spool/00101.MSG");
       },
       [] {
         EXPECT_EQ(ReadFile("spool/00101.MSG"), kNewText);
         EXPECT_EQ(fs::hard_link_count("00101.MSG"), 2U);
       }},
      {"a link",
       [] {
         WriteFile("spool/00101.MSG", kMessage);
         fs::create_symlink("spool/00101.MSG", "00101.MSG");
       },
       [] {
         EXPECT_TRUE(fs::is_symlink("00101.MSG"));
         EXPECT_EQ(ReadFile("spool/00101.MSG"), kNewText);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("TAGREPLY.CFG", kConfig);
    c.make();
    ProcessOutgoing(MakeText("00101.MSG"));
    EXPECT_EQ(ReadFile("00101.MSG"), kNewText);
    c.check();
    fs::remove("00101.MSG");
    fs::remove("spool/00101.MSG");
  }
}
#endif

// A run stopped after it had put the new text in place, by either way,
// but before it recorded the number: the retry records it and adds the
// recipient, and leaves the text as it is.
TEST_F(PlaceTest, RetryFinishesAfterTheNewTextIsInPlace) {
  const std::pair<const char*, bool> cases[] = {{"renamed already", false}, {"still in TMP.ACK", true}};
  for (const auto& [what, workFile] : cases) {
    SCOPED_TRACE(what);
    // A newcomer logo in use: the new recipient joins the known list.
    std::string config = kConfig;
    config.replace(config.find("NOLOGO"), 6, "NEWCOMER.LOG");
    WriteFile("TAGREPLY.CFG", config);
    WriteFile("NEWCOMER.LOG", "  Welcome\r\n");
    WriteFile("TAGREPLY.LCK", "00101.MSG\r\n");
    if (workFile) {
      WriteFile("00101.MSG", kMessage.substr(0, 20));  // cut short by a copy
      WriteFile("TMP.ACK", kNewText);
    } else {
      WriteFile("00101.MSG", kNewText);
    }
    ProcessOutgoing(MakeText("00101.MSG"));
    EXPECT_EQ(ReadFile("00101.MSG"), kNewText);
    EXPECT_EQ(Recorded(), "00101\r\n");
    const std::string recorded = ReadFile("TAGREPLY.CFG");
    EXPECT_NE(recorded.find("QX5NEW\r\n"), std::string::npos);
    EXPECT_EQ(recorded.find("QX5NEW\r\n"), recorded.rfind("QX5NEW\r\n"));
    EXPECT_FALSE(test::Exists("TMP.ACK"));
    EXPECT_EQ(ReadFile("TAGREPLY.LCK"), "");
  }
}

}  // namespace
