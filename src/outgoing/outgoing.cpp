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
#include "text/station.h"

namespace {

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
  Fatal(platform::kAccessDenied, Doing{.action = "rewriting",
                                       .file = kConfigName,
                                       .why = "it is not a plain file (a symbolic link?), and a rewrite would "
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
  Fatal(platform::kInvalidNumericFormat, Doing{.action = "reading", .file = kConfigName, .why = why});
}

// The settings behind the first, with the logos' keywords in any case and
// the logos open.
void ReadOutgoingSettings(TextReader& config, Settings& settings) {
  ReadSettings(config, settings, 1);
  for (const SettingRow& row : kSettingRows) {
    if (row.kind == SettingKind::Logo) NormaliseLogoKeyword(settings.*row.field);
  }
  OpenLogo(settings.HeaderLogo, gHeaderLogo);
  OpenLogo(settings.NewcomerLogo, gNewcomerLogo);
  OpenLogo(settings.KnownLogo, gKnownLogo);
}

void CloseLogos(const Settings& settings) {
  if (LogoInUse(settings.KnownLogo)) Close(gKnownLogo);
  if (LogoInUse(settings.NewcomerLogo)) Close(gNewcomerLogo);
  if (LogoInUse(settings.HeaderLogo)) Close(gHeaderLogo);
}

// The recipient the station's operator reads his own mail as: never one
// to add to the known list or to ask for an acknowledgement.
constexpr std::string_view kSysop = "SYSOP";

// Whether the recipient joins the known list, and why not.
enum class Joins { Yes, Known, NoNewcomerLogo, ManualList, Bulletin, ToSysop };

// What the end of the new text gets for its recipient, and what becomes of
// the known list.
struct RecipientPlan {
  LineText destination;
  RecipientStatus status = RecipientStatus::NotKnown;
  int newcomerLines = 0;  // of the newcomer logo; 0: the whole logo
  Joins joins = Joins::Known;
};

// Reads the known list from where `config` stands. A new recipient of
// private mail joins the known list in list mode "A", when the newcomer
// logo is in use; in list mode "M" he gets that logo's first 12 lines.
RecipientPlan PlanRecipient(const Settings& settings, TextReader& config, bool isPrivate, const LineText& destination) {
  RecipientPlan plan{destination, KnownStatus(config, destination), 0, Joins::Known};
  const bool automatic = ParseListMode(settings.ListMode) == ListMode::Automatic;
  plan.newcomerLines = automatic ? 0 : kManualNewcomerLogoLines;
  if (plan.status == RecipientStatus::Known) {
    plan.joins = Joins::Known;
  } else if (!LogoInUse(settings.NewcomerLogo)) {
    plan.joins = Joins::NoNewcomerLogo;
  } else if (!automatic) {
    plan.joins = Joins::ManualList;
  } else if (!isPrivate) {
    plan.joins = Joins::Bulletin;
  } else {
    plan.joins = destination == kSysop ? Joins::ToSysop : Joins::Yes;
  }
  return plan;
}

// The run log's words on the recipient: known or new, the logo it gets,
// and whether it joins the known list.
void LogRecipient(const Settings& settings, const RecipientPlan& plan) {
  LogNote({"recipient ", plan.destination.size == 0 ? "(no call sign)" : View(plan.destination)});
  switch (plan.joins) {
    case Joins::Known:
      if (LogoInUse(settings.KnownLogo)) {
        LogMore({" known, known logo ", View(settings.KnownLogo)});
      } else {
        LogMore({" known, no known logo"});
      }
      return;
    case Joins::NoNewcomerLogo:
      LogMore({" new, no newcomer logo, not added to the known list"});
      return;
    default:
      break;
  }
  LogMore({" new, newcomer logo ", View(settings.NewcomerLogo),
           plan.newcomerLines == 0 ? " whole" : " (12 lines at most)"});
  switch (plan.joins) {
    case Joins::ManualList:
      LogMore({", not added to the known list (list mode M)"});
      break;
    case Joins::Bulletin:
      LogMore({", not added to the known list (a bulletin)"});
      break;
    case Joins::ToSysop:
      LogMore({", not added to the known list (SYSOP)"});
      break;
    default:
      LogMore({", added to the known list"});
      break;
  }
}

// The recipient goes into the configuration's one new copy together with
// the message number: a run that stops in between leaves the old
// configuration whole, not one that knows the recipient of a message it
// never finished.
const LineText* JoiningRecipient(const RecipientPlan& plan) {
  return plan.joins == Joins::Yes ? &plan.destination : nullptr;
}

void JoinKnownList(const RecipientPlan& plan) {
  if (plan.joins == Joins::Yes) RemoveOldRecipientCopy();
}

// Whether private mail to `destination` gets "/ACK", and why not.
enum class AckChoice { Requested, Bulletin, NoAt, Excluded, ToSysop };

struct AckPlan {
  AckChoice choice = AckChoice::Requested;
  LineText entry;  // Excluded: the no-acknowledgement entry that matched
};

// From its send line and the no-acknowledgement list, read from where
// `config` stands.
AckPlan ChooseAck(const LineText& sendLine, const LineText& destination, TextReader& config) {
  LineText upper = UpperText(sendLine);
  std::optional<std::size_t> at = FindAt(upper);
  if (!IsPrivate(upper)) return {AckChoice::Bulletin, {}};
  if (!at) return {AckChoice::NoAt, {}};
  // The recipient's BBS address ends where the sender's call sign begins.
  std::string_view address = TextFrom(View(upper), *at);
  address = address.substr(0, address.find('<'));
  if (std::optional<LineText> entry = NoAckMatch(ParseAddress(address), config)) {
    return {AckChoice::Excluded, *entry};
  }
  return {destination == kSysop ? AckChoice::ToSysop : AckChoice::Requested, {}};
}

void LogAck(const AckPlan& ack) {
  switch (ack.choice) {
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
      LogNote({R"(no "/ACK": no-acknowledgement entry ")", View(ack.entry), "\" matched"});
      break;
    case AckChoice::ToSysop:
      LogNote({"no \"/ACK\": to SYSOP"});
      break;
  }
}

// Appends "/ACK" to the new text of private mail whose BBS is not in the
// no-acknowledgement list, so that one sync of the message brings the text
// and its request to stable storage together.
AckPlan RequestAck(const LineText& sendLine, const LineText& destination, TextReader& config, TextWriter& newText) {
  AckPlan ack = ChooseAck(sendLine, destination, config);
  if (ack.choice == AckChoice::Requested) {
    WriteLine(newText, "");
    WriteLine(newText, "/ACK");
  }
  return ack;
}

void RecordNumber(const LineText& name, const LineText* newRecipient = nullptr) {
  RecordLastMessage(name, newRecipient);
  LogNote({"recorded ", View(name), " as the last message"});
}

void RemoveWorkFile() { XRemove(kWorkName); }

// State 4: the number is recorded, but the run stopped before it had
// cleaned up; or a power cut took back the removal of TMP.ACK but not the
// clearing of the note behind it.
void RemoveLeftovers(platform::File lock, const LockNote& note) {
  platform::Status status = platform::Remove(kWorkName);
  if (status != platform::kFileNotFound) Check(status, Doing{.action = "removing", .file = kWorkName}, Site::current());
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
    if (!InStationFolder(path)) XSyncFolderOf(path, {.file = path});
    return true;
  }
  CopyFile(kWorkName, path);
  return false;
}

// The size of the file `file` (`name`) and the `held` bytes still to go in.
std::uint64_t SizeOf(platform::File file, const FileName& name, std::size_t held = 0) {
  std::uint64_t size = 0;
  XSize(file, size, {.file = name.chars});
  return size + held;
}

// The message this run is for.
struct Message {
  const LineText& path;  // as the host gave it
  LineText name;         // its number
  FileName file;
};

// The message's whole new text, and what the run decided for it.
struct NewText {
  bool inWorkFile = true;  // else it has taken the message's place already
  bool renames = false;
  RecipientPlan recipient;
  AckPlan ack;
};

// The gate: only a message whose number is greater than the last one
// recorded gets its logos.
bool IsNew(const Message& message, const Settings& settings) {
  if (StrToLong(message.name) > StrToLong(settings.LastMessage)) return true;
  LogNote({"left alone: number ", View(message.name), " not above the recorded \"", View(settings.LastMessage), "\""});
  return false;
}

void LeaveOld(platform::File lock, const LockNote& note) {
  CloseConfig();
  if (!KeepsWorkFile(note)) RemoveLeftovers(lock, note);
}

TextReader gWorkRead;  // the work file an interrupted run left, read back

// State 3: the message's whole new text stands in TMP.ACK, or has taken
// the message's place already. None when the note names no such text.
std::optional<NewText> Resume(const Message& message, const LockNote& note, const Settings& settings,
                              TextReader& config) {
  if (!note.namesMessage) return std::nullopt;
  NewText text;
  text.inWorkFile = OpenWorkFileUnlessMissing(gWorkRead, kWorkName);
  if (!text.inWorkFile && !HoldsNewText(message.file.chars, note)) {
    LogNote(
        {"building anew: the interrupted run's new text left the station folder, but never reached the "
         "message's"});
    return std::nullopt;
  }
  TextReader& newText = text.inWorkFile ? gWorkRead : gMessage;
  if (text.inWorkFile) {
    LogNote({"finishing the interrupted run of this message: its new text stands whole in ", kWorkName});
  } else {
    OpenRead(gMessage, message.file.chars, LineEnds::Cr);
    LogNote({"finishing the interrupted run of this message: its new text has taken the message's place"});
  }
  LineText sendLine = ReadLine(newText);
  text.renames = text.inWorkFile && Renames(gWorkRead.file, SizeOf(gWorkRead.file, gWorkRead.name), message.file.chars);
  // The owner and permissions it was just given go to the disk before the
  // name does.
  if (text.renames) XSync(gWorkRead.file, {.file = kWorkName});
  Close(newText);
  LineText destination = ScanCall(View(From(sendLine, 3)));
  text.recipient = PlanRecipient(settings, config, IsPrivate(sendLine), destination);
  JoinKnownList(text.recipient);
  CloseLogos(settings);
  // The request, if there is one, is in the new text already.
  text.ack = ChooseAck(sendLine, destination, config);
  return text;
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

// The newcomer or known logo at the end of the new text, by the plan for
// its recipient (the known list is read from where `config` stands).
RecipientPlan AddRecipientLogo(const Settings& settings, TextReader& config, bool isPrivate,
                               const LineText& destination) {
  if (LogoInUse(settings.HeaderLogo)) {
    LogNote({"rebuilt with header logo ", View(settings.HeaderLogo)});
  } else {
    LogNote({"rebuilt without header logo"});
  }
  const RecipientPlan plan = PlanRecipient(settings, config, isPrivate, destination);
  LogRecipient(settings, plan);
  if (LogoInUse(settings.NewcomerLogo) && plan.status == RecipientStatus::NotKnown) {
    CopyLines(gNewcomerLogo, gWork, plan.newcomerLines);
    JoinKnownList(plan);
  }
  if (LogoInUse(settings.KnownLogo) && plan.status == RecipientStatus::Known) {
    CopyLines(gKnownLogo, gWork, kKnownLogoLines);
  }
  return plan;
}

// An acknowledgement or a 7PLUS part: nothing is changed but the number,
// and a retry does the same again.
void LeaveAsItIs(const Message& message, const Settings& settings, bool isAck) {
  LogNote({isAck ? "left alone: an acknowledgement" : "left alone: a 7PLUS part"});
  Close(gMessage);
  Close(gWork);
  CloseLogos(settings);
  RemoveWorkFile();
  RecordNumber(message.name);
}

// The new text in TMP.ACK, whole on the disk and named by the lock note;
// none when the message is left as it is.
std::optional<NewText> Build(const Message& message, const LockNote& note, const Settings& settings, TextReader& config,
                             platform::File lock) {
  if (!note.empty) ClearLockNote(lock, true);
  CreateWorkFile(gWork, kWorkName);
  // Until the subject and the body have shown whether the message is one
  // that is left as it is, a failed write of the work file is held.
  HoldFailures(gWork);
  OpenRead(gMessage, message.file.chars, LineEnds::Cr);
  LineText sendLine = CopyLine(gMessage, gWork);
  LineText destination = ScanCall(View(From(sendLine, 3)));
  bool isAck = SubjectIsAck(CopyLine(gMessage, gWork));
  if (isAck || CopyBodyUnlessSevenPlus(settings)) {
    LeaveAsItIs(message, settings, isAck);
    return std::nullopt;
  }
  NewText text;
  text.recipient = AddRecipientLogo(settings, config, IsPrivate(sendLine), destination);
  CloseLogos(settings);
  Close(gMessage);
  text.ack = RequestAck(sendLine, destination, config, gWork);
  // Given the message's owner and permissions before its sync, the work
  // file can take the message's place by a rename, unless the message has
  // more to it than a rename keeps.
  std::uint64_t newSize = SizeOf(gWork.file, gWork.name, gWork.position);
  text.renames = Renames(gWork.file, newSize, message.file.chars);
  // The whole new text is safe in the work file, and the lock file says so,
  // before the message is replaced: a run stopped from here on leaves the
  // retry what it needs to finish (the note's states are in lock_note.h).
  SyncWrite(gWork);
  Close(gWork);
  XSyncFolderOf(kWorkName, {.file = "."});
  WriteLockNote(lock, message.path, newSize);
  return text;
}

// The new text takes the message's place, the number (with a new known
// recipient) is recorded, and the lock note is cleared.
void Commit(const Message& message, const NewText& text, platform::File lock) {
  bool workFileGone = !text.inWorkFile || PutInPlace(message.file.chars, text.renames);
  LogAck(text.ack);
  RecordNumber(message.name, JoiningRecipient(text.recipient));
  if (!workFileGone) RemoveWorkFile();
  ClearLockNote(lock, false);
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
  TextReader& config = OpenConfig();
  ReadSettings(config, settings, 0, 1);
  RefuseNoNumber(settings.LastMessage);
  const Message message{messagePath, MessageName(messagePath), ToFileName(messagePath)};
  const LockNote note = ReadLockNote(lock, messagePath);
  if (IsNew(message, settings)) {
    RefuseLinkedConfig();
    ReadOutgoingSettings(config, settings);
    std::optional<NewText> text = Resume(message, note, settings, config);
    if (!text) text = Build(message, note, settings, config, lock);
    if (text) Commit(message, *text, lock);
  } else {
    LeaveOld(lock, note);
  }
  Unlock(lock);
}
