// SPDX-License-Identifier: MIT
// fuzz_incoming.cpp - whole mode "D" runs on a station built from the input.
//
// What must hold after any run: the compressor ran first, with the five
// arguments; the received message, the configuration and the logos are
// untouched; one file at most has changed, the acknowledgement file (or
// standard output, for an empty name), and it holds its old content (cut
// at a trailing Ctrl-Z) plus nothing or one whole acknowledgement that the
// host can send line by line. Beside it only the note of the last
// acknowledgement (LASTACK.TMP) may change, and only for a file. The same
// command run once more after a run that ended well changes nothing: the
// sender gets one acknowledgement.
#include "config/config_file.h"
#include "station.h"

namespace {

constexpr std::size_t kCtrlZWindow = 128;

std::string CutAtTrailingCtrlZ(const std::string& old) {
  std::size_t from = old.size() > kCtrlZWindow ? old.size() - kCtrlZWindow : 0;
  std::size_t stop = old.find('\x1a', from);
  return stop == std::string::npos ? old : old.substr(0, stop);
}

std::vector<std::string> CrLfLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find("\r\n", from);
    lines.emplace_back(text.substr(from, end - from));
    if (end == std::string_view::npos) break;
    from = end + 2;
  }
  return lines;
}

bool IsCallChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool Printable(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

// Nothing, or one acknowledgement: every line ended by CR LF and no CR or
// LF elsewhere, the fixed lines in their places, up to three logo lines
// and an empty one, and "/EX" last.
void CheckAppended(std::string_view added) {
  if (added.empty()) return;
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (added[i] == '\n') fuzz::Expect(i > 0 && added[i - 1] == '\r', "every LF follows a CR", added);
    if (added[i] == '\r') fuzz::Expect(i + 1 < added.size() && added[i + 1] == '\n', "every CR ends a line", added);
  }
  std::vector<std::string> lines = CrLfLines(added);
  std::size_t count = lines.size();
  fuzz::Expect(count == 8 || (count >= 10 && count <= 12), "an acknowledgement has its lines", added);
  fuzz::Expect(lines[0].rfind("SP", 0) == 0 && lines[0].find('<') != std::string::npos && Printable(lines[0]),
               "an acknowledgement starts with its send line", lines[0]);
  // The address the received message supplied is one word: nothing of it
  // reads as a second sender or a bulletin identifier to the host.
  std::string_view address = std::string_view(lines[0]).substr(0, lines[0].find('<'));
  fuzz::Expect(address.find(' ') == std::string_view::npos, "the sender's address holds no blank", lines[0]);
  // Behind its last "@" stands the home BBS: a call sign, in capitals and
  // digits, and its regions, with nothing stuck to them.
  std::size_t at = address.rfind('@');
  fuzz::Expect(at != std::string_view::npos, "the sender's address names a BBS", lines[0]);
  std::string_view bbs = address.substr(at + 1);
  fuzz::Expect(!bbs.empty() && IsCallChar(bbs.front()) && bbs.back() != '.', "the home BBS starts with its call",
               lines[0]);
  for (char c : bbs) {
    fuzz::Expect(IsCallChar(c) || c == '.' || c == '#', "the home BBS holds capitals, digits, dots and #", lines[0]);
  }
  fuzz::Expect(lines[1].rfind("QuilAck:", 0) == 0 && Printable(lines[1]), "the subject marks an acknowledgement",
               lines[1]);
  fuzz::Expect(lines[2].empty() && lines[3] == "  QuilAck Server v.6.95 by QX9ZZB @ QY7KMD ." && lines[4].empty() &&
                   lines[5] == "  Message Received on 24/12/1995 at local time 18:30:05." && lines[6].empty(),
               "the fixed lines of an acknowledgement", added);
  if (count > 8) fuzz::Expect(lines[count - 2].empty(), "an empty line closes the logo", added);
  fuzz::Expect(lines[count - 1] == "/EX", "an acknowledgement ends with /EX", added);
}

std::string_view WithoutFatalLine(const fuzz::Outcome& outcome) {
  std::string_view out = outcome.out;
  return outcome.status == 0 ? out : out.substr(0, out.size() - 33);
}

void CheckRun(const fuzz::Station& station, const fuzz::Outcome& outcome) {
  fuzz::CheckEnding(outcome);
  fuzz::CheckRunLog(station, outcome);
  if (fuzz::AnyArgumentCut(station)) {
    fuzz::Expect(outcome.status == platform::kPathNotFound && outcome.runs == 0,
                 "a cut argument stops the run before the compressor", outcome.out);
    fuzz::Expect(fuzz::WithoutRunLog(outcome.files) == fuzz::WithoutRunLog(outcome.before),
                 "a cut argument changes nothing", "");
    return;
  }
  fuzz::Expect(outcome.runs == 1 && outcome.tail == station.expectedTail,
               "the compressor runs first, with the five arguments joined by blanks", outcome.tail);
  std::vector<std::string> changed;
  bool noteChanged = false;
  for (const auto& [name, bytes] : outcome.before) {
    fuzz::Expect(outcome.files.count(name) == 1, "mode D removes no file", name);
  }
  for (const auto& [name, bytes] : outcome.files) {
    // The lock, and the sysop's own run log, which is no part of what the
    // host reads (fuzz::CheckRunLog looks at it).
    if (name == "TAGREPLY.LCK" || name == kRunLogName) continue;
    auto before = outcome.before.find(name);
    if (before != outcome.before.end() && before->second == bytes) continue;
    if (name == fuzz::kAckNoteName && station.messageName != fuzz::kAckNoteName) {
      noteChanged = true;
      continue;
    }
    changed.push_back(name);
  }
  fuzz::Expect(changed.size() <= 1, "mode D changes the acknowledgement file alone",
               changed.empty() ? "" : changed.back());
  // A setting that stops the run stops it before it changes anything.
  if (outcome.status == platform::kInvalidData) {
    fuzz::Expect(changed.empty() && !noteChanged, "a run stopped by a setting changes nothing",
                 changed.empty() ? "" : changed.back());
  }
  std::string_view out = WithoutFatalLine(outcome);
  if (!out.empty()) fuzz::Expect(changed.empty(), "the acknowledgement goes to one place", out);
  if (!out.empty()) fuzz::Expect(!noteChanged, "an acknowledgement on standard output is not noted", out);
  if (changed.empty()) {
    CheckAppended(out);
    return;
  }
  auto before = outcome.before.find(changed[0]);
  std::string kept = CutAtTrailingCtrlZ(before == outcome.before.end() ? std::string() : before->second);
  const std::string& now = outcome.files.at(changed[0]);
  fuzz::Expect(now.compare(0, kept.size(), kept) == 0, "the acknowledgement file keeps what it held", changed[0]);
  CheckAppended(std::string_view(now).substr(kept.size()));
}

// The names the configuration gives the acknowledgement file's readers:
// the four logos, as the program reads them.
std::vector<std::string> LogoSettings() {
  std::vector<std::string> names;
  platform::memory::RunUntilExit([&] {
    OpenConfig();
    for (int i = 0; i < 7; ++i) {
      LineText value = ReadSetting();
      if (i >= 3) names.emplace_back(ToFileName(value).chars);
    }
    CloseConfig();
    return 0;
  });
  return names;
}

// Opening the acknowledgement file cuts it at the first Ctrl-Z among its
// last 128 bytes, whether anything is appended or not. Where that window
// holds more than one, the second run cuts at an earlier one than the
// first did: it takes bytes that lay behind a Ctrl-Z already, which no
// reader of the file sees.
bool CutBehindCtrlZ(const std::string& was, const std::string& now) {
  return now.size() < was.size() && was.compare(0, now.size(), now) == 0 && was[now.size()] == '\x1a';
}

// A second run of the same command on what a run that ended well left
// changes nothing, unless the first changed what the run reads (the
// acknowledgement file is the message, the configuration or a logo).
void CheckRunAgain(const fuzz::Station& station, const fuzz::Outcome& first) {
  if (first.status != 0 || station.messageName.empty()) return;
  // A station that gives the note's name to a file of its own (in its
  // configuration, or in an argument: the decoded message or another)
  // keeps no note.
  auto config = first.files.find("TAGREPLY.CFG");
  if (config != first.files.end() && fuzz::Upper(config->second).find(fuzz::kAckNoteName) != std::string::npos) {
    return;
  }
  for (const LineText& word : station.arguments.words) {
    if (fuzz::Upper(std::string(View(word))).find(fuzz::kAckNoteName) != std::string::npos) return;
  }
  const std::vector<std::string> logos = LogoSettings();
  for (const auto& [name, bytes] : first.files) {
    auto before = first.before.find(name);
    if (before != first.before.end() && before->second == bytes) continue;
    if (name == station.messageName || name == "TAGREPLY.CFG") return;
    for (const std::string& logo : logos) {
      if (fuzz::Upper(name) == fuzz::Upper(logo)) return;
    }
  }
  fuzz::Outcome again = fuzz::RunAgain(station);
  fuzz::Expect(again.status == 0, "the same command once more ends well", again.out);
  std::string differing;
  std::map<std::string, std::string> now = fuzz::WithoutRunLog(again.files);
  std::map<std::string, std::string> was = fuzz::WithoutRunLog(first.files);
  for (const auto& [name, bytes] : now) {
    if (was.count(name) == 0 || (was[name] != bytes && !CutBehindCtrlZ(was[name], bytes))) differing += name + " ";
  }
  for (const auto& [name, bytes] : was) {
    if (now.count(name) == 0) differing += name + " (gone) ";
  }
  fuzz::Expect(differing.empty(), "the same command once more acknowledges nothing a second time", differing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Station station = fuzz::BuildStation(data, size, "D", 2);
  fuzz::Outcome reference = fuzz::RunStation(station, false);
  CheckRun(station, reference);
  CheckRunAgain(station, reference);
  if (station.readLimit == 0 && !station.spaceLimited) return 0;
  fuzz::Outcome limited = fuzz::RunStation(station, true);
  CheckRun(station, limited);
  fuzz::CheckAgainstReference(station, limited, reference);
  return 0;
}
