// SPDX-License-Identifier: MIT
// incoming_test.cpp - the acknowledgement message, line by line.
#include "incoming/incoming.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "incoming/ack_message.h"
#include "test_support.h"
#include "text/run_log.h"

namespace {

using test::Crlf;
using test::ReadFile;
using test::WriteFile;

// Calls the message writer directly, without configuration file or decision code, so the text can
// be compared byte for byte with fixed settings and a fixed clock.
class AckMessageTest : public test::StationFolder {
 protected:
  // Opens the logo, appends one message to ACK.OUT and returns the whole file. Because the file is
  // opened for appending, a second call in the same folder would return both messages; the tests
  // here call it once each.
  std::string Write(const char* sender, const char* subject, const char* ackLogo) {
    Settings settings;
    settings.OwnCall = MakeText("QX1ABC");
    settings.AckLogo = MakeText(ackLogo);
    TextReader logo;
    OpenLogo(settings.AckLogo, logo);
    TextWriter out;
    OpenForAppend(out, "ACK.OUT");
    platform::ClockReading clock;
    // Day and month differ and the small values have one digit, so the expected "01/02/1996" and
    // "09:05:03" prove both the day-first order and the leading zeros.
    clock.year = 1996;
    clock.month = 2;
    clock.day = 1;
    clock.hour = 9;
    clock.minute = 5;
    clock.second = 3;
    WriteAckMessage(out, MakeText(sender), MakeText(subject), settings, logo, clock);
    // Closing comes before reading back, so that nothing the writer may still hold is missing from
    // the comparison.
    Close(out);
    return ReadFile("ACK.OUT");
  }
};

const std::string kHead =
    Crlf({"SPQX9ZZB@QY7KMD.ITA.EU<QX1ABC", "QuilAck:Meeting", "", "  QuilAck Server v.6.95 by QX9ZZB @ QY7KMD .", "",
          "  Message Received on 01/02/1996 at local time 09:05:03.", ""});

TEST_F(AckMessageTest, WithoutLogo) {
  EXPECT_EQ(Write("QX9ZZB@QY7KMD.ITA.EU", "Meeting", "NOLOGO"), kHead + Crlf({"/EX"}));
}

// The fourth line of the logo file is dropped, while the line of 300 characters comes through
// whole, neither cut nor wrapped. An empty line then separates the logo from "/EX".
TEST_F(AckMessageTest, LogoGivesAtMostThreeLines) {
  WriteFile("ACKLOGO.TXT", "73 de QX1ABC\n" + std::string(300, '=') + "\nline 3\nline 4\n");
  EXPECT_EQ(Write("QX9ZZB@QY7KMD.ITA.EU", "Meeting", "ACKLOGO.TXT"),
            kHead + Crlf({"73 de QX1ABC", std::string(300, '='), "line 3", "", "/EX"}));
}

// A logo file that exists but is empty is not the same as "NOLOGO": it counts as one empty line,
// and the separating line follows it, hence two empty lines before "/EX".
TEST_F(AckMessageTest, EmptyLogoGivesOneEmptyLine) {
  WriteFile("EMPTY.TXT", "");
  EXPECT_EQ(Write("QX9ZZB@QY7KMD.ITA.EU", "Meeting", "EMPTY.TXT"), kHead + Crlf({"", "", "/EX"}));
}

TEST_F(AckMessageTest, EmptySubject) {
  // The first empty line follows the subject line, so cutting at the first double CR LF leaves
  // just the send line and the subject line, without the final line end.
  std::string text = Write("QX9ZZB@QY7KMD", "", "NOLOGO");
  EXPECT_EQ(text.substr(0, text.find("\r\n\r\n")), "SPQX9ZZB@QY7KMD<QX1ABC\r\nQuilAck:");
}

TEST_F(AckMessageTest, ReceivedTextNeverStartsALine) {
  // Taken over as they are, these line feeds would put "/EX" and "SP" at the start of a line,
  // where they would read as the end of the message and a new send command. Each control character
  // becomes one blank instead: the closing CR and 0x7F of the subject give the two blanks at the
  // end of the expected text.
  std::string text = Write("QX9ZZB@QY7\n/EX\nSP QX1", "hi\n/EX\nSP QX2@QY\r\x7f", "NOLOGO");
  EXPECT_EQ(text.substr(0, text.find("\r\n\r\n")), "SPQX9ZZB@QY7 /EX SP QX1<QX1ABC\r\nQuilAck:hi /EX SP QX2@QY  ");
  // Every line of the acknowledgement file ends with CR LF, and no LF or CR stands alone.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR as the very last character is caught too: indexing a std::string at its size gives a
    // null character, which is not LF.
    if (text[i] == '\r') {
      EXPECT_EQ(text[i + 1], '\n') << i;
    }
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << i;
    }
  }
}

// Whole mode "D" steps: which received messages are acknowledged, and to
// whom. Each row is one station with its own call sign and one message.
struct DecisionCase {
  const char* name;
  // Goes into the configuration anew for each row, so that own calls of five, six and seven
  // characters can be tried.
  const char* ownCall;
  std::string message;
  const char* sendLine;       // of the acknowledgement; empty: none is written
  // Searched for inside the log line, so a fragment is enough. Rows that leave it null have only
  // their send line checked.
  const char* why = nullptr;  // a part of the run log's line that says why none is
};

// Runs the whole decision, from configuration and received file to acknowledgement file and log
// line. The files are rewritten for each row, so that many rows can share one test folder.
class AcknowledgeTest : public test::StationFolder {
 protected:
  // Returns the first line of the acknowledgement file. When nothing was written, find gives npos
  // and substr returns the empty text, which is just what a row with an empty sendLine expects.
  std::string SendLineFor(const DecisionCase& c) {
    // The values count by their order: RetryTest leaves out the "#" lines in some configurations
    // and still gets its acknowledgements. Of the four logo entries behind ACK.TXT, the last is
    // the acknowledgement's. The closing entries exclude one BBS and two regions, which the rows
    // below rely on.
    WriteFile("TAGREPLY.CFG",
              Crlf({"# last message handled", "00100", "# own call", c.ownCall, "ACK.TXT", "NOLOGO", "NOLOGO", "NOLOGO",
                    "NOLOGO", "A", "# known recipients", "QX2DEF", "# no acknowledgements", "QY9XYZ", ".US", ".#NRW"}));
    WriteFile("IN.TXT", c.message);
    // Emptied for each row; otherwise the send line of an earlier row would still be the first
    // line and be taken for this row's result.
    WriteFile("ACK.TXT", "");
    LogStart("D 1.CMP IN.TXT");
    ProcessIncoming(MakeText("IN.TXT"));
    logLine = LogLine();
    LogFinish();
    std::string written = ReadFile("ACK.TXT");
    return written.substr(0, written.find("\r\n"));
  }
  // Overwritten by each SendLineFor call, so it must be looked at before the next row runs.
  std::string logLine;
};

// The rows on call signs rest on a comparison of at most six characters, ending earlier at an at
// sign. "QX1ABCD" is cut to "QX1ABC" and matches that own call, but can never equal an own call of
// seven characters. "QX1AB@" gives "QX1AB" and matches, while "QX1ABC" does not match the own call
// "QX1AB".
TEST_F(AcknowledgeTest, DecidesOnTheRequestTheRecipientAndTheSender) {
  // Names a BBS other than the QY1BBS of the first line, so the send line shows that the address
  // came from the routing line.
  const std::string routed = "R:231004/1739Z @:QY2BBS.DEU.EU";
  const DecisionCase cases[] = {
      {"a request line", "QX1ABC", Crlf({"SPQX1ABC@QY1BBS<QX9ZZB", "Meeting", routed, "", "/ACK"}),
       "SPQX9ZZB@QY2BBS.DEU.EU<QX1ABC"},
      {"\"ack\" from character 2 on is no request", "QX1ABC",
       Crlf({"SPQX1ABC@QY1BBS<QX9ZZB", "Meeting", routed, "", "Back soon"}), ""},
      {"a recipient of seven characters: its first six count", "QX1ABC",
       Crlf({"SPQX1ABCD@QY1BBS<QX9ZZB", "Meeting", routed, "", "/ACK"}), "SPQX9ZZB@QY2BBS.DEU.EU<QX1ABC"},
      {"an own call of seven characters never matches", "QX1ABCD",
       Crlf({"SPQX1ABCD@QY1BBS<QX9ZZB", "Meeting", routed, "", "/ACK"}), ""},
      {"a short own call and a recipient ending at the at sign", "QX1AB",
       Crlf({"SPQX1AB@QY1BBS<QX9ZZB", "Meeting", routed, "", "/ACK"}), "SPQX9ZZB@QY2BBS.DEU.EU<QX1AB"},
      {"the same in a header pair", "QX1AB",
       Crlf({"SPQX1AB@QY1BBS<QX9ZZB", "Meeting", "FROM: QX9ZZB@QY7KMD", "TO:   QX1AB@QY1BBS", "/ACK"}),
       "SPQX9ZZB@QY7KMD<QX1AB"},
      {"a short own call is not the start of a recipient", "QX1AB",
       Crlf({"SPQX1ABC@QY1BBS<QX9ZZB", "Meeting", routed, "", "/ACK"}), ""},
      {"routing lines that run to the end of the file", "QX1ABC",
       Crlf({"SPQX1ABC@QY1BBS<QX9ZZB", "Meeting", "/ACK", "R:231004/1745Z @:QY1BBS.DEU.EU", routed}), ""},
      {"routing lines and exactly one more line", "QX1ABC",
       Crlf({"SPQX1ABC@QY1BBS<QX9ZZB", "Meeting", "R:231004/1745Z @:QY1BBS.DEU.EU", routed, "/ACK"}), ""},
  };
  // EXPECT instead of ASSERT lets the remaining rows run after a failure; the row's name tells
  // which one failed.
  for (const DecisionCase& c : cases) EXPECT_EQ(SendLineFor(c), c.sendLine) << c.name;
}

// Puts the routing lines right behind the subject. The empty line ends their run, and the two
// lines after it keep the message clear of the case where too little follows the routing. With an
// empty list, the subject is the only line that can look like a routing line.
std::string Routed(std::initializer_list<std::string> routing, const std::string& subject = "Meeting") {
  std::string message = Crlf({"SPQX1ABC@QY1BBS<QX9ZZB", subject});
  for (const std::string& line : routing) message += Crlf({line});
  return message + Crlf({"", "Hello Hans,", "/ACK"});
}

// Has no routing line, so the BBS must come from the "FROM:" header. The rows pass QX4ANN there
// while the first line says QX9ZZB, which shows whose name is used.
std::string Headed(const std::string& from) {
  return Crlf({"SPQX1ABC@QY1BBS<QX9ZZB", "Meeting", "FROM: " + from, "TO:   QX1ABC@QY1BBS", "", "/ACK"});
}

// The sender's home BBS, as BBS programs write it in routing lines and
// headers. The station excludes the BBS QY9XYZ and the regions .US and
// .#NRW.
TEST_F(AcknowledgeTest, TakesTheHomeBbsFromTheFieldThatNamesIt) {
  const char* none = "";
  const DecisionCase cases[] = {
      // The field right behind the date stamp, blanks allowed behind the marker.
      {"a blank behind \"@\"", "QX1ABC", Routed({"R:231001/0000Z @ QY8Q.#TO.ON.CAN.NOAM"}),
       "SPQX9ZZB@QY8Q.#TO.ON.CAN.NOAM<QX1ABC"},
      {"a blank behind \"@:\"", "QX1ABC", Routed({"R:231001/0000Z @: QY2BBS.#SAW.SAA.DEU.EU"}),
       "SPQX9ZZB@QY2BBS.#SAW.SAA.DEU.EU<QX1ABC"},
      {"\"@:\" with nothing behind it", "QX1ABC", Routed({"R:231001/0000Z @:"}), none,
       R"(not acknowledged: sender "QX9ZZB" with an empty BBS address in routing line "R:231001/0000Z @:")"},
      {"\"@:\" and blanks", "QX1ABC", Routed({"R:231001/0000Z @:   "}), none, "with an empty BBS address"},
      {"\"@:\" and then a location", "QX1ABC", Routed({"R:231001/0000Z @: [info@club]"}), none,
       "with an empty BBS address in routing line \"R:231001/0000Z @: [info@club]\""},
      {"regions without a BBS call", "QX1ABC", Routed({"R:231001/0000Z @:.#NRW.DEU.EU"}), none,
       "with an empty BBS address"},
      {"an SSID without a BBS call", "QX1ABC", Routed({"R:231001/0000Z @:-8.DEU.EU"}), none,
       "with an empty BBS address"},
      {"an at sign in the location alone", "QX1ABC", Routed({"R:231004/1739Z QY2BBS [info@club]"}), none,
       "not acknowledged: sender \"QX9ZZB\" without a BBS: routing line \"R:231004/1739Z QY2BBS [info@club]\" "
       "names none behind its date"},
      {"an at sign in the bulletin identifier alone", "QX1ABC", Routed({"R:231004/1739Z #:4711 $:77@QY2"}), none,
       "names none behind its date"},
      {"a subject \"R:\" with an at sign, and no routing line", "QX1ABC", Routed({}, "R:Meet @club at 8"), none,
       "routing line \"R:Meet @club at 8\" names none behind its date"},
      {"no at sign at all", "QX1ABC", Routed({"R:231004/1739Z QY2BBS"}), none, "names none behind its date"},
      // What the address is made: capitals, no SSID, no junk behind it.
      {"an SSID, and a region excluded", "QX1ABC", Routed({"R:231004/1739Z @:QY3K-8.#NCA.CA.US.NOAM"}), none,
       R"(not acknowledged: sender "QX9ZZB@QY3K.#NCA.CA.US.NOAM" excluded by no-acknowledgement entry ".US")"},
      {"an SSID, and a host name behind it", "QX1ABC", Routed({"R:231004/1739Z @QY1NOS-2 qy1nos.ampr.org"}),
       "SPQX9ZZB@QY1NOS<QX1ABC"},
      {"an SSID of two digits", "QX1ABC", Routed({"R:231004/1739Z @:QY4BBS-15.#NSW.AUS.OC"}),
       "SPQX9ZZB@QY4BBS.#NSW.AUS.OC<QX1ABC"},
      {"no SSID: a dash and three digits", "QX1ABC", Routed({"R:231004/1739Z @:QY4BBS-150.#NSW.AUS.OC"}),
       "SPQX9ZZB@QY4BBS<QX1ABC"},
      {"no SSID: a dash, a digit and a letter", "QX1ABC", Routed({"R:231004/1739Z @:QY4BBS-1X.#NSW.AUS.OC"}),
       "SPQX9ZZB@QY4BBS<QX1ABC"},
      {"lower case, the BBS excluded", "QX1ABC", Routed({"R:231004/1739Z @:qy9xyz.#nrw.deu.eu"}), none,
       R"(sender "QX9ZZB@QY9XYZ.#NRW.DEU.EU" excluded by no-acknowledgement entry "QY9XYZ")"},
      {"lower case, a region excluded", "QX1ABC", Routed({"R:231004/1739Z @:qy8abc.#nrw.deu.eu"}), none,
       "excluded by no-acknowledgement entry \".#NRW\""},
      {"mixed case, the BBS excluded", "QX1ABC", Routed({"R:231004/1739Z @:Qy9XYZ.#SAW.SAA.DEU.EU"}), none,
       "excluded by no-acknowledgement entry \"QY9XYZ\""},
      {"lower case, acknowledged in capitals", "QX1ABC", Routed({"R:231004/1739Z @:qy2bbs.#saw.saa.deu.eu"}),
       "SPQX9ZZB@QY2BBS.#SAW.SAA.DEU.EU<QX1ABC"},
      {"a comma behind", "QX1ABC", Routed({"R:231004/1739Z @:QY2BBS.#SAW.DEU.EU,"}),
       "SPQX9ZZB@QY2BBS.#SAW.DEU.EU<QX1ABC"},
      {"a dot behind", "QX1ABC", Routed({"R:231004/1739Z @:QY6BBS.#NCA.CA.USA.NOAM."}),
       "SPQX9ZZB@QY6BBS.#NCA.CA.USA.NOAM<QX1ABC"},
      {"a semicolon behind", "QX1ABC", Routed({"R:231004/1739Z @:QY2BBS.#SAW.DEU.EU;"}),
       "SPQX9ZZB@QY2BBS.#SAW.DEU.EU<QX1ABC"},
      {"a location right behind", "QX1ABC", Routed({"R:231004/1739Z @:QY6BBS.#NCA.CA.USA.NOAM[Testcity]"}),
       "SPQX9ZZB@QY6BBS.#NCA.CA.USA.NOAM<QX1ABC"},
      {"a \">\" behind", "QX1ABC", Routed({"R:231004/1739Z @:QY4BBS.#NSW.AUS.OC>"}),
       "SPQX9ZZB@QY4BBS.#NSW.AUS.OC<QX1ABC"},
      {"a slash behind", "QX1ABC", Routed({"R:231004/1739Z @:QY5BBS.#SP.BRA.SOAM/"}),
       "SPQX9ZZB@QY5BBS.#SP.BRA.SOAM<QX1ABC"},
      // The forms that BBS programs write, as they always were read.
      {"\"@:\", number, location and bulletin identifier", "QX1ABC",
       Routed({"R:231004/1739Z @:QY2BBS.#SAW.SAA.DEU.EU #:18122 [Testcity] $:4711_QY2BBS"}),
       "SPQX9ZZB@QY2BBS.#SAW.SAA.DEU.EU<QX1ABC"},
      {"a message number in front of the at sign", "QX1ABC",
       Routed({"R:231004/1112Z 2620@QY5BBS.#KEH.BAY.DEU.EU V6.0.23"}), "SPQX9ZZB@QY5BBS.#KEH.BAY.DEU.EU<QX1ABC"},
      {"\"@\" and a location, a small z", "QX1ABC", Routed({"R:930617/2243z @QY0GE.#SL.DEU.EU [BBS Testcity]"}),
       "SPQX9ZZB@QY0GE.#SL.DEU.EU<QX1ABC"},
      {"a blank in front of the date", "QX1ABC", Routed({"R: 231004/1739Z @:QY2BBS.DEU.EU"}),
       "SPQX9ZZB@QY2BBS.DEU.EU<QX1ABC"},
      {"\"@:\" right behind the date", "QX1ABC", Routed({"R:231004/1739Z@:QY2BBS.DEU.EU"}),
       "SPQX9ZZB@QY2BBS.DEU.EU<QX1ABC"},
      {"an at sign in the location behind the address", "QX1ABC",
       Routed({"R:231004/1739Z @:QY2BBS.DEU.EU [info@club]"}), "SPQX9ZZB@QY2BBS.DEU.EU<QX1ABC"},
      {"a second origin behind the address", "QX1ABC", Routed({"R:231004/1739Z @:QY2BBS.#SAW.DEU.EU<QX5EVL"}),
       "SPQX9ZZB@QY2BBS.#SAW.DEU.EU<QX1ABC"},
      {"several hops: the last line of the run", "QX1ABC",
       Routed({"R:231004/1745Z @:QY1BBS.#NRW.DEU.EU #:4711", "R:231004/1739Z @:QY2BBS.#SAW.SAA.DEU.EU #:18122"}),
       "SPQX9ZZB@QY2BBS.#SAW.SAA.DEU.EU<QX1ABC"},
      {"a subject \"R:\" in front of the run", "QX1ABC",
       Routed({"R:231004/1739Z @:QY2BBS.DEU.EU"}, "R:Meet @club at 8"), "SPQX9ZZB@QY2BBS.DEU.EU<QX1ABC"},
      {"a second run after an empty line is body", "QX1ABC",
       Crlf({"SPQX1ABC@QY1BBS<QX9ZZB", "Meeting", "R:231004/1739Z @:QY2BBS.DEU.EU", "",
             "R:231004/1700Z @:QY9XYZ.DEU.EU", "/ACK"}),
       "SPQX9ZZB@QY2BBS.DEU.EU<QX1ABC"},
      // A "FROM:" header's BBS is held to the same rules.
      {"a header in lower case, the BBS excluded", "QX1ABC", Headed("qx4ann@qy9xyz.deu.eu"), none,
       R"(not acknowledged: sender "qx4ann@QY9XYZ.DEU.EU" excluded by no-acknowledgement entry "QY9XYZ")"},
      {"a header with an SSID and a comma", "QX1ABC", Headed("QX4ANN@QY2BBS-1.#SAW.DEU.EU,"),
       "SPQX4ANN@QY2BBS.#SAW.DEU.EU<QX1ABC"},
      {"a header with nothing behind the at sign", "QX1ABC", Headed("QX4ANN@ (Anna)"), none,
       "not acknowledged: sender \"QX4ANN@\" with an empty BBS address"},
      {"a header with an at sign only in a comment", "QX1ABC", Headed("QX4ANN (Anna@home)"), none,
       "not acknowledged: sender \"QX4ANN\" without a BBS"},
      {"a header with a bulletin identifier and an origin behind", "QX1ABC",
       Headed("QX4ANN@QY2BBS.EU $QX1ABC_4711<QX5EVL"), "SPQX4ANN@QY2BBS.EU<QX1ABC"},
  };
  for (const DecisionCase& c : cases) {
    // This call also fills logLine, so it has to come before the check of the reason below.
    EXPECT_EQ(SendLineFor(c), c.sendLine) << c.name;
    if (c.why != nullptr) {
      EXPECT_NE(logLine.find(c.why), std::string::npos) << c.name << "\n" << logLine;
    }
  }
}

}  // namespace

// The host runs the same command again when a run has not ended well. What
// the second run finds of the first, and what it must leave: the sender
// gets one acknowledgement of each message, and nothing that is not the
// filter's own is ever cut.
struct RetryCase {
  const char* name;
  // A plain function pointer, which the lambdas fit because they capture nothing. What they need
  // comes in as arguments: the text that stood in the file before, and the acknowledgement the
  // first run appended.
  void (*between)(const std::string& old, const std::string& ack);  // after the first run
  // A further letter, C, stands for the first 40 characters of A, used by the row that cuts the
  // acknowledgement there.
  const char* wanted;  // the acknowledgement file: O old text, A the message's acknowledgement,
                       // N the next message's, X the other program's text
};

const std::string kOtherText = Crlf({"SPQX7OTH@QY1BBS<QX1ABC", "Hello", "/EX"});

// "Our antenna" and "Our meeting" both have 11 characters, so the two messages differ in content
// but not in size.
std::string Received(const char* subject) {
  return Crlf({"SPQX1ABC@QY1BBS<QX9ZZB", subject, "R:231004/1739Z @:QY2BBS.DEU.EU", "", "/ACK"});
}

// Puts fixed letters in place of date and time, since two runs may fall into different seconds and
// would then differ in nothing else. The pattern includes the words around the stamp, so other
// digits stay untouched.
std::string Unstamped(const std::string& text) {
  static const std::regex kStamp(R"(on \d\d/\d\d/\d{4} at local time \d\d:\d\d:\d\d\.)");
  return std::regex_replace(text, kStamp, "on DD/MM/YYYY at local time hh:mm:ss.");
}

class RetryTest : public test::StationFolder {
 protected:
  void SetUp() override {
    StationFolder::SetUp();
    WriteFile("TAGREPLY.CFG",
              Crlf({"# last message handled", "00100", "# own call", "QX1ABC", "ACK.TXT", "NOLOGO", "NOLOGO", "NOLOGO",
                    "LOGO.TXT", "A", "# known recipients", "QX2DEF", "# no acknowledgements", "QY9XYZ"}));
    // The long line makes the acknowledgement larger than the 4100 bytes that one row below turns
    // to zeros, so that its beginning survives.
    WriteFile("LOGO.TXT", "73 de QX1ABC\n" + std::string(5000, '=') + "\n");
  }
};

TEST_F(RetryTest, AcknowledgesEachMessageOnce) {
  // The second run has to tell apart files that look alike. A file back at its old size means the
  // acknowledgement was lost, and it is written again; an empty file means the host took it, and
  // nothing is added. A damaged note proves nothing, so the message is acknowledged once more.
  const RetryCase cases[] = {
      {"the same message again", [](const std::string&, const std::string&) {}, "OA"},
      {"a new message of the same size in the same name",
       [](const std::string&, const std::string&) { WriteFile("IN.TXT", Received("Our meeting")); }, "OAN"},
      {"the same text decoded once more into the name",
       [](const std::string&, const std::string&) {
         // Only the file's time changes, not its text. That is enough to make it a newly received
         // message, which gets its own acknowledgement.
         std::filesystem::last_write_time("IN.TXT",
                                          std::filesystem::last_write_time("IN.TXT") + std::chrono::seconds(2));
       },
       "OAA"},
      {"the acknowledgement never reached the file",
       [](const std::string& old, const std::string&) { std::filesystem::resize_file("ACK.TXT", old.size()); }, "OA"},
      {"the acknowledgement cut short",
       [](const std::string& old, const std::string& ack) {
         // Half of the acknowledgement remains. The wanted "OA" means that this rest is removed
         // before the whole text is written, not left in front of it.
         std::filesystem::resize_file("ACK.TXT", old.size() + ack.size() / 2);
       },
       "OA"},
      {"the end of the acknowledgement still zeros, as a power cut leaves it",
       [](const std::string& old, const std::string& ack) {
         std::string text = ReadFile("ACK.TXT");
         // The file keeps its full length and only its last 4100 bytes are zeros, so a check of
         // the size alone would take the acknowledgement for complete.
         std::fill(text.begin() + static_cast<std::ptrdiff_t>(old.size() + ack.size() - 4100), text.end(), '\0');
         WriteFile("ACK.TXT", text);
       },
       "OA"},
      {"the host has taken the file", [](const std::string&, const std::string&) { WriteFile("ACK.TXT", ""); }, ""},
      {"another program has appended behind it",
       [](const std::string& old, const std::string& ack) { WriteFile("ACK.TXT", old + ack + kOtherText); }, "OAX"},
      {"another program's text in its place",
       [](const std::string& old, const std::string&) { WriteFile("ACK.TXT", old + kOtherText); }, "OXA"},
      {"a cut acknowledgement with another program's text behind it",
       [](const std::string& old, const std::string& ack) {
         // Here the fragment is no longer at the end of the file. Cutting it off would take the
         // other program's text along, so it stays and the new acknowledgement goes behind both.
         WriteFile("ACK.TXT", old + ack.substr(0, 40) + kOtherText);
       },
       "OCXA"},
      {"a note that names no whole acknowledgement file",
       [](const std::string&, const std::string&) { WriteFile("LASTACK.TMP", ReadFile("LASTACK.TMP") + "x"); }, "OAA"},
  };
  for (const RetryCase& c : cases) {
    const std::string old = Crlf({"SPQX4OLD@QY2BBS<QX1ABC", "Earlier", "/EX"});
    // The earlier row's note may describe this very message; left in place, it could keep the run
    // below from acknowledging.
    std::filesystem::remove("LASTACK.TMP");
    WriteFile("ACK.TXT", "");
    WriteFile("IN.TXT", Received("Our antenna"));
    ProcessIncoming(MakeText("IN.TXT"));  // the first message's acknowledgement, alone
    const std::string ack = ReadFile("ACK.TXT");
    WriteFile("ACK.TXT", "");
    WriteFile("IN.TXT", Received("Our meeting"));
    ProcessIncoming(MakeText("IN.TXT"));  // the next message's
    // Taken from a file emptied beforehand, so it holds the second message's acknowledgement
    // alone, ready to stand for N.
    const std::string next = ReadFile("ACK.TXT");

    // The real first run starts here, without a note and with older text in the file, which must
    // still be in front afterwards.
    std::filesystem::remove("LASTACK.TMP");
    WriteFile("ACK.TXT", old);
    WriteFile("IN.TXT", Received("Our antenna"));
    ProcessIncoming(MakeText("IN.TXT"));
    // The acknowledgement this run wrote, with the time its note holds: the
    // clock may have ticked since the first run.
    const std::string after = ReadFile("ACK.TXT");
    // Must stop the test on failure: if the file had become shorter than the old text, the substr
    // below would throw.
    ASSERT_EQ(after.substr(0, old.size()), old) << c.name;
    const std::string written = after.substr(old.size());
    ASSERT_EQ(Unstamped(written), Unstamped(ack)) << c.name;
    // Changes the station's files between the two runs, as the row describes, before the same
    // command is repeated.
    c.between(old, written);
    ProcessIncoming(MakeText("IN.TXT"));
    std::string wanted;
    // Builds the expected file letter by letter. For "OCXA" it joins the old text, 40 characters
    // of the acknowledgement, the other program's message and a whole acknowledgement. Those 40
    // characters are the send line with its line end (31), "QuilAck:" (8) and the subject's first
    // letter, so the cut lies before the time stamp.
    for (const char* part = c.wanted; *part != '\0'; ++part) {
      wanted += *part == 'O'   ? old
                : *part == 'A' ? written
                : *part == 'N' ? next
                : *part == 'C' ? written.substr(0, 40)
                               : kOtherText;
    }
    EXPECT_EQ(Unstamped(ReadFile("ACK.TXT")), Unstamped(wanted)) << c.name;
  }
}

// A station may give the note's name to a file of its own: that file is
// never written over, and the runs keep no note (each acknowledges).
TEST_F(RetryTest, NeverWritesTheNoteOverAFileOfTheStation) {
  struct Case {
    const char* ackFile;
    const char* ackLogo;
  };
  // The name is given first to the acknowledgement file, which grows with each run, and then to
  // the logo, which is only read.
  for (const Case& c : {Case{"LASTACK.TMP", "NOLOGO"}, Case{"ACK.TXT", "LASTACK.TMP"}}) {
    WriteFile("TAGREPLY.CFG", Crlf({"00100", "QX1ABC", c.ackFile, "NOLOGO", "NOLOGO", "NOLOGO", c.ackLogo, "A"}));
    const std::string held = Crlf({"73 de QX1ABC"});
    WriteFile("LASTACK.TMP", held);
    WriteFile("ACK.TXT", "");
    WriteFile("IN.TXT", Received("Our antenna"));
    ProcessIncoming(MakeText("IN.TXT"));
    const std::string once = ReadFile(c.ackFile);
    ProcessIncoming(MakeText("IN.TXT"));
    const std::string twice = ReadFile(c.ackFile);
    // When the acknowledgement file is LASTACK.TMP, it already starts with the held line, which is
    // skipped; ACK.TXT was emptied, so there the acknowledgement starts at 0.
    const std::string ack = once.substr(std::string(c.ackFile) == "LASTACK.TMP" ? held.size() : 0);
    // Without a note the second run cannot know of the first, so the same acknowledgement is
    // expected twice.
    EXPECT_EQ(Unstamped(twice), Unstamped(once + ack)) << c.ackFile << " " << c.ackLogo;
    // Compares only the beginning, because in the first case acknowledgements are rightly appended
    // behind the held line.
    EXPECT_EQ(ReadFile("LASTACK.TMP").substr(0, held.size()), held) << c.ackFile << " " << c.ackLogo;
    // Guards the comparison above, which would also hold if neither run had written anything.
    EXPECT_NE(ack.find("SPQX9ZZB@QY2BBS.DEU.EU<QX1ABC"), std::string::npos) << c.ackFile << " " << c.ackLogo;
  }
}

// An acknowledgement logo that is missing but named like the note: the
// note is never made under that name, in whatever spelling, or the next
// acknowledgement would carry the note's lines as its logo.
TEST_F(RetryTest, NeverMakesTheNoteUnderAMissingLogosName) {
  for (const char* logo : {"LASTACK.TMP", "./LASTACK.TMP", "lastack.tmp"}) {
    // Where the folder tells capitals from small letters, "lastack.tmp" is a different file from
    // the note, and the note may then be made.
    if (std::string(logo) == "lastack.tmp" && !test::FolderIgnoresCase()) continue;
    WriteFile("TAGREPLY.CFG", Crlf({"00100", "QX1ABC", "ACK.TXT", "NOLOGO", "NOLOGO", "NOLOGO", logo, "A"}));
    // The logo must really be missing at the start, and a file left by an earlier spelling would
    // spoil the check below.
    std::filesystem::remove("LASTACK.TMP");
    WriteFile("ACK.TXT", "");
    WriteFile("IN.TXT", Received("Our antenna"));
    ProcessIncoming(MakeText("IN.TXT"));
    EXPECT_FALSE(test::Exists("LASTACK.TMP")) << logo;
    const std::string once = ReadFile("ACK.TXT");
    EXPECT_EQ(once.find("/EX"), once.find("\r\n\r\n/EX") + 4) << logo;  // no logo lines before the end line
  }
}
