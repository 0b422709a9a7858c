// SPDX-License-Identifier: MIT
// platform_posix_test.cpp - what the POSIX layer does in a station folder
// that other users share: whose files count as the program's own, which
// links are followed, how long a lock is waited for, what a file-size
// limit does, and which folders keep the host's files safe.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_check.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::Status;
using test::ReadFile;
using test::WriteFile;

class PosixPlatformTest : public test::StationFolder {};

// A user that is not the one running the tests, for files of "another
// user's"; only root can give a file away.
constexpr uid_t kOtherUser = 65534;
bool CanGiveAway() { return ::geteuid() == 0; }

mode_t ModeOf(const char* name) {
  struct stat info {};
  EXPECT_EQ(::lstat(name, &info), 0) << name;
  return info.st_mode & 07777;
}

Status Put(File file, const std::string& bytes) {
  std::size_t stored = 0;
  return platform::Write(file, bytes.data(), bytes.size(), stored);
}

// The program's own files are made with mode 600 whatever the file-creation
// mask: a note or lock that others could write would be theirs to forge.
TEST_F(PosixPlatformTest, OwnFilesAreMode600UnderAnyMask) {
  const mode_t previous = ::umask(0);
  File file;
  bool made = false;
  EXPECT_EQ(platform::CreateOwnFile("WORK.TMP", file), platform::kOk);
  platform::Close(file);
  EXPECT_EQ(platform::OpenOwnFile("NOTE.TMP", file, made), platform::kOk);
  platform::Close(file);
  EXPECT_EQ(platform::TakeLockFile("LOCK.LCK", true, file), platform::kOk);
  platform::Close(file);
  ::umask(previous);
  for (const char* name : {"WORK.TMP", "NOTE.TMP", "LOCK.LCK"}) EXPECT_EQ(ModeOf(name), 0600U) << name;
}

// What stands under one of the program's own names and is not its own is
// never read as its state, and never written through.
TEST_F(PosixPlatformTest, OnlyOwnFilesCountAsState) {
  struct Case {
    const char* what;
    void (*plant)();
  };
  const Case cases[] = {
      {"a second name of another file", [] { fs::create_hard_link("VICTIM.TXT", "OWN.TMP"); }},
      {"a file that others may write",
       [] {
         WriteFile("OWN.TMP", "forged");
         fs::permissions("OWN.TMP", fs::perms::all);
       }},
      {"a FIFO", [] { ::mkfifo("OWN.TMP", 0666); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("OWN.TMP");
    WriteFile("VICTIM.TXT", "the configuration");
    c.plant();
    File file;
    EXPECT_EQ(platform::OpenOwnRead("OWN.TMP", file), platform::kAccessDenied);
    EXPECT_TRUE(platform::Refused());
    bool made = false;
    ASSERT_EQ(platform::OpenOwnFile("OWN.TMP", file, made), platform::kOk);
    EXPECT_TRUE(made);
    EXPECT_EQ(Put(file, "note"), platform::kOk);
    platform::Close(file);
    EXPECT_EQ(ReadFile("VICTIM.TXT"), "the configuration");
    EXPECT_EQ(ReadFile("OWN.TMP"), "note");
  }
  if (!CanGiveAway()) GTEST_SKIP() << "only root can make a file of another user's";
  WriteFile("THEIRS.TMP", "forged");
  ASSERT_EQ(::chown("THEIRS.TMP", kOtherUser, kOtherUser), 0);
  File file;
  EXPECT_EQ(platform::OpenOwnRead("THEIRS.TMP", file), platform::kAccessDenied);
  char reason[100];
  platform::SystemReason(platform::kAccessDenied, reason, sizeof reason);
  EXPECT_STREQ(reason, "it is another user's file");
}

// A file that another program puts under a work file's name between its
// removal and its making is never opened as the work file.
TEST_F(PosixPlatformTest, WorkFileIsNeverOneMadeBySomeoneElse) {
  std::atomic<bool> done{false};
  std::thread planter([&] {
    while (!done) {
      int fd = ::open("WORK.TMP", O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd < 0) continue;
      static_cast<void>(::write(fd, "planted", 7));
      ::close(fd);
    }
  });
  int foreign = 0;
  for (int run = 0; run < 20000 && foreign == 0; ++run) {
    File file;
    Status status = platform::CreateOwnFile("WORK.TMP", file);
    if (status == platform::kFileExists) continue;  // refused: the race was met
    ASSERT_EQ(status, platform::kOk);
    std::uint64_t size = 0;
    platform::Size(file, size);
    if (size != 0) ++foreign;
    platform::Close(file);
  }
  done = true;
  planter.join();
  EXPECT_EQ(foreign, 0);
}

// The lock file no other user can hold: one that others may write is made
// anew (its note cleared), one they may only read is given mode 600, and
// one of another user's stops the run.
TEST_F(PosixPlatformTest, LockFileIsTheHostsAlone) {
  WriteFile("SHARED.LCK", "mail/00101.MSG\r\n42\r\n");
  ::chmod("SHARED.LCK", 0666);
  WriteFile("READABLE.LCK", "mail/00101.MSG\r\n42\r\n");
  ::chmod("READABLE.LCK", 0644);
  File file;
  ASSERT_EQ(platform::TakeLockFile("SHARED.LCK", false, file), platform::kOk);
  std::uint64_t size = 1;
  platform::Size(file, size);
  EXPECT_EQ(size, 0U);
  platform::Close(file);
  EXPECT_EQ(ModeOf("SHARED.LCK"), 0600U);
  ASSERT_EQ(platform::TakeLockFile("READABLE.LCK", false, file), platform::kOk);
  platform::Close(file);
  EXPECT_EQ(ModeOf("READABLE.LCK"), 0600U);
  EXPECT_EQ(ReadFile("READABLE.LCK"), "mail/00101.MSG\r\n42\r\n");
  EXPECT_EQ(platform::TakeLockFile("MISSING.LCK", false, file), platform::kFileNotFound);
  EXPECT_FALSE(test::Exists("MISSING.LCK"));
  if (!CanGiveAway()) GTEST_SKIP() << "only root can make a file of another user's";
  WriteFile("THEIRS.LCK", "mail/00101.MSG\r\n42\r\n");
  ASSERT_EQ(::chown("THEIRS.LCK", kOtherUser, kOtherUser), 0);
  EXPECT_EQ(platform::TakeLockFile("THEIRS.LCK", true, file), platform::kAccessDenied);
  EXPECT_EQ(ReadFile("THEIRS.LCK"), "mail/00101.MSG\r\n42\r\n");
}

// A lock that another program holds is waited for, but not for ever.
TEST_F(PosixPlatformTest, LockWaitHasABound) {
  WriteFile("ACKS.IMP", "");
  int holder = ::open("ACKS.IMP", O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  File file;
  bool made = false;
  ASSERT_EQ(platform::OpenNamedAppend("ACKS.IMP", file, made), platform::kOk);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::LockExclusive(file, 300), platform::kLockViolation);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  platform::Close(file);
  File lock;
  ASSERT_EQ(platform::TakeLockFile("TAGREPLY.LCK", true, lock), platform::kOk);
  int second = ::open("TAGREPLY.LCK", O_RDONLY);
  platform::Close(lock);
  ASSERT_EQ(::flock(second, LOCK_EX), 0);
  EXPECT_EQ(platform::TakeLockFile("TAGREPLY.LCK", true, lock, 300), platform::kLockViolation);
  ::close(second);
  ::close(holder);
}

// Runs append to the log in turn: a run never appends while another holds
// the log's lock, whose cut-back after a failed write would take the
// appended line with it.
TEST_F(PosixPlatformTest, LogRecordWaitsForTheLock) {
  WriteFile("TAGREPLY.LOG", "first\n");
  int other = ::open("TAGREPLY.LOG", O_RDONLY);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  EXPECT_NE(platform::AppendRecord("TAGREPLY.LOG", "second\n", 7), platform::kOk);
  EXPECT_EQ(ReadFile("TAGREPLY.LOG"), "first\n");
  ::close(other);
  EXPECT_EQ(platform::AppendRecord("TAGREPLY.LOG", "second\n", 7), platform::kOk);
  EXPECT_EQ(ReadFile("TAGREPLY.LOG"), "first\nsecond\n");
}

// A file-size limit ends no run by its signal: the write that meets it is a
// full disk, and a log record that does not fit whole is taken back whole.
TEST_F(PosixPlatformTest, FileSizeLimitIsAFullDisk) {
  platform::InstallBreakHandler();
  WriteFile("TAGREPLY.LOG", std::string(100, 'x'));
  struct rlimit previous {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit limit = previous;
  limit.rlim_cur = 110;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  Status record = platform::AppendRecord("TAGREPLY.LOG", std::string(50, 'y').data(), 50);
  File file;
  Status written = platform::CreateOwnFile("WORK.TMP", file);
  Status big = written == platform::kOk ? Put(file, std::string(200, 'z')) : written;
  ::setrlimit(RLIMIT_FSIZE, &previous);
  platform::Close(file);
  EXPECT_EQ(record, platform::kDiskFull);
  EXPECT_EQ(ReadFile("TAGREPLY.LOG"), std::string(100, 'x'));
  EXPECT_EQ(big, platform::kOk);  // a short store; the caller calls it a full disk
  EXPECT_EQ(fs::file_size("WORK.TMP"), 110U);
}

// Names that a setting gives follow a link only where its owner may be
// trusted, and are read only as plain files: nothing waits or spins.
TEST_F(PosixPlatformTest, NamedFilesFollowOnlyTrustedLinks) {
  WriteFile("LOGO.TXT", "73");
  fs::create_symlink("LOGO.TXT", "MINE.LNK");
  ::mkfifo("PIPE", 0666);
  fs::create_directory("FOLDER");
  struct Case {
    const char* name;
    Status expected;
    bool refused;
  };
  const Case cases[] = {
      {"LOGO.TXT", platform::kOk, false},
      {"MINE.LNK", platform::kOk, false},
      {"PIPE", platform::kAccessDenied, true},
      {"/dev/zero", platform::kAccessDenied, true},
      {"FOLDER", platform::kAccessDenied, false},
      {"MISSING", platform::kFileNotFound, false},
      {"NOWHERE/LOGO.TXT", platform::kPathNotFound, false},
  };
  for (const Case& c : cases) {
    File file;
    bool linked = false;
    EXPECT_EQ(platform::OpenNamedRead(c.name, file, linked), c.expected) << c.name;
    if (c.expected == platform::kOk) {
      EXPECT_EQ(linked, std::string(c.name) == "MINE.LNK");
      platform::Close(file);
    } else {
      EXPECT_EQ(platform::Refused(), c.refused) << c.name;
    }
  }
  if (!CanGiveAway()) GTEST_SKIP() << "only root can make a link of another user's";
  WriteFile("PRIVATE.TXT", "secret");
  ::chmod("PRIVATE.TXT", 0600);
  fs::create_symlink("PRIVATE.TXT", "THEIRS.LNK");
  ASSERT_EQ(::lchown("THEIRS.LNK", kOtherUser, kOtherUser), 0);
  File file;
  bool linked = false;
  bool made = false;
  EXPECT_EQ(platform::OpenNamedRead("THEIRS.LNK", file, linked), platform::kAccessDenied);
  EXPECT_EQ(platform::OpenNamedAppend("THEIRS.LNK", file, made), platform::kAccessDenied);
  char reason[100];
  platform::SystemReason(platform::kAccessDenied, reason, sizeof reason);
  EXPECT_STREQ(reason, "it is a symbolic link of another user's, which is not followed");
  EXPECT_EQ(ReadFile("PRIVATE.TXT"), "secret");
  // A link of the folder's owner is followed as one of this user's is.
  fs::create_directory("SHARED");
  ASSERT_EQ(::chown("SHARED", kOtherUser, kOtherUser), 0);
  fs::create_symlink("../LOGO.TXT", "SHARED/OWNERS.LNK");
  ASSERT_EQ(::lchown("SHARED/OWNERS.LNK", kOtherUser, kOtherUser), 0);
  EXPECT_EQ(platform::OpenNamedRead("SHARED/OWNERS.LNK", file, linked), platform::kOk);
  platform::Close(file);
}

// The acknowledgement file is made where it does not exist; behind a link
// that may be followed and leads nowhere, its target is made.
TEST_F(PosixPlatformTest, AcknowledgementFileIsMadeBehindADanglingLink) {
  fs::create_directory("OUT");
  fs::create_symlink("OUT/ACKS.IMP", "ACKS.IMP");
  File file;
  bool made = false;
  ASSERT_EQ(platform::OpenNamedAppend("ACKS.IMP", file, made), platform::kOk);
  EXPECT_TRUE(made);
  EXPECT_EQ(Put(file, "SP"), platform::kOk);
  platform::Close(file);
  EXPECT_TRUE(fs::is_symlink("ACKS.IMP"));
  EXPECT_EQ(ReadFile("OUT/ACKS.IMP"), "SP");
  ASSERT_EQ(platform::OpenNamedAppend("ACKS.IMP", file, made), platform::kOk);
  EXPECT_FALSE(made);
  platform::Close(file);
}

// Which station folders keep the host's files from other users.
TEST_F(PosixPlatformTest, SharedFolderNeedsTheStickyBit) {
  struct Case {
    mode_t mode;
    bool unsafe;
  };
  const Case cases[] = {{0755, false}, {0700, false}, {0775, true}, {0777, true}, {01775, false}, {01777, false}};
  fs::create_directory("STATION");
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod("STATION", c.mode), 0);
    EXPECT_EQ(platform::IsUnsafe(platform::JudgeFolder("STATION")), c.unsafe) << std::oct << c.mode;
  }
  if (!CanGiveAway()) GTEST_SKIP() << "only root can give a folder away";
  ASSERT_EQ(::chmod("STATION", 01755), 0);
  ASSERT_EQ(::chown("STATION", kOtherUser, kOtherUser), 0);
  EXPECT_TRUE(platform::IsUnsafe(platform::JudgeFolder("STATION")));
}

// A work file takes a message's owner, group and permission bits before it
// takes the message's place: the message's readers can read it still.
TEST_F(PosixPlatformTest, RenameKeepsTheMessagesGroup) {
  if (!CanGiveAway()) GTEST_SKIP() << "only root can give a file another group";
  WriteFile("00101.MSG", "old text");
  ASSERT_EQ(::chown("00101.MSG", ::geteuid(), kOtherUser), 0);
  ASSERT_EQ(::chmod("00101.MSG", 0640), 0);
  File work;
  ASSERT_EQ(platform::CreateOwnFile("TMP.ACK", work), platform::kOk);
  EXPECT_EQ(Put(work, "the new text"), platform::kOk);
  ASSERT_TRUE(platform::MayTakePlaceOf(work, "00101.MSG"));
  platform::Close(work);
  ASSERT_EQ(platform::Rename("TMP.ACK", "00101.MSG"), platform::kOk);
  struct stat info {};
  ASSERT_EQ(::stat("00101.MSG", &info), 0);
  EXPECT_EQ(info.st_gid, kOtherUser);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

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
TEST_F(PosixPlatformTest, RunProgramGivesTheStatusOrWhyItDidNotStart) {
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
TEST_F(PosixPlatformTest, RunProgramHandsOnTheEnvironmentWithTheVariableSet) {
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

}  // namespace
