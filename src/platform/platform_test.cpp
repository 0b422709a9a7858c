// SPDX-License-Identifier: MIT
// platform_test.cpp - what the rest of the filter relies on from every
// platform layer: the same codes, the same appending, locks that never stand
// in the host's way.
#include "platform/platform.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

using platform::File;
using platform::Status;
using test::ReadFile;
using test::WriteFile;

class PlatformTest : public test::StationFolder {};

std::string ReadAll(File file) {
  std::string bytes;
  char block[64];
  for (;;) {
    std::size_t got = 0;
    EXPECT_EQ(platform::Read(file, block, sizeof block, got), platform::kOk);
    if (got == 0) return bytes;
    bytes.append(block, got);
  }
}

Status Put(File file, const std::string& bytes) {
  std::size_t stored = 0;
  Status status = platform::Write(file, bytes.data(), bytes.size(), stored);
  EXPECT_EQ(stored, status == platform::kOk ? bytes.size() : 0U) << bytes;
  return status;
}

struct OpenCase {
  const char* what;
  Status (*open)(const char*, File&);
  const char* name;
  Status expected;
};

Status RemoveName(const char* name, File& /*unused*/) { return platform::Remove(name); }
Status TakeLock(const char* name, File& file) { return platform::TakeLockFile(name, true, file); }

TEST_F(PlatformTest, RefusalsGiveTheStationsCodes) {
  std::filesystem::create_directory("FOLDER");
  WriteFile("THERE.TXT", "x");
  const OpenCase cases[] = {
      {"read a missing file", platform::OpenRead, "MISSING.TXT", platform::kFileNotFound},
      {"read in a missing folder", platform::OpenRead, "NOWHERE/X.TXT", platform::kPathNotFound},
      {"read through a file", platform::OpenRead, "THERE.TXT/X.TXT", platform::kPathNotFound},
      {"read a folder", platform::OpenRead, "FOLDER", platform::kAccessDenied},
      {"create in a missing folder", platform::CreateWrite, "NOWHERE/X.TXT", platform::kPathNotFound},
      {"create over a folder", platform::CreateWrite, "FOLDER", platform::kAccessDenied},
      {"append to a missing file", platform::OpenAppend, "MISSING.TXT", platform::kFileNotFound},
      {"append to a folder", platform::OpenAppend, "FOLDER", platform::kAccessDenied},
      {"create anew what is there", platform::CreateNew, "THERE.TXT", platform::kFileExists},
      {"lock file in a missing folder", TakeLock, "NOWHERE/X.LCK", platform::kPathNotFound},
      {"remove a missing file", RemoveName, "MISSING.TXT", platform::kFileNotFound},
      {"remove in a missing folder", RemoveName, "NOWHERE/X.TXT", platform::kPathNotFound},
  };
  for (const OpenCase& c : cases) {
    File file;
    EXPECT_EQ(c.open(c.name, file), c.expected) << c.what;
    EXPECT_EQ(file.value, platform::kNoFile) << c.what;
  }
  EXPECT_EQ(ReadFile("THERE.TXT"), "x");
}

TEST_F(PlatformTest, ClosedFileIsNotOpen) {
  WriteFile("THERE.TXT", "x");
  File file;
  ASSERT_EQ(platform::OpenRead("THERE.TXT", file), platform::kOk);
  EXPECT_EQ(platform::Close(file), platform::kOk);
  std::size_t got = 0;
  char byte = 0;
  EXPECT_EQ(platform::Read(file, &byte, 1, got), platform::kFileNotOpen);
  EXPECT_EQ(platform::Close(file), platform::kFileNotOpen);
}

TEST_F(PlatformTest, StandardStreamsAreDevicesAndStayOpen) {
  File in;
  File out;
  ASSERT_EQ(platform::OpenRead("", in), platform::kOk);
  ASSERT_EQ(platform::CreateWrite("", out), platform::kOk);
  EXPECT_TRUE(in.device);
  EXPECT_TRUE(out.device);
  EXPECT_EQ(platform::Sync(out), platform::kOk);
  EXPECT_EQ(platform::Close(in), platform::kOk);
  EXPECT_EQ(platform::Close(out), platform::kOk);
  EXPECT_EQ(out.value, platform::kNoFile);
  // Closing them did not close the program's own: they open again.
  ASSERT_EQ(platform::CreateWrite("", out), platform::kOk);
  EXPECT_NE(out.value, platform::kNoFile);
  EXPECT_EQ(platform::Close(out), platform::kOk);
}

TEST_F(PlatformTest, FilesAreDisksNotDevices) {
  File file;
  ASSERT_EQ(platform::CreateWrite("NEW.TXT", file), platform::kOk);
  EXPECT_FALSE(file.device);
  EXPECT_EQ(platform::Close(file), platform::kOk);
}

// Bytes go through untouched: no line-end translation, no Ctrl-Z end.
TEST_F(PlatformTest, BytesPassUnchanged) {
  const std::string bytes(
      "a\nb\r\nc\x1a"
      "d\0e\r",
      10);
  File file;
  ASSERT_EQ(platform::CreateWrite("RAW.BIN", file), platform::kOk);
  EXPECT_EQ(Put(file, bytes), platform::kOk);
  EXPECT_EQ(platform::Sync(file), platform::kOk);
  EXPECT_EQ(platform::Close(file), platform::kOk);
  EXPECT_EQ(ReadFile("RAW.BIN"), bytes);
  ASSERT_EQ(platform::OpenRead("RAW.BIN", file), platform::kOk);
  EXPECT_EQ(ReadAll(file), bytes);
  ASSERT_EQ(platform::Rewind(file), platform::kOk);
  EXPECT_EQ(ReadAll(file), bytes);
  EXPECT_EQ(platform::Close(file), platform::kOk);
}

TEST_F(PlatformTest, CreateWriteTruncates) {
  WriteFile("OLD.TXT", "a longer old content");
  File file;
  ASSERT_EQ(platform::CreateWrite("OLD.TXT", file), platform::kOk);
  EXPECT_EQ(Put(file, "new"), platform::kOk);
  EXPECT_EQ(platform::Close(file), platform::kOk);
  EXPECT_EQ(ReadFile("OLD.TXT"), "new");
}

// The Ctrl-Z search reads at an offset; the reading position stays.
TEST_F(PlatformTest, ReadAtLeavesThePosition) {
  WriteFile("DATA.TXT", "abcdef");
  File file;
  ASSERT_EQ(platform::OpenRead("DATA.TXT", file), platform::kOk);
  char got[8] = {};
  std::size_t size = 0;
  ASSERT_EQ(platform::Read(file, got, 2, size), platform::kOk);
  EXPECT_EQ(std::string(got, size), "ab");
  ASSERT_EQ(platform::ReadAt(file, 4, got, sizeof got, size), platform::kOk);
  EXPECT_EQ(std::string(got, size), "ef");
  ASSERT_EQ(platform::ReadAt(file, 6, got, sizeof got, size), platform::kOk);
  EXPECT_EQ(size, 0U);
  ASSERT_EQ(platform::Read(file, got, 2, size), platform::kOk);
  EXPECT_EQ(std::string(got, size), "cd");
  std::uint64_t bytes = 0;
  EXPECT_EQ(platform::Size(file, bytes), platform::kOk);
  EXPECT_EQ(bytes, 6U);
  EXPECT_EQ(platform::Close(file), platform::kOk);
}

// Appending stays at the end of the file whatever happened before: a read
// at an offset, a cut, or another run's append through a handle of its own.
TEST_F(PlatformTest, AppendingAlwaysWritesAtTheEnd) {
  WriteFile("ACK.TXT", "old\x1a");
  File first;
  File second;
  ASSERT_EQ(platform::OpenAppend("ACK.TXT", first), platform::kOk);
  char tail[4];
  std::size_t got = 0;
  ASSERT_EQ(platform::ReadAt(first, 0, tail, sizeof tail, got), platform::kOk);
  ASSERT_EQ(platform::Truncate(first, 3), platform::kOk);
  EXPECT_EQ(Put(first, "1"), platform::kOk);
  ASSERT_EQ(platform::OpenAppend("ACK.TXT", second), platform::kOk);
  EXPECT_EQ(Put(second, "2"), platform::kOk);
  EXPECT_EQ(Put(first, "3"), platform::kOk);
  EXPECT_EQ(platform::Close(second), platform::kOk);
  EXPECT_EQ(platform::Close(first), platform::kOk);
  EXPECT_EQ(ReadFile("ACK.TXT"), "old123");

  ASSERT_EQ(platform::CreateNew("NEW.TXT", first), platform::kOk);
  EXPECT_EQ(Put(first, "a"), platform::kOk);
  ASSERT_EQ(platform::OpenAppend("NEW.TXT", second), platform::kOk);
  EXPECT_EQ(Put(second, "b"), platform::kOk);
  EXPECT_EQ(Put(first, "c"), platform::kOk);
  EXPECT_EQ(platform::Close(second), platform::kOk);
  EXPECT_EQ(platform::Close(first), platform::kOk);
  EXPECT_EQ(ReadFile("NEW.TXT"), "abc");
}

// An acknowledgement file stays readable and writable for the host (and for
// every other handle) while a run holds its lock.
TEST_F(PlatformTest, LockLeavesTheDataFree) {
  WriteFile("ACK.TXT", "sent\r\n");
  File locked;
  ASSERT_EQ(platform::OpenAppend("ACK.TXT", locked), platform::kOk);
  ASSERT_EQ(platform::LockExclusive(locked), platform::kOk);
  File reader;
  ASSERT_EQ(platform::OpenRead("ACK.TXT", reader), platform::kOk);
  EXPECT_EQ(ReadAll(reader), "sent\r\n");
  EXPECT_EQ(platform::Close(reader), platform::kOk);
  File writer;
  ASSERT_EQ(platform::CreateWrite("ACK.TXT", writer), platform::kOk);
  EXPECT_EQ(Put(writer, "host"), platform::kOk);
  EXPECT_EQ(platform::Close(writer), platform::kOk);
  EXPECT_EQ(Put(locked, "+run"), platform::kOk);
  EXPECT_EQ(platform::Close(locked), platform::kOk);
  EXPECT_EQ(ReadFile("ACK.TXT"), "host+run");

  File lock;
  ASSERT_EQ(TakeLock("TAGREPLY.LCK", lock), platform::kOk);
  EXPECT_EQ(platform::Close(lock), platform::kOk);
  // Closing ended the lock: the next run gets it at once.
  ASSERT_EQ(TakeLock("TAGREPLY.LCK", lock), platform::kOk);
  EXPECT_EQ(platform::Close(lock), platform::kOk);
}

// The configuration is replaced while another run may still be reading it:
// the reader gets the old text to its end, the name then holds the new one.
TEST_F(PlatformTest, ReplaceGoesOverAFileBeingRead) {
  WriteFile("TAGREPLY.CFG", "old");
  WriteFile("TEMP.TMP", "new");
  File reader;
  ASSERT_EQ(platform::OpenRead("TAGREPLY.CFG", reader), platform::kOk);
  std::string readerGot;
  std::thread otherRun([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    readerGot = ReadAll(reader);
    platform::Close(reader);
  });
  Status replaced = platform::Replace("TEMP.TMP", "TAGREPLY.CFG");
  otherRun.join();
  EXPECT_EQ(replaced, platform::kOk);
  EXPECT_EQ(readerGot, "old");
  EXPECT_EQ(ReadFile("TAGREPLY.CFG"), "new");
  EXPECT_FALSE(test::Exists("TEMP.TMP"));
  EXPECT_EQ(platform::Replace("TEMP.TMP", "TAGREPLY.CFG"), platform::kFileNotFound);
  EXPECT_EQ(ReadFile("TAGREPLY.CFG"), "new");
}

// A file the user may not write is not replaced, though its folder is
// writable; the new text stays under its own name.
TEST_F(PlatformTest, ReplaceRefusesAFileTheUserMayNotWrite) {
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

// Whether this user may make symbolic links here (Windows asks for a right of its own).
bool MakesLinks() {
  std::error_code failed;
  std::filesystem::create_symlink("PROBE.TXT", "PROBE.LNK", failed);
  if (failed) return false;
  std::filesystem::remove("PROBE.LNK", failed);
  return true;
}

// The program's own names in a folder that other users share: whatever
// stands there, the work file is made anew and nothing is written through.
TEST_F(PlatformTest, OwnFilesAreNeverWrittenThrough) {
  struct Case {
    const char* name;
    void (*plant)();
    bool made;  // a new name: the note's folder must be synced
  };
  const Case cases[] = {
      {"nothing there", [] {}, true},
      {"a plain file of this user's", [] { WriteFile("OWN.TMP", "old text"); }, false},
      {"a link to another file", [] { std::filesystem::create_symlink("VICTIM.TXT", "OWN.TMP"); }, true},
      {"a link to nowhere", [] { std::filesystem::create_symlink("NOWHERE.TXT", "OWN.TMP"); }, true},
  };
  if (!MakesLinks()) GTEST_SKIP() << "no symbolic links here";
  for (const Case& c : cases) {
    for (bool overwrite : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (overwrite ? ", the note's open" : ", a work file's"));
      std::filesystem::remove("OWN.TMP");
      std::filesystem::remove("NOWHERE.TXT");
      WriteFile("VICTIM.TXT", "not the program's");
      c.plant();
      File file;
      bool made = false;
      ASSERT_EQ(overwrite ? platform::OpenOwnFile("OWN.TMP", file, made) : platform::CreateOwnFile("OWN.TMP", file),
                platform::kOk);
      EXPECT_EQ(Put(file, "new"), platform::kOk);
      EXPECT_EQ(platform::Close(file), platform::kOk);
      if (overwrite) {
        EXPECT_EQ(made, c.made);
      }
      EXPECT_EQ(ReadFile("VICTIM.TXT"), "not the program's");
      EXPECT_FALSE(std::filesystem::exists("NOWHERE.TXT"));
      EXPECT_FALSE(std::filesystem::is_symlink("OWN.TMP"));
      EXPECT_EQ(ReadFile("OWN.TMP").substr(0, 3), "new");
    }
  }
}

TEST_F(PlatformTest, OwnFilesAreOnlyPlainFiles) {
  if (!MakesLinks()) GTEST_SKIP() << "no symbolic links here";
  WriteFile("VICTIM.TXT", "not the program's");
  std::filesystem::create_symlink("VICTIM.TXT", "LINK.TMP");
  std::filesystem::create_directory("FOLDER.TMP");
  File file;
  EXPECT_EQ(platform::OpenOwnRead("LINK.TMP", file), platform::kAccessDenied);
  EXPECT_EQ(TakeLock("LINK.TMP", file), platform::kAccessDenied);
  EXPECT_EQ(platform::AppendRecord("LINK.TMP", "x", 1), platform::kAccessDenied);
  EXPECT_EQ(platform::CreateOwnFile("FOLDER.TMP", file), platform::kAccessDenied);
  EXPECT_EQ(ReadFile("VICTIM.TXT"), "not the program's");
}

TEST_F(PlatformTest, CopyRestAppendsWhatIsLeft) {
  WriteFile("FROM.TXT", std::string(3000, 'x') + "end");
  File from;
  File to;
  ASSERT_EQ(platform::OpenRead("FROM.TXT", from), platform::kOk);
  char skipped[1000];
  std::size_t got = 0;
  ASSERT_EQ(platform::Read(from, skipped, sizeof skipped, got), platform::kOk);
  ASSERT_EQ(got, sizeof skipped);
  ASSERT_EQ(platform::CreateWrite("TO.TXT", to), platform::kOk);
  EXPECT_EQ(Put(to, "head:"), platform::kOk);
  EXPECT_EQ(platform::CopyRest(from, to), platform::kOk);
  EXPECT_EQ(platform::Close(to), platform::kOk);
  EXPECT_EQ(platform::Close(from), platform::kOk);
  EXPECT_EQ(ReadFile("TO.TXT"), "head:" + std::string(2000, 'x') + "end");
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

#if !defined(_WIN32)
// A DOS program and one for another processor do not start; this
// program's own file does. (32-bit Windows starts a DOS program too.)
TEST(JudgeProgram, TellsTheSystemAndTheProcessor) {
  std::string dos = test::DosProgram();
  EXPECT_FALSE(platform::JudgeProgram(reinterpret_cast<const unsigned char*>(dos.data()), dos.size()).starts);
  std::string other = test::Elf(2, 4);
  platform::ProgramFacts facts = platform::JudgeProgram(reinterpret_cast<const unsigned char*>(other.data()), 64);
  EXPECT_FALSE(facts.starts);
  EXPECT_TRUE(facts.otherMachine);
  if (!std::filesystem::exists("/proc/self/exe")) GTEST_SKIP() << "no /proc/self/exe to read this program from";
  unsigned char own[platform::kProgramHead];
  File file;
  std::size_t got = 0;
  ASSERT_EQ(platform::OpenRead("/proc/self/exe", file), platform::kOk);
  EXPECT_EQ(platform::Read(file, own, sizeof own, got), platform::kOk);
  platform::Close(file);
  facts = platform::JudgeProgram(own, got);
  EXPECT_EQ(facts.form, platform::ProgramForm::Unix);
  EXPECT_TRUE(facts.starts);
}

// The compressor's status comes back as it ended; one that did not start
// says why, in the code the host then gets.
TEST_F(PlatformTest, RunProgramGivesTheStatusOrWhyItDidNotStart) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    const char* text;  // nullptr: no such file; "": a folder
    fs::perms perms;
    platform::ProgramEnd expected;
  };
  const fs::perms runnable = fs::perms::owner_all;
  const fs::perms plain = fs::perms::owner_read | fs::perms::owner_write;
  const Case cases[] = {
      {"THREE.EXE", "#!/bin/sh\n[ \"$1 $2\" = \"E 1.MSG\" ] && exit 3\nexit 9\n", runnable, {platform::kOk, 3}},
      {"KILLED.EXE", "#!/bin/sh\nkill -TERM $$\nexit 9\n", runnable, {platform::kOk, 128 + 15}},
      {"MISSING.EXE", nullptr, plain, {platform::kFileNotFound, 0}},
      {"TEXT.EXE", "not a program\n", plain, {platform::kAccessDenied, 0}},
      {"FOLDER.EXE", "", runnable, {platform::kAccessDenied, 0}},
      {"NOHEAD.EXE", "not a program\n", runnable, {platform::kInvalidFormat, 0}},
      {"NOSHELL.EXE", "#!/no/such/shell\n", runnable, {platform::kInvalidFormat, 0}},
  };
  for (const Case& c : cases) {
    if (c.text != nullptr && *c.text == '\0') {
      fs::create_directory(c.name);
    } else if (c.text != nullptr) {
      WriteFile(c.name, c.text);
      fs::permissions(c.name, c.perms);
    }
    platform::ProgramEnd end = platform::RunProgram(c.name, "E   1.MSG");
    EXPECT_EQ(end.notStarted, c.expected.notStarted) << c.name;
    EXPECT_EQ(end.status, c.expected.status) << c.name;
  }
}

// The program started gets the variable set for it beside the whole
// environment of this one, the variable's earlier value replaced.
TEST_F(PlatformTest, RunProgramHandsOnTheEnvironmentWithTheVariableSet) {
  namespace fs = std::filesystem;
  WriteFile("ENV.EXE",
            "#!/bin/sh\n[ \"$TAGREPLY_TEST_MARK\" = 2 ] || exit 1\n[ -n \"$PATH\" ] || exit 2\n"
            "[ \"$(env | grep -c ^TAGREPLY_TEST_MARK=)\" = 1 ] || exit 3\nexit 4\n");
  fs::permissions("ENV.EXE", fs::perms::owner_all);
  ASSERT_EQ(::setenv("TAGREPLY_TEST_MARK", "1", 1), 0);
  ASSERT_EQ(platform::SetEnvironmentValue("TAGREPLY_TEST_MARK", "2"), platform::kOk);
  EXPECT_EQ(platform::RunProgram("ENV.EXE", "").status, 4);
  char value[8];
  platform::EnvironmentValue("TAGREPLY_TEST_MARK", value, sizeof value);
  EXPECT_STREQ(value, "1");
  ::unsetenv("TAGREPLY_TEST_MARK");
}
#endif

}  // namespace
