// SPDX-License-Identifier: MIT
// folder_findings.cpp - what the station check finds in the station folder: the compressor, the rights, left-overs.
#include "check/folder_findings.h"

#include "check/check_report.h"
#include "check/rights.h"
#include "platform/platform_check.h"
#include "text/own_program.h"
#include "text/station.h"

namespace {

// The stand-ins of the sample station and the demo are scripts that say
// what they are.
constexpr std::string_view kStandInMarks[] = {"stands in for the host's message compressor",
                                              "stand-in for the host's message compressor"};

// What a name that is no regular file is, in the report's words.
struct KindWords {
  // The longest words are "a symbolic link" (15), " to " (4) and a quoted target with its two
  // quotes, which is 21 more than kLineTextCapacity; the 40 extra bytes leave room for that.
  char text[kLineTextCapacity + 40];
  std::size_t size = 0;
  KindWords(const char* name, platform::NameKind kind) {
    switch (kind) {
      case platform::NameKind::Link: {
        char target[kLineTextCapacity + 1];
        platform::LinkTarget(name, target, sizeof target);
        size = AppendWithin(text, sizeof text, 0, "a symbolic link");
        // An empty target adds nothing, and the words stay "a symbolic link".
        if (target[0] != '\0') {
          size = AppendWithin(text, sizeof text, size, " to ");
          size = AppendWithin(text, sizeof text, size, Quoted(std::string_view(target)).View());
        }
        break;
      }
      case platform::NameKind::Folder:
        size = AppendWithin(text, sizeof text, 0, "a folder");
        break;
      case platform::NameKind::Fifo:
        size = AppendWithin(text, sizeof text, 0, "a FIFO");
        break;
      case platform::NameKind::Device:
        size = AppendWithin(text, sizeof text, 0, "a device");
        break;
      // The callers pass neither None nor File, so this takes the remaining kinds that have no
      // words of their own above.
      default:
        size = AppendWithin(text, sizeof text, 0, "a special file");
        break;
    }
  }
  [[nodiscard]] std::string_view View() const { return {text, size}; }
};

// What a program file that this system does not start is.
std::string_view ProgramWords(const platform::ProgramFacts& program) {
  // The words follow "it " in CheckCompressor's finding, so each begins with a verb. They are
  // asked for only when the program does not start.
  switch (program.form) {
    case platform::ProgramForm::Empty:
      return "is empty";
    case platform::ProgramForm::Text:
      return "is no program and no script with a \"#!\" line (a text or data file)";
    case platform::ProgramForm::Script:
      return "is a script, which this system does not start by its \"#!\" line";
    case platform::ProgramForm::DosOrWindows:
      return program.otherMachine ? "is a Windows program for another processor"
                                  : "is a DOS program, or a Windows one of a kind this system does not run";
    default:
      return program.otherMachine ? "is a program for another processor"
                                  : "is a program file of a kind this system does not start";
  }
}

// A name that does not exist is not "other", so callers can use this before they test `exists`.
bool IsOther(platform::NameKind kind) { return kind != platform::NameKind::None && kind != platform::NameKind::File; }

void CheckLog() {
  platform::FileFacts log = Facts(kRunLogName);
  // Tested before the write permission, because the filter skips such a name whether it can be
  // written or not. A missing log gives no finding.
  if (IsOther(log.kind)) {
    Warning({"TAGREPLY.LOG is ", KindWords(kRunLogName, log.kind).View(),
             ", not a regular file, so the filter skips it and no run is logged: remove it, and make an empty file ",
             "of that name to log the runs"});
  } else if (log.exists && !log.writable) {
    Warning({"TAGREPLY.LOG cannot be written by ", Who(),
             ", so no run is logged: let the host's user write it, or remove it"});
  }
}

}  // namespace

// Goes from the plainest obstacle to the least plain and returns at the first, so the report gets
// one line on the compressor and at most one finding. Keep the order: the later tests take for
// granted that the file exists, is no folder and is executable.
void CheckCompressor() {
  platform::FileFacts facts = Facts(kCompressorName);
  if (!facts.exists) {
    Line({"compressor: TPK-COMP.EXE, missing"});
    Error({"TPK-COMP.EXE is missing, so no message is ever compressed or decoded (each run ends with status 2): ",
           "put the host's compressor into the station folder under that name"});
    return;
  }
  if (facts.folder || !facts.executable) {
    Line({"compressor: TPK-COMP.EXE, cannot be run"});
    Error({"TPK-COMP.EXE ", facts.folder ? "is a folder" : "is not executable",
           ", so no message is ever compressed or decoded (each run ends with status 5): make it the host's ",
           "compressor, executable by the host's user"});
    return;
  }
  // tagreply under the compressor's name is a program that starts, so the later tests would report
  // it as one that can be run.
  if (HoldsFilterMark(kCompressorName)) {
    Line({"compressor: TPK-COMP.EXE, tagreply itself"});
    Error({"TPK-COMP.EXE is tagreply, not the host's compressor, so no message is ever compressed or decoded ",
           "(each run starts nothing and ends with status 5): put the host's compressor in its place, and tagreply ",
           "under the name the host calls"});
    return;
  }
  static unsigned char head[platform::kProgramHead];
  platform::File file;
  std::size_t got = 0;
  if (platform::OpenRead(kCompressorName, file) == platform::kOk) {
    // Only the first kProgramHead bytes are read; both the search for the marks and the judgement
    // of the program's form work on them.
    platform::Read(file, head, sizeof head, got);
    platform::Close(file);
  }
  std::string_view text(reinterpret_cast<const char*>(head), got);
  bool standIn = false;
  // The mark may stand anywhere in the bytes read, and one of the two is enough.
  for (std::string_view mark : kStandInMarks) standIn = standIn || text.find(mark) != std::string_view::npos;
  if (standIn) {
    Line({"compressor: TPK-COMP.EXE, the sample station's stand-in"});
    Warning({"TPK-COMP.EXE is the sample station's stand-in, which only notes its arguments: put the host's ",
             "compressor in its place"});
    return;
  }
  // Judges the form by the bytes alone. The permission was tested above, which is why the finding
  // can say that permissions do not help.
  platform::ProgramFacts program = platform::JudgeProgram(head, got);
  if (!program.starts) {
    Line({"compressor: TPK-COMP.EXE, cannot start"});
    Error({"TPK-COMP.EXE cannot start, whatever its permissions: it ", ProgramWords(program),
           ", so no message is ever compressed or decoded (each run ends with status 11): put the host's ",
           "compressor for this system into the station folder under that name"});
    return;
  }
  Line({"compressor: TPK-COMP.EXE, can be run"});
}

void CheckFolder() {
  const platform::FolderSharing sharing = Sharing(".");
  // Two cases share this finding: a folder owned by somebody else, and one that others can write
  // without the sticky bit. The wording and the remedy are chosen by ownership, so a folder with
  // both troubles is told about its owner first.
  if (platform::IsUnsafe(sharing)) {
    Error({"the station folder ", sharing.ownedByOther ? "belongs to another user" : "can be written by other users",
           sharing.ownedByOther ? "" : " and has no sticky bit",
           ", so they could rename or remove the host's files there and put their own under the filter's names: ",
           "every run stops with error 005 before it changes anything; ",
           sharing.ownedByOther
               ? "give the folder to the host's user"
               : "give it the sticky bit (chmod +t .), or take their write permission away (chmod go-w .)"});
  } else if (sharing.othersMayWrite) {
    // Others may write here but the folder was not judged unsafe, so this is a plain line and
    // counts as no mistake.
    Line({"station folder: shared with other users, with the sticky bit, so only the host's user may rename or ",
          "remove the host's files"});
  }
  platform::FileFacts folder = Facts(".");
  if (folder.readOnlyVolume) {
    Error({"the station folder lies on a file system mounted read-only, so ", Who(),
           " cannot make or rename files in it, nor write TAGREPLY.CFG: every run in mode E stops with error 005, ",
           "and mode D keeps no note in LASTACK.TMP against a second acknowledgement after a kill; mount it for ",
           "writing"});
    // Leaves out the permission tests below: on a read-only volume they would report the same
    // cause again, with remedies that do not help.
    return;
  }
  // From here on nothing returns early. The folder, a link in place of the configuration and its
  // write permission are separate troubles, and one run can report them together.
  if (!folder.writable) {
    Error({Who(), " cannot make or rename files in the station folder, so every run in mode E stops with error ",
           "005, and mode D keeps no note in LASTACK.TMP against a second acknowledgement after a kill: let the ",
           "host's user write the folder"});
  }
  platform::FileFacts config = Facts(kConfigName);
  if (config.kind == platform::NameKind::Link) {
    Error({"TAGREPLY.CFG is ", KindWords(kConfigName, config.kind).View(),
           ": a run in mode E stops there with error 005 before it changes anything, since its rewrite would turn ",
           "the link into a file and leave the configuration it points to stale (mode D only reads it and works): ",
           "put the file itself in the station folder"});
  }
  if (!config.writable) {
    Error({"TAGREPLY.CFG cannot be written by ", Who(),
           ", so every run in mode E that handles a message stops with error 005: let the host's user write it"});
  }
}

void CheckWorkFiles() {
  // The kind is tested first for the four names alike; what a regular file means depends on the
  // name.
  for (const char* name : {kWorkName, kRecordNumberCopy, kAddRecipientCopy, kAckNoteName}) {
    platform::FileFacts facts = Facts(name);
    if (IsOther(facts.kind)) {
      Warning({name, " is ", KindWords(name, facts.kind).View(),
               ", not a regular file: the filter never writes through it, but takes it out of the way and makes ",
               "its work file anew; remove it, and see who made it"});
    } else if (!facts.exists || std::string_view(name) == kAckNoteName) {
      // A regular acknowledgement note is no left-over and gets no finding. The names are compared
      // as string_view, since == on two `const char*` would compare addresses and not letters.
      continue;
    } else if (std::string_view(name) == kWorkName) {
      // The advice is the opposite of that for the copies below: this file holds a message that
      // the next run finishes, so removing it would lose that work.
      Warning({"TMP.ACK is left over: it holds a rebuilt message of an interrupted run in mode E; when the host ",
               "runs that message again the filter finishes it from there, so leave it in place"});
    } else {
      // Only the two copies made for a rewrite of the configuration get here, and the
      // configuration does not need them.
      Warning({name,
               " is left over from an interrupted rewrite of TAGREPLY.CFG, which is whole without it: ", "remove it"});
    }
  }
  platform::FileFacts lock = Facts(kLockName);
  if (IsOther(lock.kind)) {
    // An error, while the same trouble with a work file is a warning: the filter moves a work file
    // aside and goes on, but stops at the lock. A regular lock file gets no finding.
    Error({"TAGREPLY.LCK is ", KindWords(kLockName, lock.kind).View(),
           ", not a regular file, so every run in mode E stops with a fatal error before it changes anything: ",
           "remove it"});
  }
  CheckLog();
}
