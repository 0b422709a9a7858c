// SPDX-License-Identifier: MIT
// station.h - a whole station built from a fuzz input, and one run of the
// filter on it.
//
// Input: a byte limiting how much one read delivers; two bytes of free
// space (the top bit set: the disk holds only the rest as bytes beyond what
// the station already uses); then, separated as fuzz::Split cuts them, the
// command tail after the mode letter, "TAGREPLY.CFG", the message (put
// under the name the arguments give it), the four logos "HEADER.LOG",
// "NEWCOMER.LOG", "KNOWN.LOG", "ACKLOGO.LOG", and what "ACKS.IMP" holds
// already.
//
// Each input runs twice when it limits reads or space: once without
// limits, the reference, and once with them, which must end as the
// reference did or with a full disk at a moment that loses nothing.
#pragma once

#include <initializer_list>

#include "frame/run_order.h"
#include "fuzz_support.h"
#include "text/run_log.h"

namespace fuzz {

inline constexpr std::string_view kLogoNames[] = {"HEADER.LOG", "NEWCOMER.LOG", "KNOWN.LOG", "ACKLOGO.LOG"};
inline constexpr std::string_view kAckName = "ACKS.IMP";
inline constexpr std::string_view kAckNoteName = "LASTACK.TMP";
inline constexpr std::string_view kStationNames[] = {"TAGREPLY.CFG", "TMP.ACK",    "AUTOMAN.TMP",  "TEMP.TMP",
                                                     "TAGREPLY.LCK", "HEADER.LOG", "NEWCOMER.LOG", "KNOWN.LOG",
                                                     "ACKLOGO.LOG",  "ACKS.IMP",   kAckNoteName};

struct Station {
  Arguments arguments;
  std::string expectedTail;  // the five arguments joined by blanks
  std::string messageName;   // the file the mode works on, empty: standard input
  std::map<std::string, std::string> files;
  std::string standardInput;
  std::size_t readLimit = 0;
  bool spaceLimited = false;
  std::size_t freeSpace = 0;
};

struct Outcome {
  std::map<std::string, std::string> before;  // the station as placed
  int status = 0;
  std::map<std::string, std::string> files;
  std::string out;
  int runs = 0;
  std::string tail;
  std::vector<std::uint64_t> configRewrites;  // every content moved onto "TAGREPLY.CFG"
  std::vector<std::uint64_t> workTexts;       // every "TMP.ACK" removed at the end of a run
  bool inputShared = false;                   // two readers took standard input (a logo and the message)
};

inline Station BuildStation(const std::uint8_t* data, std::size_t size, const char* mode, int messageWord) {
  Station station;
  std::size_t headSize = std::min<std::size_t>(size, 3);
  std::string_view head(reinterpret_cast<const char*>(data), headSize);
  station.readLimit = TakeByte(head);
  std::size_t space = TakeByte(head);
  space = space << 8 | TakeByte(head);
  station.spaceLimited = (space & 0x8000) != 0;
  station.freeSpace = space & 0x7FFF;

  std::vector<std::string_view> parts = Split(data + headSize, size - headSize);
  std::string tail(Part(parts, 0));
  const char* argv[] = {"tagreply", mode, tail.c_str()};
  station.arguments = ParseArguments(3, argv);
  for (int i = 0; i < kArgumentCount; ++i) {
    if (i > 0) station.expectedTail += ' ';
    station.expectedTail += View(station.arguments.words[i]);
  }
  station.messageName = ToFileName(station.arguments.words[messageWord]).chars;

  for (std::size_t i = 0; i < 4; ++i) {
    if (parts.size() > 3 + i) station.files[std::string(kLogoNames[i])] = Part(parts, 3 + i);
  }
  if (parts.size() > 7) station.files[std::string(kAckName)] = Part(parts, 7);
  if (parts.size() > 1) station.files["TAGREPLY.CFG"] = Part(parts, 1);
  if (parts.size() > 2) {
    if (station.messageName.empty()) {
      station.standardInput = Part(parts, 2);
    } else {
      station.files[station.messageName] = Part(parts, 2);
    }
  }
  return station;
}

// An argument longer than the filter carries: the run stops with error 003
// before the compressor starts, since a cut name would be another file's.
inline bool AnyArgumentCut(const Station& station) {
  for (bool cut : station.arguments.cut) {
    if (cut) return true;
  }
  return false;
}

// The message has a name of its own: no other file of the station shares it.
inline bool OwnMessageName(const Station& station) {
  if (station.messageName.empty()) return false;
  for (std::string_view name : kStationNames) {
    if (station.messageName == name) return false;
  }
  return true;
}

// A run that stopped early leaves the program's static records as they
// were at that moment (a real run ends the process there). One complete
// run of mode "E" that adds a recipient goes through every step and
// leaves them as a finished run does, for the next input.
inline void Settle() {
  platform::memory::Reset();
  platform::memory::PutFile("TAGREPLY.CFG", "0\r\nQX1ABC\r\nNOACK\r\nNOLOGO\r\nN.LOG\r\nNOLOGO\r\nNOLOGO\r\nA\r\n");
  platform::memory::PutFile("N.LOG", "Welcome\r\n");
  platform::memory::PutFile("1.MSG", "SPQX2DEF@QY1BBS<QX1ABC\r\nHello\r\nText\r\n");
  const char* argv[] = {"tagreply", "E", "1.MSG"};
  int status = platform::memory::RunUntilExit([&] { return RunFilter(ParseArguments(3, argv)); });
  Expect(status == 0, "a complete run after a stopped one", platform::memory::StandardOutput());
}

// Runs the station's command on the files as they are.
inline Outcome RunPlaced(const Station& station, bool limited) {
  platform::memory::SetStandardInput(station.standardInput);
  Outcome outcome;
  // A name the file system cannot hold ("MAIL/", too long) leaves its file out.
  outcome.before = Snapshot();
  if (limited) {
    platform::memory::SetReadLimit(station.readLimit);
    if (station.spaceLimited) platform::memory::SetFreeSpace(station.freeSpace);
  }
  outcome.status = platform::memory::RunUntilExit([&] { return RunFilter(station.arguments); });
  outcome.files = Snapshot();
  outcome.out = platform::memory::StandardOutput();
  outcome.inputShared = platform::memory::StandardInputOpens() > 1;
  outcome.runs = platform::memory::ProgramRuns();
  outcome.tail = platform::memory::LastProgramTail();
  outcome.configRewrites = Logged("TAGREPLY.CFG");
  outcome.workTexts = Logged("TMP.ACK");
  if (outcome.status != 0) Settle();
  return outcome;
}

inline Outcome RunStation(const Station& station, bool limited) {
  platform::memory::Reset();
  for (const auto& [name, bytes] : station.files) platform::memory::PutFile(name, bytes);
  return RunPlaced(station, limited);
}

// The same command once more, on the files as a run that ended well left
// them: the host may run it again when it takes that run for failed.
inline Outcome RunAgain(const Station& station) { return RunPlaced(station, false); }

// A run ends with status 0, or with exactly one fatal-error line naming one
// of the station's codes as the last thing on standard output.
inline void CheckEnding(const Outcome& outcome) {
  if (outcome.status == 0) return;
  Expect(IsStationCode(outcome.status), "a run stops only with one of the station's codes");
  Expect(EndsWithFatalLine(outcome.out, outcome.status), "a stopped run ends with the fatal-error line", outcome.out);
}

// The sysop's run log, where the station keeps one, gains one whole line a
// run at most, or none when it cannot be written (a full disk); it is no
// file of the host's, so the other checks leave it out. A log that is also
// the run's message or acknowledgement file is not looked at here.
inline void CheckRunLog(const Station& station, const Outcome& outcome) {
  if (station.messageName == kRunLogName) return;
  auto before = outcome.before.find(kRunLogName);
  auto now = outcome.files.find(kRunLogName);
  if (before == outcome.before.end() || now == outcome.files.end()) return;
  std::string_view added(now->second);
  if (added.substr(0, before->second.size()) != before->second) return;  // written as another file
  added.remove_prefix(before->second.size());
  if (added.empty() || added.substr(0, 21) != "1995-12-24 18:30:05 \"") return;
  Expect(added.back() == '\n' && added.find_first_of("\r\n\x1a") == added.size() - 1,
         "a run adds one whole line to the run log", std::string(added));
}

inline std::map<std::string, std::string> WithoutRunLog(std::map<std::string, std::string> files) {
  files.erase(kRunLogName);
  return files;
}

inline bool Contains(const std::vector<std::uint64_t>& hashes, std::uint64_t hash) {
  for (std::uint64_t h : hashes) {
    if (h == hash) return true;
  }
  return false;
}

inline bool IsPrefix(const std::vector<std::uint64_t>& part, const std::vector<std::uint64_t>& whole) {
  if (part.size() > whole.size()) return false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != whole[i]) return false;
  }
  return true;
}

// The limited run ends as the reference did, or with a full disk.
inline void CheckAgainstReference(const Station& station, const Outcome& limited, const Outcome& reference) {
  // A station whose logo setting is empty reads that logo from standard
  // input, and so does a message without a name: which of the two gets
  // which bytes of it then depends on how much each read brings.
  if (limited.inputShared || reference.inputShared) return;
  if (limited.status == reference.status && limited.status == 0) {
    Expect(WithoutRunLog(limited.files) == WithoutRunLog(reference.files),
           "limits that are not reached change nothing");
    Expect(limited.out == reference.out, "limits that are not reached change nothing on standard output");
    return;
  }
  if (limited.status == reference.status) return;
  Expect(station.spaceLimited, "reads of any size give the same run",
         std::to_string(reference.status) + " " + reference.out + " / " + std::to_string(limited.status) + " " +
             limited.out);
  Expect(limited.status == platform::kDiskFull, "a run on a full disk ends with a full disk", limited.out);
}

}  // namespace fuzz
