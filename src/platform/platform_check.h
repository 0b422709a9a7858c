// SPDX-License-Identifier: MIT
// platform_check.h - what only the station check asks of the operating system.
//
// Whose rights to judge by, what a link points to, whether a program file
// starts: the filter never asks any of it, so its own sources never
// include this header, and a build of the filter links none of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

// What the symbolic link `name` points to, as the link holds it; ended with
// a NUL, cut to fit `capacity`; empty when that cannot be read.
void LinkTarget(const char* name, char* out, std::size_t capacity);
// Another user of the system, whose rights the station check can judge by.
struct UserRights {
  std::uint32_t user = 0;
  std::uint32_t groups[64] = {};  // the first is the user's own group
  int groupCount = 0;
};
// False when the system knows no user of that name, or gives rights by
// access lists rather than by owner, group and mode (Windows).
bool FindUser(const char* name, UserRights& user);
// Inspect, with reading, writing and running as `user` may by the owner,
// group and mode of the file (an access list beyond them is not read).
FileFacts InspectAs(const char* name, const UserRights& user);
// What a program file is, by its first bytes, and whether this system can
// start it as RunProgram does (no shell, no search path): its execute
// permission alone says nothing of that.
enum class ProgramForm {
  Empty,
  Text,          // no program header and no "#!" line: a text or data file
  Script,        // a "#!" line that names its interpreter
  DosOrWindows,  // an "MZ" header: a DOS program, or a Windows one behind it
  Unix,          // an ELF or Mach-O header
};
struct ProgramFacts {
  ProgramForm form = ProgramForm::Empty;
  bool starts = false;        // this system starts it
  bool otherMachine = false;  // a program of this system's kind, for another processor
};
// `head`: the file's first bytes, kProgramHead of them where it has that many.
inline constexpr std::size_t kProgramHead = 4096;
ProgramFacts JudgeProgram(const unsigned char* head, std::size_t size);
// Whether this process may read and write every file whatever its mode (root).
bool HasAllRights();
// Whether blanks at the end of a file name are part of the name (POSIX),
// or the system drops them (Windows).
bool NamesKeepTrailingBlanks();
// Makes `name` the current folder.
Status ChangeFolder(const char* name);
// JudgeFolder, as `user` would find the folder.
FolderSharing JudgeFolderAs(const char* name, const UserRights& user);

}  // namespace platform
