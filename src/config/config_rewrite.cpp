// SPDX-License-Identifier: MIT
// config_rewrite.cpp - recording the last message number and adding known
// recipients to the configuration file.
//
// Lines are carried whole, however long: the operator's comments and list
// entries come out of a rewrite exactly as they went in, with CR LF ends.
#include "config/config_file.h"

namespace {

TextFile gCopy;
// The configuration read once more from its start for a copy, so that the
// caller's reading stays where it stood.
TextFile gSource;
// Set while a recipient added to the known list waits in its copy for the
// message number of the same run.
bool gRecipientPending = false;

// Copies lines up to and including the next one that is no comment line.
// When the file runs out after a comment, the empty text that stands for
// the missing value is written as the group's last line.
void CopySettingGroup(Site site = Site::current()) {
  bool afterComment = false;
  for (;;) {
    LineText line = CopyLine(gSource, gCopy, site);
    if (!IsCommentLine(line, afterComment)) return;
    afterComment = true;
    if (Eof(gSource, site)) {
      WriteLine(gCopy, "", site);
      return;
    }
  }
}

// Copies the comment lines in front of setting 1 and reads past setting 1
// itself without writing it.
void CopyUpToFirstSetting(Site site = Site::current()) {
  bool afterComment = false;
  for (;;) {
    int start = PeekLineStart(Config(), site);
    bool comment = start == '#' || (start == kLineEndsHere && afterComment);
    if (!comment) {
      SkipLine(Config(), site);
      return;
    }
    CopyLine(Config(), gCopy, site);
    afterComment = true;
    if (Eof(Config(), site)) return;
  }
}

// The copy reaches stable storage before it takes the configuration's name,
// and it takes the configuration's access rights with it: an operator who
// keeps the file from other users' eyes finds it so after every rewrite.
void ReplaceConfig(const char* copyName, Site site = Site::current()) {
  Check(platform::CopyAccess(kConfigName, gCopy.file), site);
  SyncWrite(gCopy, site);
  Close(gCopy, site);
  Check(platform::Replace(copyName, kConfigName), Doing{"replacing", kConfigName, copyName, " with "}, site);
}

}  // namespace

void AddKnownRecipient(const LineText& call) {
  CreateWorkFile(gCopy, kAddRecipientCopy);
  OpenRead(gSource, kConfigName, LineEnds::CrOrLf);
  // The eight settings and the first entry of the known list.
  for (int group = 0; group < 9; ++group) CopySettingGroup();
  WriteLine(gCopy, View(call));
  CopyToEnd(gSource, gCopy);
  Close(gSource);
  Close(gCopy);
  // The copy takes the configuration's name only together with the message
  // number: a run that stops in between leaves the old configuration whole,
  // not one that knows the recipient of a message it never finished. Until
  // then the caller reads on in the old file, whose no-acknowledgement list
  // is the copy's.
  gRecipientPending = true;
}

void RecordLastMessage(const LineText& name) {
  const bool fromCopy = gRecipientPending;
  gRecipientPending = false;
  if (fromCopy) {
    CloseConfig();
    OpenWorkFile(Config(), kAddRecipientCopy, LineEnds::CrOrLf);
  } else {
    Reopen(Config());
  }
  CreateWorkFile(gCopy, kRecordNumberCopy);
  CopyUpToFirstSetting();
  WriteLine(gCopy, View(name));
  // The copy with the new recipient was written by this run: every line of
  // it ends in CR LF already, so its rest goes over as it is.
  if (fromCopy) {
    CopyRestAsItIs(Config(), gCopy);
  } else {
    CopyToEnd(Config(), gCopy);
  }
  CloseConfig();
  // The copy with the new recipient goes before its successor takes the
  // configuration's name: a run stopped in between leaves the old
  // configuration, which a retry adds the recipient to again, and one
  // stopped after the replacement leaves no copy behind.
  if (fromCopy) Check(platform::Remove(kAddRecipientCopy), Doing{"removing", kAddRecipientCopy}, Site::current());
  ReplaceConfig(kRecordNumberCopy);
}
