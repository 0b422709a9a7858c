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

}  // namespace
