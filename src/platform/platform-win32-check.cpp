// SPDX-License-Identifier: MIT
// platform-win32-check.cpp - what only the station check asks of Windows.
//
// A file of its own beside platform-win32.cpp, so that the filter's link
// leaves it out.
#include "platform/platform_check.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>

namespace platform {

// A reparse point's target takes a device request to read; the check
// names the link without it.
void LinkTarget(const char* /*name*/, char* out, std::size_t capacity) {
  if (capacity > 0) out[0] = '\0';
}

// Rights on Windows are access lists, not owner, group and mode.
bool FindUser(const char* /*name*/, UserRights& /*user*/) { return false; }
FileFacts InspectAs(const char* name, const UserRights& /*user*/) { return Inspect(name); }
bool HasAllRights() { return false; }

namespace {

// The processor of the Windows underneath, not that of the program: a
// 32-bit program on 64-bit Windows runs on x64.
WORD NativeProcessor() {
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  return system.wProcessorArchitecture;
}

// Whether this Windows runs programs for `machine`: those of its own
// processor, and on x64 and ARM64 the older ones it emulates.
bool RunsMachine(unsigned machine) {
  constexpr unsigned kX86 = 0x14C;
  constexpr unsigned kX64 = 0x8664;
  constexpr unsigned kArm64 = 0xAA64;
  switch (NativeProcessor()) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return machine == kX86;
    case PROCESSOR_ARCHITECTURE_AMD64:
      return machine == kX64 || machine == kX86;
    case PROCESSOR_ARCHITECTURE_ARM64:
      return machine == kArm64 || machine == kX64 || machine == kX86;
    default:
      return true;
  }
}

unsigned Little(const unsigned char* at, int bytes) {
  unsigned value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8U) | at[i];
  return value;
}

// Behind the "MZ" header a Windows program has its "PE" header; without
// one it is a DOS program, which 32-bit Windows starts (through NTVDM)
// and 64-bit Windows does not. A header further on than the bytes given
// is taken as one that starts.
ProgramFacts JudgeMz(const unsigned char* head, std::size_t size) {
  const bool dosRuns = NativeProcessor() == PROCESSOR_ARCHITECTURE_INTEL;
  ProgramFacts facts{ProgramForm::DosOrWindows, dosRuns, false};
  if (size < 0x40) return facts;
  std::size_t pe = Little(head + 0x3C, 4);
  if (pe + 24 > size) {
    facts.starts = pe >= 0x40 || dosRuns;
    return facts;
  }
  if (std::memcmp(head + pe, "PE\0\0", 4) != 0) return facts;
  unsigned machine = Little(head + pe + 4, 2);
  unsigned traits = Little(head + pe + 22, 2);
  bool program = (traits & 0x0002U) != 0 && (traits & 0x2000U) == 0;  // an image, and no DLL
  bool own = RunsMachine(machine);
  facts.starts = program && own;
  facts.otherMachine = program && !own;
  return facts;
}

}  // namespace

ProgramFacts JudgeProgram(const unsigned char* head, std::size_t size) {
  if (size == 0) return {ProgramForm::Empty, false, false};
  if (size >= 2 && head[0] == 'M' && head[1] == 'Z') return JudgeMz(head, size);
  // Windows starts no script by its "#!" line, nor a program for Linux.
  if (size >= 2 && head[0] == '#' && head[1] == '!') return {ProgramForm::Script, false, false};
  if (size >= 4 && std::memcmp(head,
                               "\x7F"
                               "ELF",
                               4) == 0)
    return {ProgramForm::Unix, false, false};
  return {ProgramForm::Text, false, false};
}

bool NamesKeepTrailingBlanks() { return false; }

// Windows gives rights by access lists: its folders count as safe.
FolderSharing JudgeFolderAs(const char* /*name*/, const UserRights& /*user*/) { return {}; }

}  // namespace platform
