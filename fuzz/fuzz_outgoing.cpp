// SPDX-License-Identifier: MIT
// fuzz_outgoing.cpp - whole mode "E" runs on a station built from the input.
//
// What must hold after any run: the configuration is never absent and
// holds its old content or one the run wrote whole; a run that ends well
// leaves no work file behind and has run the compressor with the five
// arguments; a run that stops has printed the fatal-error line and not run
// it; nothing but the message, the configuration and the step's own files
// changes; and on a full disk the message is the old one, the new one, or
// the new one is whole in "TMP.ACK".
#include "station.h"

namespace {

constexpr std::string_view kStepFiles[] = {"TAGREPLY.CFG", "TMP.ACK",      "AUTOMAN.TMP",
                                           "TEMP.TMP",     "TAGREPLY.LCK", kRunLogName};

bool IsStepFile(const std::string& name, const fuzz::Station& station) {
  if (name == station.messageName) return true;
  for (std::string_view step : kStepFiles) {
    if (name == step) return true;
  }
  return false;
}

void CheckRun(const fuzz::Station& station, const fuzz::Outcome& outcome) {
  fuzz::CheckEnding(outcome);
  fuzz::CheckRunLog(station, outcome);
  if (outcome.status == 0) {
    fuzz::Expect(outcome.runs == 1 && outcome.tail == station.expectedTail,
                 "the compressor gets the five arguments joined by blanks", outcome.tail);
  } else {
    fuzz::Expect(outcome.runs == 0, "a stopped outgoing step never runs the compressor");
  }
  if (!fuzz::OwnMessageName(station)) return;

  for (const auto& [name, bytes] : outcome.files) {
    if (IsStepFile(name, station)) continue;
    auto before = outcome.before.find(name);
    fuzz::Expect(before != outcome.before.end() && before->second == bytes, "mode E changes no other file", name);
  }
  auto config = outcome.before.find("TAGREPLY.CFG");
  if (config != outcome.before.end()) {
    auto now = outcome.files.find("TAGREPLY.CFG");
    fuzz::Expect(now != outcome.files.end(), "the configuration is never absent");
    std::uint64_t hash = platform::memory::ContentHash(now->second);
    fuzz::Expect(hash == platform::memory::ContentHash(config->second) || fuzz::Contains(outcome.configRewrites, hash),
                 "the configuration is the old one or one the run wrote whole", now->second);
  }
  if (outcome.status == 0) {
    for (const char* work : {"TMP.ACK", "AUTOMAN.TMP", "TEMP.TMP"}) {
      fuzz::Expect(outcome.files.count(work) == 0, "a run that ends well leaves no temporary file", work);
    }
  }
}

// On a full disk the message is its old text, the new text, the new text
// with "/ACK", or the run stopped with the new text whole in "TMP.ACK".
void CheckMessage(const fuzz::Station& station, const fuzz::Outcome& limited, const fuzz::Outcome& reference) {
  if (!fuzz::OwnMessageName(station) || reference.status != 0 || reference.workTexts.empty()) return;
  auto now = limited.files.find(station.messageName);
  std::uint64_t work = reference.workTexts.back();
  if (limited.status != 0) {
    auto kept = limited.files.find("TMP.ACK");
    if (kept != limited.files.end() && platform::memory::ContentHash(kept->second) == work) return;
  }
  fuzz::Expect(now != limited.files.end(), "the message is never absent");
  std::uint64_t hash = platform::memory::ContentHash(now->second);
  fuzz::Expect(hash == platform::memory::ContentHash(reference.before.at(station.messageName)) || hash == work ||
                   hash == platform::memory::ContentHash(reference.files.at(station.messageName)),
               "the message is the old text or the whole new one", now->second);
  fuzz::Expect(fuzz::IsPrefix(limited.configRewrites, reference.configRewrites),
               "a full disk cuts the rewrites of the configuration short, never changes them");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Station station = fuzz::BuildStation(data, size, "E", 1);
  fuzz::Outcome reference = fuzz::RunStation(station, false);
  CheckRun(station, reference);
  if (station.readLimit == 0 && !station.spaceLimited) return 0;
  fuzz::Outcome limited = fuzz::RunStation(station, true);
  CheckRun(station, limited);
  fuzz::CheckAgainstReference(station, limited, reference);
  CheckMessage(station, limited, reference);
  return 0;
}
