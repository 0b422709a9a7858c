// SPDX-License-Identifier: MIT
// config_rewrite.cpp - recording the last message number and adding known
// recipients to the configuration file.
//
// Lines are carried whole, however long: the operator's comments and list
// entries come out of a rewrite exactly as they went in, with CR LF ends.
#include "config/config_file.h"

namespace {

TextWriter gCopy;

// Copies lines of `from` up to and including the next one that is no
// comment line. When the file runs out after a comment, the empty text that
// stands for the missing value is written as the group's last line.
void CopySettingGroup(TextReader& from, Site site = Site::current()) {
  bool afterComment = false;
  for (;;) {
    LineText line = CopyLine(from, gCopy, site);
    if (!IsCommentLine(line, afterComment)) return;
    afterComment = true;
    if (Eof(from, site)) {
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
  XCopyAccess(kConfigName, gCopy.file, {.file = copyName}, site);
  SyncWrite(gCopy, site);
  Close(gCopy, site);
  XReplace(copyName, kConfigName, site);
}

}  // namespace

void RemoveOldRecipientCopy() { platform::Remove(kAddRecipientCopy); }

void RecordLastMessage(const LineText& name, const LineText* newRecipient) {
  const bool mark = ReopenConfig();
  CreateWorkFile(gCopy, kRecordNumberCopy);
  if (mark) WriteText(gCopy, kByteOrderMark);
  CopyUpToFirstSetting();
  WriteLine(gCopy, View(name));
  if (newRecipient != nullptr) {
    // The settings behind the first and the first entry of the known list;
    // the new recipient becomes its second entry.
    for (int group = 1; group <= kSettingCount; ++group) CopySettingGroup(Config());
    WriteLine(gCopy, View(*newRecipient));
  }
  CopyToEnd(Config(), gCopy);
  CloseConfig();
  ReplaceConfig(kRecordNumberCopy);
}
