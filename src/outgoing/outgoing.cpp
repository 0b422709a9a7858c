// outgoing.cpp - mode "E": logos and the acknowledgement request on outgoing mail.
//
// Each message is handled once: only a message whose number is greater than
// the last one recorded gets its logos. Acknowledgements and 7PLUS parts
// are left exactly as they are, since logo lines would break them.
#include "outgoing/outgoing.h"

#include "address/packet_address.h"
#include "config/config_file.h"
#include "text/message_lines.h"
#include "text/run_log.h"

namespace {

constexpr const char* kWorkName = "TMP.ACK";
constexpr const char* kLockName = "TAGREPLY.LCK";
constexpr int kHeaderLogoLines = 4;
constexpr int kKnownLogoLines = 4;
constexpr int kManualNewcomerLogoLines = 12;

TextFile gMessage;
TextFile gWork;
TextFile gHeaderLogo;
TextFile gNewcomerLogo;
TextFile gKnownLogo;

// Runs that the host starts together in one station folder take turns for
// the whole step, so no rewrite of the configuration is lost. A folder where
// the lock file cannot even be made is one where this step cannot write
// anything either: it goes on unlocked and fails where the Parts say.
platform::File LockStation() {
  platform::File lock;
  if (platform::OpenLockFile(kLockName, lock) != platform::kOk) return {};
  Check(platform::LockExclusive(lock), Doing{"locking", kLockName}, Site::current());
  return lock;
}

void Unlock(platform::File& lock) {
  if (lock.value != platform::kNoFile) platform::Close(lock);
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

bool HasSevenPlusBlock() { return SkipToMark(gMessage, kSevenPlusMark); }

// The body with the header logo behind line 3, and the newcomer or known
// logo at the end; a new recipient joins the known list in list mode "A".
void BuildNewText(const Settings& settings, bool isPrivate, const LineText& destination, bool bodyAsItIs) {
  CopyLine(gMessage, gWork);
  if (LogoInUse(settings.HeaderLogo)) {
    WriteLine(gWork, "");
    CopyLines(gHeaderLogo, gWork, kHeaderLogoLines);
    WriteLine(gWork, "");
    LogNote({"rebuilt with header logo ", View(settings.HeaderLogo)});
  } else {
    LogNote({"rebuilt without header logo"});
  }
  if (bodyAsItIs) {
    CopyRestAsItIs(gMessage, gWork);
  } else {
    CopyToEnd(gMessage, gWork);
  }

  ListMode mode = ParseListMode(settings.ListMode);
  RecipientStatus status = KnownStatus(destination);
  LogRecipient(settings, mode, status, isPrivate, destination);
  if (LogoInUse(settings.NewcomerLogo) && status == RecipientStatus::NotKnown) {
    CopyLines(gNewcomerLogo, gWork, mode == ListMode::Automatic ? 0 : kManualNewcomerLogoLines);
    if (mode == ListMode::Automatic && isPrivate && !(destination == "SYSOP")) AddKnownRecipient(destination);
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
  platform::File lock = LockStation();
  Settings settings;
  OpenConfig();
  settings.LastMessage = ReadSetting();
  LineText name = MessageName(messagePath);
  if (!(StrToLong(name) > StrToLong(settings.LastMessage))) {
    LogNote({"left alone: number ", View(name), " not above the recorded ", View(settings.LastMessage)});
    CloseConfig();
    Unlock(lock);
    return;
  }
  ReadOutgoingSettings(settings);

  FileName path = ToFileName(messagePath);
  CreateWrite(gWork, kWorkName);
  OpenRead(gMessage, path.chars, LineEnds::Cr);
  LineText sendLine = CopyLine(gMessage, gWork);
  bool isPrivate = IsPrivate(sendLine);
  LineText destination = ScanCall(View(From(sendLine, 3)));
  bool isAck = SubjectIsAck(CopyLine(gMessage, gWork));
  bool isSevenPlus = HasSevenPlusBlock();
  // A body whose lines all end in CR LF comes out of the copy as it went
  // in: the system then moves it without a trip through this program.
  bool bodyAsItIs = gMessage.plainLineEnds && !gMessage.cutAtCtrlZ;
  Reopen(gMessage);
  SkipLine(gMessage);
  SkipLine(gMessage);

  if (isAck || isSevenPlus) {
    LogNote({isAck ? "left alone: an acknowledgement" : "left alone: a 7PLUS part"});
    Close(gMessage);
    Close(gWork);
    CloseLogos(settings);
  } else {
    BuildNewText(settings, isPrivate, destination, bodyAsItIs);
    CloseLogos(settings);
    Close(gMessage);
    // The whole new text is safe in the work file before the message is
    // overwritten: a failure during the copy-back leaves it there.
    SyncWrite(gWork);
    Close(gWork);
    Check(platform::SyncFolderOf(kWorkName), Site::current());
    CopyFile(kWorkName, path.chars);
    RequestAck(messagePath, destination);
  }
  Check(platform::Remove(kWorkName), Doing{"removing", kWorkName}, Site::current());
  RecordLastMessage(name);
  LogNote({"recorded ", View(name), " as the last message"});
  Unlock(lock);
}

void RequestAck(const LineText& messagePath, const LineText& destination) {
  FileName path = ToFileName(messagePath);
  OpenRead(gMessage, path.chars, LineEnds::Cr);
  LineText sendLine = UpperText(ReadLine(gMessage));
  std::optional<std::size_t> at = FindAt(sendLine);
  if (!IsPrivate(sendLine) || !at) {
    LogNote({!IsPrivate(sendLine) ? "no \"/ACK\": a bulletin" : R"(no "/ACK": no "@" in the send line)"});
    Close(gMessage);
    return;
  }
  // The recipient's BBS address ends where the sender's call sign begins.
  std::string_view address = TextFrom(View(sendLine), *at);
  address = address.substr(0, address.find('<'));
  bool excluded = NoAckMatch(ParseAddress(address));
  if (excluded) {
    LogNote({"no \"/ACK\": no-acknowledgement entry ", View(MatchedNoAckEntry()), " matched"});
  } else if (destination == "SYSOP") {
    LogNote({"no \"/ACK\": to SYSOP"});
  }
  if (!excluded && !(destination == "SYSOP")) {
    Close(gMessage);
    OpenAppend(gMessage, path.chars);
    WriteLine(gMessage, "");
    WriteLine(gMessage, "/ACK");
    SyncWrite(gMessage);
    LogNote({"\"/ACK\" requested"});
  }
  Close(gMessage);
}
