// SPDX-License-Identifier: MIT
// rights.h - whose rights the station check judges reading and writing by.
//
// The check runs as whoever starts it, often root, while the host runs as
// a user of its own. With --user NAME it judges every file by that user's
// rights (its owner, group and mode) instead of its own.
#pragma once

#include <string_view>

#include "platform/platform.h"

// Judges by the rights of the user `name` from here on; false when the
// system knows no such user or gives rights otherwise.
bool JudgeAs(const char* name);
// What the check knows of `name`, with the rights of the user it judges by.
platform::FileFacts Facts(const char* name);
// That user in the report's words: "this user" or "the user NAME".
std::string_view Who();
// Whether the rights judged by are root's without being asked for: the
// check runs as root and was given no other user.
bool JudgesAsRootUnasked();
// Whether the folder keeps the judged user's files from other users.
platform::FolderSharing Sharing(const char* name);
