// config_rewrite.cpp - recording the last message number and adding known
// recipients to the configuration file.
//
// Lines are carried whole, however long: the operator's comments and list
// entries come out of a rewrite exactly as they went in, with CR LF ends.
#include "config/config_file.h"

namespace {

TextFile gCopy;
// Set while a recipient added to the known list waits in its copy for the
// message number of the same run.
bool gRecipientPending = false;

// Copies lines up to and including the next one that is no comment line.
// When the file runs out after a comment, the empty text that stands for
// the missing value is written as the group's last line.
void CopySettingGroup(Site site = Site::current()) {
  bool afterComment = false;
  for (;;) {
    LineText line = CopyLine(Config(), gCopy, site);
    if (!IsCommentLine(line, afterComment)) return;
    afterComment = true;
    if (Eof(Config(), site)) {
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

// The copy reaches stable storage before it takes the configuration's name.
void ReplaceConfig(const char* copyName, Site site = Site::current()) {
  CloseConfig(site);
  SyncWrite(gCopy, site);
  Close(gCopy, site);
  Check(platform::Replace(copyName, kConfigName), site);
}

}  // namespace

void AddKnownRecipient(const LineText& call) {
  CreateWrite(gCopy, kAddRecipientCopy);
  Reopen(Config());
  // The eight settings and the first entry of the known list.
  for (int group = 0; group < 9; ++group) CopySettingGroup();
  WriteLine(gCopy, View(call));
  CopyToEnd(Config(), gCopy);
  CloseConfig();
  Close(gCopy);
  // The copy is read on from here and takes the configuration's name only
  // together with the message number: a run that stops in between leaves
  // the old configuration whole, not one that knows the recipient of a
  // message it never finished.
  gRecipientPending = true;
  OpenRead(Config(), kAddRecipientCopy, LineEnds::CrOrLf);

  // Back to where the caller stood: the start of the no-acknowledgement list.
  for (int setting = 0; setting < 8; ++setting) ReadSetting();
  SkipKnownList();
}

void RecordLastMessage(const LineText& name) {
  Reopen(Config());
  CreateWrite(gCopy, kRecordNumberCopy);
  CopyUpToFirstSetting();
  WriteLine(gCopy, View(name));
  CopyToEnd(Config(), gCopy);
  ReplaceConfig(kRecordNumberCopy);
  if (gRecipientPending) {
    gRecipientPending = false;
    Check(platform::Remove(kAddRecipientCopy), Site::current());
  }
}
