// SPDX-License-Identifier: MIT
// outgoing_test.cpp - the message name that numbers outgoing messages, and the
// new text taking the message's place.
#include "outgoing/outgoing.h"

#include <filesystem>
#include <fstream>
#include <iterator>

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

// What the lock file says while the new text of `path` takes its place.
std::string NoteFor(const std::string& path, const std::string& newText = kNewText) {
  return path + "\r\n" + std::to_string(newText.size()) + "\r\n";
}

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
  // Copied over, such a message is cut to its new text where the old one
  // was longer: here by the bytes behind a Ctrl-Z, which the new text
  // leaves out.
  static const std::string kCtrlZTail = kMessage + "\x1a" + std::string(300, 'x') + "\r\n";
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
      {"a second name, and bytes behind a Ctrl-Z",
       [] {
         WriteFile("00101.MSG", kCtrlZTail);
         fs::create_hard_link("00101.MSG", "spool/00101.MSG");
       },
       [] { EXPECT_EQ(ReadFile("spool/00101.MSG"), kNewText); }},
      {"a link, and bytes behind a Ctrl-Z",
       [] {
         WriteFile("spool/00101.MSG", kCtrlZTail);
         fs::create_symlink("spool/00101.MSG", "00101.MSG");
       },
       [] { EXPECT_EQ(ReadFile("spool/00101.MSG"), kNewText); }},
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

// The new text takes the message's place by a rename wherever on the
// station's disk the message lies, unless it is exactly as long as the
// message: the size is what tells a retry which text the message holds
// when a power cut kept only half of a rename between two folders. A copy
// goes into the message's own file, so a handle open on it before the run
// reads the new text; after a rename it still reads the old one.
TEST_F(PlaceTest, NewTextTakesThePlaceByARenameUnlessAsLongAsTheMessage) {
  std::filesystem::create_directory("mail");
  const std::string asLong = kMessage + "\x1a" + std::string(kNewText.size() - kMessage.size() - 1, 'x');
  struct Case {
    const char* path;
    const std::string& message;
    bool renamed;
  };
  const Case cases[] = {
      {"00101.MSG", kMessage, true}, {"mail/00101.MSG", kMessage, true}, {"mail/00101.MSG", asLong, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.renamed ? "" : ", as long as its new text"));
    WriteFile("TAGREPLY.CFG", kConfig);
    WriteFile(c.path, c.message);
    std::ifstream opened(c.path, std::ios::binary);
    ProcessOutgoing(MakeText(c.path));
    EXPECT_EQ(ReadFile(c.path), kNewText);
    const std::string seen{std::istreambuf_iterator<char>(opened), std::istreambuf_iterator<char>()};
    EXPECT_EQ(seen, c.renamed ? c.message : kNewText);
    EXPECT_FALSE(test::Exists("TMP.ACK"));
  }
}
#endif

// A run stopped after it had put the new text in place, by either way,
// but before it recorded the number: the retry records it and adds the
// recipient, and leaves the text as it is. Where a power cut kept TMP.ACK's
// removal from the station folder but not its new name in the message's
// folder, the message still holds its old text, which the size in the
// note tells: the retry builds the new text anew.
TEST_F(PlaceTest, RetryFinishesAfterTheNewTextIsInPlace) {
  std::filesystem::create_directory("mail");
  // A newcomer logo in use: the new recipient joins the known list.
  std::string config = kConfig;
  config.replace(config.find("NOLOGO"), 6, "NEWCOMER.LOG");
  std::string newText = kNewText;
  newText.insert(newText.find("\r\n/ACK"), "  Welcome\r\n");
  const std::string note = NoteFor("mail/00101.MSG", newText);
  struct Case {
    const char* what;
    std::string note;
    bool workFile;
    std::string message;
  };
  const Case cases[] = {
      {"renamed already", note, false, newText},
      {"renamed already, the note of an older run", "mail/00101.MSG\r\n", false, newText},
      {"still in TMP.ACK", note, true, kMessage.substr(0, 20)},  // cut short by a copy
      {"renamed, but only the station folder kept it", note, false, kMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("TAGREPLY.CFG", config);
    WriteFile("NEWCOMER.LOG", "  Welcome\r\n");
    WriteFile("TAGREPLY.LCK", c.note);
    WriteFile("mail/00101.MSG", c.message);
    if (c.workFile) WriteFile("TMP.ACK", newText);
    ProcessOutgoing(MakeText("mail/00101.MSG"));
    EXPECT_EQ(ReadFile("mail/00101.MSG"), newText);
    EXPECT_EQ(Recorded(), "00101\r\n");
    const std::string recorded = ReadFile("TAGREPLY.CFG");
    EXPECT_NE(recorded.find("QX5NEW\r\n"), std::string::npos);
    EXPECT_EQ(recorded.find("QX5NEW\r\n"), recorded.rfind("QX5NEW\r\n"));
    EXPECT_FALSE(test::Exists("TMP.ACK"));
    EXPECT_EQ(ReadFile("TAGREPLY.LCK"), "");
  }
}

// A run of another message than the one whose interrupted run the lock
// file names leaves that run alone, and gives its own message what one
// run of it alone gives.
TEST_F(PlaceTest, RunOfAnotherMessageDoesNotFinishTheInterruptedOne) {
  const std::string other = Crlf({"SPQX7NXT@QY7KMD.ITA.EU<QX1ABC", "Antennas", "Hi,", "the mast is up.", "73"});
  WriteFile("00102.MSG", other);
  ProcessOutgoing(MakeText("00102.MSG"));
  const std::string alone = ReadFile("00102.MSG");
  const std::string aloneConfig = ReadFile("TAGREPLY.CFG");

  WriteFile("TAGREPLY.CFG", kConfig);
  WriteFile("00102.MSG", other);
  // Message 00101's run stopped with its whole new text in TMP.ACK.
  WriteFile("00101.MSG", kMessage);
  WriteFile("TMP.ACK", kNewText);
  WriteFile("TAGREPLY.LCK", NoteFor("00101.MSG"));
  ProcessOutgoing(MakeText("00102.MSG"));
  EXPECT_EQ(ReadFile("00102.MSG"), alone);
  EXPECT_EQ(ReadFile("TAGREPLY.CFG"), aloneConfig);
  EXPECT_EQ(ReadFile("00101.MSG"), kMessage);
}

}  // namespace
