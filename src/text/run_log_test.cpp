// SPDX-License-Identifier: MIT
// run_log_test.cpp - the run log: only where it exists, one whole line per run, no control characters.
#include "text/run_log.h"

#include <regex>
#include <string>

#include "test_support.h"

namespace {

class RunLog : public test::StationFolder {};

TEST_F(RunLog, StationWithoutLogGetsNone) {
  LogStart("E 00101.MSG");
  LogNote({"rebuilt"});
  LogFinish();
  EXPECT_FALSE(test::Exists(kRunLogName));
}

TEST_F(RunLog, AppendsOneLinePerRunInParts) {
  test::WriteFile(kRunLogName, "kept\n");
  LogStart("E 00101.MSG 00101.CMP");
  LogNote({"rebuilt with header logo ", "HEADER.LOG"});
  LogNote({"recipient QX5NEW"});
  LogMore({" new"});
  LogFinish();
  LogStart("");
  LogFinish();
  std::string end(platform::NativeLineEnd());
  EXPECT_TRUE(std::regex_match(test::ReadFile(kRunLogName),
                               std::regex("kept\n"
                                          "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                          "\"E 00101.MSG 00101.CMP\" rebuilt with header logo HEADER.LOG; "
                                          "recipient QX5NEW new" +
                                          end + "[0-9 :-]{20}\"\"" + end)))
      << test::ReadFile(kRunLogName);
}

// A subject or a call sign from a received message could hold a line end
// of its own, in ASCII, in an eight-bit character set (NEL, CSI) or in
// UTF-8 (the line and paragraph separators); in the log it must not start
// a forged line for any reader.
TEST_F(RunLog, LineEndsOfEveryKindShowAsBlanks) {
  test::WriteFile(kRunLogName, "");
  LogStart("D\t1.CMP");
  LogNote({"sender QX9\nZZB\r@QY2BBS\x7f \x85\x9b\xe2\x80\xa8/EX\xe2\x80\xa9 \xc3\xa4"});
  LogFinish();
  std::string line = test::ReadFile(kRunLogName);
  EXPECT_NE(line.find("\"D 1.CMP\" sender QX9 ZZB @QY2BBS     /EX  \xc3\xa4" + std::string(platform::NativeLineEnd())),
            std::string::npos)
      << line;
}

TEST_F(RunLog, NotesOutsideARunGoNowhere) {
  test::WriteFile(kRunLogName, "");
  LogNote({"before"});
  LogFinish();
  LogStart("e");
  LogFinish();
  LogNote({"after"});
  LogFinish();
  std::string log = test::ReadFile(kRunLogName);
  EXPECT_EQ(log.find("before"), std::string::npos);
  EXPECT_EQ(log.find("after"), std::string::npos);
  EXPECT_NE(log.find("\"e\""), std::string::npos);
}

TEST_F(RunLog, LogThatCannotBeWrittenIsSkipped) {
  test::MakeFolder(kRunLogName);
  LogStart("e");
  LogFinish();
  EXPECT_TRUE(test::IsFolder(kRunLogName));
}

}  // namespace
