// SPDX-License-Identifier: MIT
// rights.cpp - whose rights the station check judges reading and writing by.
#include "check/rights.h"

#include "platform/platform_check.h"
#include "text/line_text.h"
#include "text/shown_text.h"

namespace {

// Keeps whom the check judges by as state of the whole program: JudgeAs sets it, and the other
// functions choose by gOtherUser between the platform's calls for a named user and those for the
// running process.
bool gOtherUser = false;
platform::UserRights gUser;
char gWho[kLineTextCapacity + 10] = "this user";
std::size_t gWhoSize = 9;

}  // namespace

bool JudgeAs(const char* name) {
  gOtherUser = false;
  gWhoSize = AppendWithin(gWho, sizeof gWho, 0, "this user");
  if (name == nullptr) return true;
  // The state was reset above, so after an unknown name the check still stands at "this user",
  // whatever an earlier call had set.
  if (!platform::FindUser(name, gUser)) return false;
  gOtherUser = true;
  gWhoSize = AppendWithin(gWho, sizeof gWho, 0, "the user ");
  gWhoSize = AppendShown(gWho, sizeof gWho, gWhoSize, name);
  return true;
}

platform::FileFacts Facts(const char* name) {
  return gOtherUser ? platform::InspectAs(name, gUser) : platform::Inspect(name);
}

std::string_view Who() { return {gWho, gWhoSize}; }

platform::FolderSharing Sharing(const char* name) {
  return gOtherUser ? platform::JudgeFolderAs(name, gUser) : platform::JudgeFolder(name);
}

bool JudgesAsRootUnasked() { return !gOtherUser && platform::HasAllRights(); }
