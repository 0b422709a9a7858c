// SPDX-License-Identifier: MIT
// outgoing.cpp - mode "E": logos and the acknowledgement request on outgoing mail.
//
// Each message is handled once: only a message whose number is greater than
// the last one recorded gets its logos. Acknowledgements and 7PLUS parts
// are left exactly as they are, since logo lines would break them.
#include "outgoing/outgoing.h"

#include <charconv>
#include <optional>

#include "address/packet_address.h"
#include "config/config_file.h"
#include "outgoing/lock_note.h"
#include "text/message_lines.h"
#include "text/run_log.h"
#include "text/shown_text.h"

namespace {

constexpr const char* kWorkName = "TMP.ACK";
constexpr int kHeaderLogoLines = 4;
constexpr int kKnownLogoLines = 4;
constexpr int kManualNewcomerLogoLines = 12;

TextReader gMessage;
TextWriter gWork;
TextReader gHeaderLogo;
TextReader gNewcomerLogo;
TextReader gKnownLogo;

// A configuration that is a symbolic link would become a file of its own at
// its first rewrite, and the file it led to would go on holding the old
// number and known list. The run stops before it changes anything.
void RefuseLinkedConfig() {
  if (!Config().linked) return;
  Fatal(platform::kAccessDenied, Doing{"rewriting", kConfigName, nullptr, " to ",
                                       "it is not a plain file (a symbolic link?), and a rewrite would "
                                       "put a file in its place"});
}

// Setting 1 that does not begin as a number is another setting in its
// place (two swapped, or one missing above): recording the message number
// would write over it. The run stops before it changes anything. A number
// with text behind it ("00100.MSG", "100 # last") counts as 0, as it
// always has, and its line is the number's own.
void RefuseNoNumber(const LineText& last) {
  if (BeginsAsNumber(last)) return;
  static char why[kLineTextCapacity + 200];
  char line[24];
  std::to_chars_result end = std::to_chars(line, line + sizeof line, SettingLinesRead());
  std::size_t size = AppendWithin(why, sizeof why - 1, 0, "setting 1, on line ");
  size = AppendWithin(why, sizeof why - 1, size, {line, static_cast<std::size_t>(end.ptr - line)});
  size = AppendWithin(why, sizeof why - 1, size, ", is \"");
  size = AppendShown(why, sizeof why - 1, size, View(last));
  size = AppendWithin(why, sizeof why - 1, size,
                      "\", which is no message number: a setting above it may be missing, or two swapped; nothing "
                      "was changed");
  why[size] = '\0';
  Fatal(platform::kInvalidNumericFormat, Doing{"reading", kConfigName, nullptr, " to ", why});
}

void ReadOutgoingSettings(Settings& settings) {
  settings.OwnCall = ReadSetting();
  settings.AckFile = ReadSetting();
  settings.HeaderLogo = ReadSetting();
  settings.NewcomerLogo = ReadSetting();
  settings.KnownLogo = ReadSetting();
  settings.AckLogo = ReadSetting();
  settings.ListMode = ReadSetting();
  NormaliseLogoKeyword(settings.HeaderLogo);
  NormaliseLogoKeyword(settings.NewcomerLogo);
  NormaliseLogoKeyword(settings.KnownLogo);
  NormaliseLogoKeyword(settings.AckLogo);
  OpenLogo(settings.HeaderLogo, gHeaderLogo);
  OpenLogo(settings.NewcomerLogo, gNewcomerLogo);
  OpenLogo(settings.KnownLogo, gKnownLogo);
}

void CloseLogos(const Settings& settings) {
  if (LogoInUse(settings.KnownLogo)) Close(gKnownLogo);
  if (LogoInUse(settings.NewcomerLogo)) Close(gNewcomerLogo);
  if (LogoInUse(settings.HeaderLogo)) Close(gHeaderLogo);
}

// The run log's words on the recipient: known or new, the logo it gets,
// and whether it joins the known list.
void LogRecipient(const Settings& settings, ListMode mode, RecipientStatus status, bool isPrivate,
                  const LineText& destination) {
  LogNote({"recipient ", destination.size == 0 ? "(no call sign)" : View(destination)});
  if (status == RecipientStatus::Known) {
    if (LogoInUse(settings.KnownLogo)) {
      LogMore({" known, known logo ", View(settings.KnownLogo)});
    } else {
      LogMore({" known, no known logo"});
    }
    return;
  }
  if (!LogoInUse(settings.NewcomerLogo)) {
    LogMore({" new, no newcomer logo, not added to the known list"});
    return;
  }
  bool automatic = mode == ListMode::Automatic;
  LogMore({" new, newcomer logo ", View(settings.NewcomerLogo), automatic ? " whole" : " (12 lines at most)"});
  if (!automatic) {
    LogMore({", not added to the known list (list mode M)"});
  } else if (!isPrivate) {
    LogMore({", not added to the known list (a bulletin)"});
  } else if (destination == "SYSOP") {
    LogMore({", not added to the known list (SYSOP)"});
  } else {
    LogMore({", added to the known list"});
  }
}

// A new recipient of private mail joins the known list in list mode "A",
// when the newcomer logo is in use.
void JoinKnownList(const Settings& settings, RecipientStatus status, bool isPrivate, const LineText& destination) {
  if (!LogoInUse(settings.NewcomerLogo) || status != RecipientStatus::NotKnown) return;
  if (ParseListMode(settings.ListMode) == ListMode::Automatic && isPrivate && !(destination == "SYSOP")) {
    AddKnownRecipient(destination);
  }
}

// Whether private mail to `destination` gets "/ACK", and why not.
enum class AckChoice { Requested, Bulletin, NoAt, Excluded, ToSysop };

// From its send line and the no-acknowledgement list (the configuration
// stands at its start).
AckChoice ChooseAck(const LineText& sendLine, const LineText& destination) {
  LineText upper = UpperText(sendLine);
  std::optional<std::size_t> at = FindAt(upper);
  if (!IsPrivate(upper)) return AckChoice::Bulletin;
  if (!at) return AckChoice::NoAt;
  // The recipient's BBS address ends where the sender's call sign begins.
  std::string_view address = TextFrom(View(upper), *at);
  address = address.substr(0, address.find('<'));
  if (NoAckMatch(ParseAddress(address))) return AckChoice::Excluded;
  return destination == "SYSOP" ? AckChoice::ToSysop : AckChoice::Requested;
}

void LogAck(AckChoice choice) {
  switch (choice) {
    case AckChoice::Requested:
      LogNote({"\"/ACK\" requested"});
      break;
    case AckChoice::Bulletin:
      LogNote({"no \"/ACK\": a bulletin"});
      break;
    case AckChoice::NoAt:
      LogNote({R"(no "/ACK": no "@" in the send line)"});
      break;
    case AckChoice::Excluded:
      LogNote({R"(no "/ACK": no-acknowledgement entry ")", View(MatchedNoAckEntry()), "\" matched"});
      break;
    case AckChoice::ToSysop:
      LogNote({"no \"/ACK\": to SYSOP"});
      break;
  }
}

// Appends "/ACK" to the new text of private mail whose BBS is not in the
// no-acknowledgement list (the configuration stands at the start of that
// list), so that one sync of the message brings the text and its request
// to stable storage together.
AckChoice RequestAck(const LineText& sendLine, const LineText& destination, TextWriter& newText) {
  AckChoice ack = ChooseAck(sendLine, destination);
  if (ack == AckChoice::Requested) {
    WriteLine(newText, "");
    WriteLine(newText, "/ACK");
  }
  return ack;
}

void RecordNumber(const LineText& name) {
  RecordLastMessage(name);
  LogNote({"recorded ", View(name), " as the last message"});
}

void RemoveWorkFile() { Check(platform::Remove(kWorkName), Doing{"removing", kWorkName}, Site::current()); }

// State 4: the number is recorded, but the run stopped before it had
// cleaned up; or a power cut took back the removal of TMP.ACK but not the
// clearing of the note behind it.
void RemoveLeftovers(platform::File lock, const LockNote& note) {
  platform::Status status = platform::Remove(kWorkName);
  if (status != platform::kFileNotFound) Check(status, Doing{"removing", kWorkName}, Site::current());
  if (!note.empty) ClearLockNote(lock, false);
}

bool InStationFolder(const char* path) {
  return std::string_view(path).find_first_of("/\\:") == std::string_view::npos;
}

// Whether the new text in TMP.ACK (of `newSize` bytes) may take the
// message's place by a rename, else it is copied over the message: the
// rename changes nothing of the message but its text (MayTakePlaceOf),
// and its size, which tells a retry whose note names the message which of
// the two texts the message's name leads to.
bool Renames(platform::File workFile, std::uint64_t newSize, const char* path) {
  platform::FileStamp message;
  return platform::StampOf(path, message) == platform::kOk && message.size != newSize &&
         platform::MayTakePlaceOf(workFile, path);
}

// Puts the whole new text in TMP.ACK in the message's place. True when
// TMP.ACK has gone. A new name in another folder reaches the disk before
// the number is recorded; in the station folder the recording's own sync
// of the folder carries it.
bool PutInPlace(const char* path, bool renames) {
  if (renames && platform::Rename(kWorkName, path) == platform::kOk) {
    if (!InStationFolder(path)) Check(platform::SyncFolderOf(path), Doing{"writing", path}, Site::current());
    return true;
  }
  CopyFile(kWorkName, path);
  return false;
}

// The size of the file `file` (`name`) and the `held` bytes still to go in.
std::uint64_t SizeOf(platform::File file, const FileName& name, std::size_t held = 0) {
  std::uint64_t size = 0;
  Check(platform::Size(file, size), Doing{"reading", name.chars}, Site::current());
  return size + held;
}

TextReader gWorkRead;  // the work file an interrupted run left, read back
// State 3: the message's whole new text stands in TMP.ACK, open in gWorkRead
// (`workFile`), or has taken the message's place already.
void FinishInterruptedRun(const Settings& settings, const LineText& messagePath, platform::File lock, bool workFile) {
  FileName path = ToFileName(messagePath);
  TextReader& newText = workFile ? gWorkRead : gMessage;
  if (workFile) {
    LogNote({"finishing the interrupted run of this message: its new text stands whole in ", kWorkName});
  } else {
    OpenRead(gMessage, path.chars, LineEnds::Cr);
    LogNote({"finishing the interrupted run of this message: its new text has taken the message's place"});
  }
  LineText sendLine = ReadLine(newText);
  bool renames = workFile && Renames(gWorkRead.file, SizeOf(gWorkRead.file, gWorkRead.name), path.chars);
  // The owner and permissions it was just given go to the disk before the
  // name does.
  if (renames) Check(platform::Sync(gWorkRead.file), Doing{"writing", kWorkName}, Site::current());
  Close(newText);
  bool isPrivate = IsPrivate(sendLine);
  LineText destination = ScanCall(View(From(sendLine, 3)));
  JoinKnownList(settings, KnownStatus(destination), isPrivate, destination);
  CloseLogos(settings);
  // The request, if there is one, is in the new text already.
  AckChoice ack = ChooseAck(sendLine, destination);
  bool workFileGone = !workFile || PutInPlace(path.chars, renames);
  LogAck(ack);
  LineText name = MessageName(messagePath);
  RecordNumber(name);
  if (!workFileGone) RemoveWorkFile();
  ClearLockNote(lock, false);
}

// Line 3, the header logo and the body, looking at every line from line 3
// on for a 7PLUS block in the same pass (true: the copy stopped there, and
// the message is left as it is). The work file's failures are held until
// the look is over: a 7PLUS message is left alone even on a full disk.
bool CopyBodyUnlessSevenPlus(const Settings& settings) {
  if (HasMark(CopyLine(gMessage, gWork), kSevenPlusMark)) return true;
  if (LogoInUse(settings.HeaderLogo)) {
    WriteLine(gWork, "");
    CopyLines(gHeaderLogo, gWork, kHeaderLogoLines);
    WriteLine(gWork, "");
  }
  if (CopyToEndUnlessMark(gMessage, gWork, kSevenPlusMark)) return true;
  StopHoldingFailures(gWork);
  return false;
}

// The newcomer or known logo at the end of the new text; a new recipient
// joins the known list in list mode "A".
void FinishNewText(const Settings& settings, bool isPrivate, const LineText& destination) {
  if (LogoInUse(settings.HeaderLogo)) {
    LogNote({"rebuilt with header logo ", View(settings.HeaderLogo)});
  } else {
    LogNote({"rebuilt without header logo"});
  }
  ListMode mode = ParseListMode(settings.ListMode);
  RecipientStatus status = KnownStatus(destination);
  LogRecipient(settings, mode, status, isPrivate, destination);
  if (LogoInUse(settings.NewcomerLogo) && status == RecipientStatus::NotKnown) {
    CopyLines(gNewcomerLogo, gWork, mode == ListMode::Automatic ? 0 : kManualNewcomerLogoLines);
    JoinKnownList(settings, status, isPrivate, destination);
  }
  if (LogoInUse(settings.KnownLogo) && status == RecipientStatus::Known) {
    CopyLines(gKnownLogo, gWork, kKnownLogoLines);
  }
}

}  // namespace

LineText MessageName(const LineText& messagePath) {
  std::string_view name = View(messagePath);
  if (std::size_t folder = name.find_last_of("\\:/"); folder != std::string_view::npos) name.remove_prefix(folder + 1);
  name = name.substr(0, name.find('.'));
  return MakeText(name.substr(0, 8));
}

void ProcessOutgoing(const LineText& messagePath) {
  RefuseUnsafeStationFolder();
  platform::File lock = LockStation();
  Settings settings;
  OpenConfig();
  settings.LastMessage = ReadSetting();
  RefuseNoNumber(settings.LastMessage);
  LineText name = MessageName(messagePath);
  LockNote note = ReadLockNote(lock, messagePath);
  if (!(StrToLong(name) > StrToLong(settings.LastMessage))) {
    LogNote({"left alone: number ", View(name), " not above the recorded \"", View(settings.LastMessage), "\""});
    CloseConfig();
    if (!KeepsWorkFile(note)) RemoveLeftovers(lock, note);
    Unlock(lock);
    return;
  }
  RefuseLinkedConfig();
  ReadOutgoingSettings(settings);
  FileName path = ToFileName(messagePath);
  if (note.namesMessage) {
    bool workFile = OpenWorkFileUnlessMissing(gWorkRead, kWorkName);
    if (workFile || HoldsNewText(path.chars, note)) {
      FinishInterruptedRun(settings, messagePath, lock, workFile);
      Unlock(lock);
      return;
    }
    LogNote(
        {"building anew: the interrupted run's new text left the station folder, but never reached the "
         "message's"});
  }
  if (!note.empty) ClearLockNote(lock, true);

  CreateWorkFile(gWork, kWorkName);
  // Until the subject and the body have shown whether the message is one
  // that is left as it is, a failed write of the work file is held.
  HoldFailures(gWork);
  OpenRead(gMessage, path.chars, LineEnds::Cr);
  LineText sendLine = CopyLine(gMessage, gWork);
  bool isPrivate = IsPrivate(sendLine);
  LineText destination = ScanCall(View(From(sendLine, 3)));
  bool isAck = SubjectIsAck(CopyLine(gMessage, gWork));
  bool isSevenPlus = !isAck && CopyBodyUnlessSevenPlus(settings);

  if (isAck || isSevenPlus) {
    // Nothing is changed but the number: a retry does the same again.
    LogNote({isAck ? "left alone: an acknowledgement" : "left alone: a 7PLUS part"});
    Close(gMessage);
    Close(gWork);
    CloseLogos(settings);
    RemoveWorkFile();
    RecordNumber(name);
    Unlock(lock);
    return;
  }
  FinishNewText(settings, isPrivate, destination);
  CloseLogos(settings);
  Close(gMessage);
  AckChoice ack = RequestAck(sendLine, destination, gWork);
  // Given the message's owner and permissions before its sync, the work
  // file can take the message's place by a rename, unless the message has
  // more to it than a rename keeps.
  std::uint64_t newSize = SizeOf(gWork.file, gWork.name, gWork.position);
  bool renames = Renames(gWork.file, newSize, path.chars);
  // The whole new text is safe in the work file, and the lock file says so,
  // before the message is replaced: a run stopped from here on leaves the
  // retry what it needs to finish (state 2 above).
  SyncWrite(gWork);
  Close(gWork);
  Check(platform::SyncFolderOf(kWorkName), Doing{"writing", "."}, Site::current());
  WriteLockNote(lock, messagePath, newSize);
  bool workFileGone = PutInPlace(path.chars, renames);
  LogAck(ack);
  RecordNumber(name);
  if (!workFileGone) RemoveWorkFile();
  ClearLockNote(lock, false);
  Unlock(lock);
}
