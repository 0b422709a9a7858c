// SPDX-License-Identifier: MIT
// platform_system_test.cpp - what the system's platform layers, POSIX and
// Windows, give beyond the cases every platform shares (platform_test.cpp):
// the access rights of the disk, the local clock as the C library reads
// it, and which program files the system starts. What POSIX alone does is in platform_posix_test.cpp.
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/platform_check.h"
#include "test_support.h"

namespace {

using test::ReadFile;
using test::WriteFile;

class SystemPlatformTest : public test::StationFolder {};

// A file the user may not write is not replaced, though its folder is
// writable; the new text stays under its own name.
TEST_F(SystemPlatformTest, ReplaceRefusesAFileTheUserMayNotWrite) {
  namespace fs = std::filesystem;
  WriteFile("TAGREPLY.CFG", "old");
  WriteFile("TEMP.TMP", "new");
  fs::permissions("TAGREPLY.CFG", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // On Windows the file is read-only whoever runs (Wine keeps the mark as
  // the file's write bits, and may run as root).
  if (platform::Inspect("TAGREPLY.CFG").writable) {
    GTEST_SKIP() << "this user (root, or one with the right to write any file) writes a read-only file too, so "
                    "the refusal cannot be seen here: run the tests as another user to see it";
  }
  EXPECT_EQ(platform::Replace("TEMP.TMP", "TAGREPLY.CFG"), platform::kAccessDenied);
  EXPECT_EQ(ReadFile("TAGREPLY.CFG"), "old");
  EXPECT_EQ(ReadFile("TEMP.TMP"), "new");
  fs::permissions("TAGREPLY.CFG", fs::perms::owner_write, fs::perm_options::add);
}

TEST(LocalTime, ReadsACalendarDate) {
  platform::ClockReading now = platform::LocalTime();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  EXPECT_LE(now.second, 60);
}

// The C library's own reading of the local time at `at`.
platform::ClockReading LibraryReading(std::time_t at) {
  const std::tm local = *std::localtime(&at);  // the tests read the clock from one thread
  platform::ClockReading reading;
  reading.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  reading.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  reading.day = static_cast<std::uint16_t>(local.tm_mday);
  reading.hour = static_cast<std::uint16_t>(local.tm_hour);
  reading.minute = static_cast<std::uint16_t>(local.tm_min);
  reading.second = static_cast<std::uint16_t>(local.tm_sec);
  return reading;
}

std::string Shown(const platform::ClockReading& r) {
  return std::to_string(r.day) + "/" + std::to_string(r.month) + "/" + std::to_string(r.year) + " " +
         std::to_string(r.hour) + ":" + std::to_string(r.minute) + ":" + std::to_string(r.second);
}

// Every field, January as month 1: a reading between two of the library's
// agrees with one of them, whichever side of a tick of the second it fell.
TEST(LocalTime, AgreesWithTheCLibrary) {
  std::time_t before = std::time(nullptr);
  platform::ClockReading now = platform::LocalTime();
  std::time_t after = std::time(nullptr);
  std::string shown = Shown(now);
  std::string first = Shown(LibraryReading(before));
  std::string second = Shown(LibraryReading(after));
  EXPECT_TRUE(shown == first || shown == second) << shown << " against " << first << " and " << second;
}

// The execute permission does not make a file a program: what its first
// bytes are decides whether the system starts it.
TEST(JudgeProgram, TellsWhatThisSystemStarts) {
  using platform::ProgramForm;
  struct Row {
    const char* what;
    std::string head;
    ProgramForm form;
    bool starts;
  };
  const Row rows[] = {
      {"an empty file", "", ProgramForm::Empty, false},
      {"a script without \"#!\"", "compress \"$@\"\n", ProgramForm::Text, false},
      {"a program of this system", test::StartingProgram(),
#if defined(_WIN32)
       ProgramForm::DosOrWindows,
#else
       ProgramForm::Script,
#endif
       true},
      {"an ELF object file", test::Elf(1, 62), ProgramForm::Unix, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    platform::ProgramFacts facts =
        platform::JudgeProgram(reinterpret_cast<const unsigned char*>(row.head.data()), row.head.size());
    EXPECT_EQ(facts.form, row.form);
    EXPECT_EQ(facts.starts, row.starts);
  }
}

}  // namespace
