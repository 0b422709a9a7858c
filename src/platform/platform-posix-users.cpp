// SPDX-License-Identifier: MIT
// platform-posix-users.cpp - the system's users, for the station check on POSIX systems.
//
// A file of its own beside platform-posix.cpp: the C library's name
// service, which finds a user by name, is large, and only the station check
// asks for it. The filter, linked statically, then carries none of it.
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <algorithm>
#include <iterator>

#include "platform/platform.h"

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

}  // namespace platform
