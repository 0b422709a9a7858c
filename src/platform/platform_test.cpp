// SPDX-License-Identifier: MIT
// platform_test.cpp - what the rest of the filter relies on from every
// platform layer: the same codes, the same appending, locks that never stand
// in the host's way. The in-memory platform, which the fuzz targets and
// the unit tests run the filter on, is held to the same cases as the
// system's: these run against each.
#include "platform/platform.h"

#include <chrono>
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
  test::MakeFolder("FOLDER");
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

// Two pieces go out one behind the other, either of them possibly empty,
// at the file's position or, appending, at its end.
TEST_F(PlatformTest, WriteTwoStoresBothPiecesInOrder) {
  const std::string big(70000, 'b');
  File file;
  ASSERT_EQ(platform::CreateWrite("TWO.TXT", file), platform::kOk);
  std::size_t stored = 0;
  EXPECT_EQ(platform::WriteTwo(file, "one,", 4, "two,", 4, stored), platform::kOk);
  EXPECT_EQ(stored, 8U);
  EXPECT_EQ(platform::WriteTwo(file, "", 0, "three,", 6, stored), platform::kOk);
  EXPECT_EQ(stored, 6U);
  EXPECT_EQ(platform::WriteTwo(file, "four,", 5, "", 0, stored), platform::kOk);
  EXPECT_EQ(stored, 5U);
  EXPECT_EQ(platform::WriteTwo(file, big.data(), big.size(), "!", 1, stored), platform::kOk);
  EXPECT_EQ(stored, big.size() + 1);
  EXPECT_EQ(platform::Close(file), platform::kOk);
  EXPECT_EQ(ReadFile("TWO.TXT"), "one,two,three,four," + big + "!");

  WriteFile("ACK.TXT", "old");
  ASSERT_EQ(platform::OpenAppend("ACK.TXT", file), platform::kOk);
  ASSERT_EQ(platform::SeekTo(file, 0), platform::kOk);
  EXPECT_EQ(platform::WriteTwo(file, "1", 1, "2", 1, stored), platform::kOk);
  EXPECT_EQ(platform::Close(file), platform::kOk);
  EXPECT_EQ(ReadFile("ACK.TXT"), "old12");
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

// Whether this user may make symbolic links here (Windows asks for a right of its own).
bool MakesLinks() {
  if (!test::MakeLink("PROBE.TXT", "PROBE.LNK")) return false;
  test::RemoveFile("PROBE.LNK");
  return true;
}

// The program's own names in a folder that other users share: whatever
// stands there, the work file is made anew and nothing is written through.
TEST_F(PlatformTest, OwnFilesAreNeverWrittenThrough) {
  struct Case {
    const char* name;
    void (*plant)();
    bool made;  // a new name: the note's folder must be synced
    bool link;  // planted where the station has symbolic links
  };
  const Case cases[] = {
      {"nothing there", [] {}, true, false},
      {"a plain file of this user's", [] { WriteFile("OWN.TMP", "old text"); }, false, false},
      {"a link to another file", [] { test::MakeLink("VICTIM.TXT", "OWN.TMP"); }, true, true},
      {"a link to nowhere", [] { test::MakeLink("NOWHERE.TXT", "OWN.TMP"); }, true, true},
  };
  const bool links = MakesLinks();
  for (const Case& c : cases) {
    if (c.link && !links) continue;  // no symbolic links here
    for (bool overwrite : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (overwrite ? ", the note's open" : ", a work file's"));
      test::RemoveFile("OWN.TMP");
      test::RemoveFile("NOWHERE.TXT");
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
      EXPECT_FALSE(test::Exists("NOWHERE.TXT"));
      EXPECT_FALSE(test::IsLink("OWN.TMP"));
      EXPECT_EQ(ReadFile("OWN.TMP").substr(0, 3), "new");
    }
  }
}

TEST_F(PlatformTest, OwnFilesAreOnlyPlainFiles) {
  WriteFile("VICTIM.TXT", "not the program's");
  test::MakeFolder("FOLDER.TMP");
  File file;
  // Where the station has symbolic links: none is opened or appended through.
  if (MakesLinks()) {
    ASSERT_TRUE(test::MakeLink("VICTIM.TXT", "LINK.TMP"));
    EXPECT_EQ(platform::OpenOwnRead("LINK.TMP", file), platform::kAccessDenied);
    EXPECT_EQ(TakeLock("LINK.TMP", file), platform::kAccessDenied);
    EXPECT_EQ(platform::AppendRecord("LINK.TMP", "x", 1), platform::kAccessDenied);
  }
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

}  // namespace
