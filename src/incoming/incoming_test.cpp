// incoming_test.cpp - the acknowledgement message, line by line.
#include "incoming/incoming.h"

#include "test_support.h"

namespace {

using test::Crlf;
using test::ReadFile;
using test::WriteFile;

class AckMessageTest : public test::StationFolder {
 protected:
  std::string Write(const char* sender, const char* subject, const char* ackLogo) {
    Settings settings;
    settings.OwnCall = MakeText("QX1ABC");
    settings.AckLogo = MakeText(ackLogo);
    TextFile logo;
    OpenLogo(settings.AckLogo, logo);
    TextFile out;
    OpenForAppend(out, "ACK.OUT");
    platform::ClockReading clock;
    clock.year = 1996;
    clock.month = 2;
    clock.day = 1;
    clock.hour = 9;
    clock.minute = 5;
    clock.second = 3;
    WriteAckMessage(out, MakeText(sender), MakeText(subject), settings, logo, clock);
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

TEST_F(AckMessageTest, LogoGivesAtMostThreeLines) {
  WriteFile("ACKLOGO.TXT", "73 de QX1ABC\n" + std::string(300, '=') + "\nline 3\nline 4\n");
  EXPECT_EQ(Write("QX9ZZB@QY7KMD.ITA.EU", "Meeting", "ACKLOGO.TXT"),
            kHead + Crlf({"73 de QX1ABC", std::string(300, '='), "line 3", "", "/EX"}));
}

TEST_F(AckMessageTest, EmptyLogoGivesOneEmptyLine) {
  WriteFile("EMPTY.TXT", "");
  EXPECT_EQ(Write("QX9ZZB@QY7KMD.ITA.EU", "Meeting", "EMPTY.TXT"), kHead + Crlf({"", "", "/EX"}));
}

TEST_F(AckMessageTest, EmptySubject) {
  std::string text = Write("QX9ZZB@QY7KMD", "", "NOLOGO");
  EXPECT_EQ(text.substr(0, text.find("\r\n\r\n")), "SPQX9ZZB@QY7KMD<QX1ABC\r\nQuilAck:");
}

TEST_F(AckMessageTest, ReceivedTextNeverStartsALine) {
  std::string text = Write("QX9ZZB@QY7\n/EX\nSP QX1", "hi\n/EX\nSP QX2@QY\r\x7f", "NOLOGO");
  EXPECT_EQ(text.substr(0, text.find("\r\n\r\n")), "SPQX9ZZB@QY7 /EX SP QX1<QX1ABC\r\nQuilAck:hi /EX SP QX2@QY  ");
  // Every line of the acknowledgement file ends with CR LF, and no LF or CR stands alone.
  for (std::size_t i = 0; i < text.size(); ++i) {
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
  const char* ownCall;
  std::string message;
  const char* sendLine;  // of the acknowledgement; empty: none is written
};

class AcknowledgeTest : public test::StationFolder {
 protected:
  std::string SendLineFor(const DecisionCase& c) {
    WriteFile("TAGREPLY.CFG",
              Crlf({"# last message handled", "00100", "# own call", c.ownCall, "ACK.TXT", "NOLOGO", "NOLOGO", "NOLOGO",
                    "NOLOGO", "A", "# known recipients", "QX2DEF", "# no acknowledgements", "QY9XYZ"}));
    WriteFile("IN.TXT", c.message);
    WriteFile("ACK.TXT", "");
    ProcessIncoming(MakeText("IN.TXT"));
    std::string written = ReadFile("ACK.TXT");
    return written.substr(0, written.find("\r\n"));
  }
};

TEST_F(AcknowledgeTest, DecidesOnTheRequestTheRecipientAndTheSender) {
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
  for (const DecisionCase& c : cases) EXPECT_EQ(SendLineFor(c), c.sendLine) << c.name;
}

}  // namespace
