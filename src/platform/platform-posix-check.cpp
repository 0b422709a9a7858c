// SPDX-License-Identifier: MIT
// platform-posix-check.cpp - what only the station check asks of a POSIX system.
//
// A file of its own beside platform-posix.cpp: the C library's name
// service, which finds a user by name, is large, and only the station check
// asks for it, as for the rest here. The filter, linked statically, then
// carries none of it.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/platform_check.h"

namespace platform {

bool FindUser(const char* name, UserRights& user) {
  static char entries[16384];
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name, &entry, entries, sizeof entries, &found) != 0 || found == nullptr) return false;
  user.user = entry.pw_uid;
  constexpr int kMostGroups = static_cast<int>(std::size(UserRights{}.groups));
  gid_t groups[kMostGroups];
  int count = kMostGroups;
  // A user in more groups than that is judged by the first of them.
  if (::getgrouplist(name, entry.pw_gid, groups, &count) < 0) count = kMostGroups;
  groups[0] = entry.pw_gid;  // the user's own group comes first either way
  user.groupCount = count;
  std::copy(groups, groups + count, user.groups);
  return true;
}

void LinkTarget(const char* name, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  ssize_t size = ::readlink(name, out, capacity - 1);
  out[size > 0 ? size : 0] = '\0';
}

FileFacts InspectAs(const char* name, const UserRights& user) {
  FileFacts facts = Inspect(name);
  struct stat info {};
  if (!facts.exists || ::stat(name, &info) != 0) return facts;
  bool anyRun = (info.st_mode & 0111) != 0;
  // A file system mounted read-only refuses every user's writes, root's too.
  if (user.user == 0) {
    facts.readable = true;
    facts.writable = !facts.readOnlyVolume;
    facts.executable = !facts.folder && anyRun;
    return facts;
  }
  bool member = std::find(user.groups, user.groups + user.groupCount, info.st_gid) != user.groups + user.groupCount;
  int shift = info.st_uid == user.user ? 6 : member ? 3 : 0;
  unsigned bits = (info.st_mode >> shift) & 07U;
  facts.readable = (bits & 04U) != 0;
  // A folder takes new names only where it may be searched as well.
  facts.writable = !facts.readOnlyVolume && (facts.folder ? (bits & 03U) == 03U : (bits & 02U) != 0);
  facts.executable = !facts.folder && (bits & 01U) != 0;
  return facts;
}

namespace {

// The processor of an ELF header, in the file's own byte order.
unsigned ElfHalf(const unsigned char* head, std::size_t at) {
  return head[5] == 2 ? (head[at] << 8U) | head[at + 1] : head[at] | (head[at + 1] << 8U);
}

// The processor this program runs on, as its own file names it (0 when
// that cannot be read: then any ELF program is taken as one that starts).
unsigned OwnMachine() {
  static int own = -1;
  if (own >= 0) return static_cast<unsigned>(own);
  unsigned char head[20] = {};
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ssize_t got = fd >= 0 ? ::read(fd, head, sizeof head) : -1;
  if (fd >= 0) ::close(fd);
  own = got == static_cast<ssize_t>(sizeof head) && std::memcmp(head,
                                                                "\x7F"
                                                                "ELF",
                                                                4) == 0
            ? static_cast<int>(ElfHalf(head, 18))
            : 0;
  return static_cast<unsigned>(own);
}

bool Starts(std::string_view head, std::string_view magic) { return head.substr(0, magic.size()) == magic; }

// An ELF header: its type (a program or a shared object that runs as
// one, not an object file or a core dump) and its processor, in the
// file's own byte order.
ProgramFacts JudgeElf(const unsigned char* head, std::size_t size) {
  ProgramFacts facts{ProgramForm::Unix, false, false};
  if (size < 20) return facts;
  unsigned type = ElfHalf(head, 16);
  unsigned machine = ElfHalf(head, 18);
  if (type != 2 && type != 3) return facts;
  // An x86-64 system runs the programs of 32-bit x86 (3) as well.
  constexpr unsigned kX86 = 3;
  constexpr unsigned kX8664 = 62;
  unsigned own_machine = OwnMachine();
  bool own = own_machine == 0 || machine == own_machine || (own_machine == kX8664 && machine == kX86);
  facts.starts = own;
  facts.otherMachine = !own;
  return facts;
}

}  // namespace

ProgramFacts JudgeProgram(const unsigned char* head, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(head), size);
  if (size == 0) return {ProgramForm::Empty, false, false};
  if (Starts(text, "#!")) return {ProgramForm::Script, true, false};
  if (Starts(text,
             "\x7F"
             "ELF"))
    return JudgeElf(head, size);
  // The kernel starts no DOS or Windows program by itself.
  if (Starts(text, "MZ")) return {ProgramForm::DosOrWindows, false, false};
  return {ProgramForm::Text, false, false};
}

bool HasAllRights() { return ::geteuid() == 0; }

bool NamesKeepTrailingBlanks() { return true; }

}  // namespace platform
