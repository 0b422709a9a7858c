// SPDX-License-Identifier: MIT
// platform-memory-check.cpp - what only the station check asks of the in-memory platform.
#include <string_view>

#include "platform/platform_check.h"

namespace platform {

// The in-memory station has no links and no users.
void LinkTarget(const char* /*name*/, char* out, std::size_t capacity) {
  if (capacity > 0) out[0] = '\0';
}
bool FindUser(const char* /*name*/, UserRights& /*user*/) { return false; }
FileFacts InspectAs(const char* name, const UserRights& /*user*/) { return Inspect(name); }
bool HasAllRights() { return false; }
// The in-memory compressor runs whatever the file holds.
ProgramFacts JudgeProgram(const unsigned char* /*head*/, std::size_t size) {
  return {size == 0 ? ProgramForm::Empty : ProgramForm::Text, size > 0, false};
}
bool NamesKeepTrailingBlanks() { return true; }

// The in-memory station is the current folder and stays it.
Status ChangeFolder(const char* name) {
  std::string_view wanted = name;
  return wanted.empty() || wanted == "." ? kOk : kPathNotFound;
}

// The in-memory station is one user's alone.
FolderSharing JudgeFolderAs(const char* /*name*/, const UserRights& /*user*/) { return {}; }

}  // namespace platform
