// SPDX-License-Identifier: MIT
// fatal_test.cpp - the fatal-error rule: its location code and the line that names the failure.
#include "text/fatal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "test_support.h"

namespace {

class FailureWords : public test::StationFolder {};

TEST(FatalLocation, IsFixedPerCallSite) {
  auto site = [](Site s = Site::current()) { return s; };
  Site first = site();
  Site second = site();
  char a[10];
  char b[10];
  char c[10];
  FormatLocation(first, a);
  FormatLocation(first, b);
  FormatLocation(second, c);
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"))) << a;
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
}

// The operator reads what failed, with which file, and why; the system's
// own words close the line and differ between systems.
TEST(FatalDescription, NamesCodeActionFilesAndReason) {
  struct Case {
    platform::Status code;
    Doing doing;
    const char* expected;  // up to the system's reason
  };
  const Case cases[] = {
      {platform::kFileNotFound, {"opening", "TAGREPLY.CFG"}, "error 002 (file not found) opening TAGREPLY.CFG"},
      {platform::kAccessDenied,
       {"replacing", "TAGREPLY.CFG", "TEMP.TMP", " with "},
       "error 005 (access denied) replacing TAGREPLY.CFG with TEMP.TMP"},
      {platform::kInvalidData,
       {"reading", "TAGREPLY.CFG", nullptr, " to ", "setting 2, the own call, holds a control character"},
       "error 013 (invalid data) reading TAGREPLY.CFG"},
      {platform::kDiskFull,
       {"copying", "TMP.ACK", "mail/00101.MSG"},
       "error 101 (disk full) copying TMP.ACK to mail/00101.MSG"},
      {platform::kFileNotOpen, {"reading", ""}, "error 103 (file not open) reading standard input or output"},
      {platform::kWriteProtected, {"writing", "ACKS.IMP"}, "error 150 (write-protected disk) writing ACKS.IMP"},
      {155, {"closing", "A"}, "error 155 (device failure) closing A"},
      {platform::kGeneralFailure, {}, "error 162 (general failure)"},
  };
  for (const Case& c : cases) {
    char out[300];
    std::size_t size = DescribeFailure(c.code, c.doing, out, sizeof out);
    std::string text(out, size);
    EXPECT_EQ(text.size(), std::string(out).size());
    EXPECT_EQ(text.rfind(std::string(c.expected) + ": ", 0), 0U) << text;
    EXPECT_GT(text.size(), std::string(c.expected).size() + 2) << text;
  }
}

// A failed open says what is wrong in words of the station's: a missing
// folder is no "Not a directory", whatever the system's own words are.
TEST_F(FailureWords, SayWhatIsWrong) {
  test::WriteFile("PLAIN.TXT", "text\r\n");
  std::filesystem::create_directory("FOLDER");
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
    {"out/ACKS.IMP", "error 003 (path not found) opening out/ACKS.IMP: no such folder"},
    {"ACKS.IMP", "error 002 (file not found) opening ACKS.IMP: no such file or folder"},
#if !defined(_WIN32)
    {"PLAIN.TXT/ACKS.IMP",
     "error 003 (path not found) opening PLAIN.TXT/ACKS.IMP: a part of the path is a file, not a folder"},
    {"FOLDER", "error 005 (access denied) opening FOLDER: it is a folder"},
#endif
  };
  for (const Case& c : cases) {
    platform::File file;
    platform::Status status = platform::OpenRead(c.name, file);
    char line[200];
    std::size_t size = DescribeFailure(status, Doing{"opening", c.name}, line, sizeof line);
    EXPECT_EQ(std::string(line, size), c.expected);
  }
}

// A checked call that fails stops with its code and a line naming its
// action (or the one the caller names) and its file.
TEST_F(FailureWords, CheckedCallsStopNamingTheirFile) {
  test::WriteFile("HERE.TXT", "text\r\n");
  struct Case {
    const char* name;
    void (*call)();
    int code;
    const char* expected;
  };
  const Case cases[] = {
    {"remove", [] { XRemove("GONE.TMP"); }, 2, "error 002 \\(file not found\\) removing GONE.TMP: "},
    {"replace", [] { XReplace("GONE.TMP", "HERE.TXT"); }, 2,
     "error 002 \\(file not found\\) replacing HERE.TXT with GONE.TMP: "},
  // On Windows a folder has nothing of its own to bring to the disk.
#if !defined(_WIN32)
    {"the caller's action", [] { XSyncFolderOf("NOWHERE/X", {.file = "NOWHERE/X", .action = "appending to"}); }, 2,
     "error 002 \\(file not found\\) appending to NOWHERE/X: "},
#endif
  };
  for (const Case& c : cases) EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(c.code), c.expected) << c.name;
}

TEST(FatalDescription, CutsToFitAndEndsWithNul) {
  char out[12];
  std::size_t size = DescribeFailure(platform::kFileNotFound, Doing{"opening", "TAGREPLY.CFG"}, out, sizeof out);
  EXPECT_EQ(size, 11U);
  EXPECT_STREQ(out, "error 002 (");
}

}  // namespace
