// SPDX-License-Identifier: MIT
// fuzz_config.cpp - the configuration reader in the order of either mode.
//
// Mode "E" reads the eight settings, looks the recipient up in the known
// list and goes on into the no-acknowledgement list; mode "D" reads the
// settings, skips the known list and goes on into the same list. Both must
// agree with each other and with a plain model of the file.
//
// Input: a byte limiting how much one read delivers, then three parts: the
// recipient's call sign, a BBS address, the configuration file.
#include "address/packet_address.h"
#include "config/config_file.h"
#include "fuzz_support.h"

namespace {

struct Reading {
  std::vector<std::string> settings;
  bool known = false;
  bool noAck = false;
};

// ---- The model ------------------------------------------------------------

struct ModelFile {
  std::vector<std::string> lines;
  std::size_t next = 0;

  bool AtEnd() const { return next >= lines.size(); }
  std::string Take() { return fuzz::Held(AtEnd() ? std::string() : lines[next++]); }

  static bool Comment(const std::string& line, bool afterComment) {
    return (!line.empty() && line[0] == '#') || (line.empty() && afterComment);
  }
  std::string Setting() {
    for (bool afterComment = false;; afterComment = true) {
      std::string line = Take();
      if (!Comment(line, afterComment)) return line;
      if (AtEnd()) return {};
    }
  }
  bool ListEnd(const std::string* call) {
    bool found = false;
    while (!AtEnd()) {
      std::string entry = Take();
      if (Comment(entry, false)) break;
      if (call != nullptr && fuzz::Upper(entry) == *call) found = true;
    }
    return found;
  }
  bool NoAck(const PacketAddress& address) {
    bool match = false;
    do {
      std::string line = fuzz::Upper(Take());
      if (line.empty()) continue;
      if (line == View(address.Bbs)) match = true;
      for (const LineText& segment : address.Segments) {
        if (line == View(segment)) match = true;
      }
    } while (!AtEnd());
    return match;
  }
};

Reading ModelReading(std::string_view content, const std::string& call, const PacketAddress& address, bool outgoing) {
  ModelFile file;
  file.lines = fuzz::ModelLines(fuzz::WithoutMark(content), LineEnds::CrOrLf);
  Reading reading;
  for (int i = 0; i < 8; ++i) reading.settings.push_back(file.Setting());
  if (outgoing) {
    reading.known = fuzz::Upper(file.Setting()) == call;
    if (file.ListEnd(&call)) reading.known = true;
  } else {
    file.Setting();
    file.ListEnd(nullptr);
  }
  reading.noAck = file.NoAck(address);
  return reading;
}

// ---- The program ----------------------------------------------------------

Reading ProgramReading(const LineText& call, const PacketAddress& address, bool outgoing) {
  Reading reading;
  OpenConfig();
  for (int i = 0; i < 8; ++i) reading.settings.emplace_back(View(ReadSetting()));
  if (outgoing) {
    reading.known = KnownStatus(Config(), call) == RecipientStatus::Known;
  } else {
    SkipKnownList(Config());
  }
  reading.noAck = NoAckMatch(address, Config()).has_value();
  CloseConfig();
  return reading;
}

void Compare(const Reading& got, const Reading& want, bool outgoing) {
  for (std::size_t i = 0; i < want.settings.size(); ++i) {
    fuzz::Expect(got.settings[i] == want.settings[i], "a setting is the next line that is no comment", got.settings[i]);
    fuzz::Expect(got.settings[i].empty() || got.settings[i][0] != '#', "no setting is a comment line");
  }
  if (outgoing) fuzz::Expect(got.known == want.known, "KnownStatus finds the call in the known list");
  fuzz::Expect(got.noAck == want.noAck, "NoAckMatch reads the whole no-acknowledgement list");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t limit = data[0];
  std::vector<std::string_view> parts = fuzz::Split(data + 1, size - 1);
  // The caller looks up the call sign of the send line: capitals and digits.
  LineText call = ScanCall(fuzz::Part(parts, 0));
  PacketAddress address = ParseAddress(fuzz::Part(parts, 1));
  std::string_view content = fuzz::Part(parts, 2);

  platform::memory::Reset();
  if (!platform::memory::PutFile(kConfigName, content)) return 0;
  platform::memory::SetReadLimit(limit);
  for (bool outgoing : {true, false}) {
    Reading got;
    int status = platform::memory::RunUntilExit([&] {
      got = ProgramReading(call, address, outgoing);
      return 0;
    });
    fuzz::Expect(status == 0, "reading a configuration that exists never stops the program",
                 platform::memory::StandardOutput());
    Compare(got, ModelReading(content, std::string(View(call)), address, outgoing), outgoing);
  }
  return 0;
}
