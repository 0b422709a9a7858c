// SPDX-License-Identifier: MIT
// fuzz_address.cpp - ParseAddress on any text, and NoAckMatch on any list.
//
// Input: a byte limiting how much one read delivers, then two parts: the
// address text (what follows the "@" of a send line or a "FROM:" header)
// and the no-acknowledgement list.
#include "address/packet_address.h"
#include "config/config_file.h"
#include "fuzz_support.h"

namespace {

bool IsCallChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The BBS call sign is the text's leading capitals and digits, and the
// segments follow it, each a "." and at most five more characters up to
// the next ".", uppercased; the unfilled ones come last.
void CheckAddress(std::string_view text, const PacketAddress& address) {
  std::string_view bbs = View(address.Bbs);
  fuzz::Expect(bbs.size() <= kCallCapacity, "a BBS call sign has at most six characters", bbs);
  fuzz::Expect(text.substr(0, bbs.size()) == bbs, "the BBS call sign starts the address", bbs);
  for (char c : bbs) fuzz::Expect(IsCallChar(c), "a BBS call sign is capitals and digits", bbs);
  if (bbs.size() < kCallCapacity && bbs.size() < text.size()) {
    fuzz::Expect(!IsCallChar(text[bbs.size()]), "the BBS call sign takes every leading capital and digit", text);
  }
  std::string joined(bbs);
  bool unfilled = false;
  for (const LineText& segment : address.Segments) {
    std::string_view part = View(segment);
    if (part.empty()) {
      unfilled = true;
      continue;
    }
    fuzz::Expect(!unfilled, "the filled segments come first", part);
    fuzz::Expect(part.size() <= kCallCapacity && part[0] == '.', "a segment is a dot and at most five more", part);
    fuzz::Expect(part.find('.', 1) == std::string_view::npos, "a segment ends before the next dot", part);
    joined += part;
  }
  fuzz::Expect(fuzz::Upper(std::string(text.substr(0, joined.size()))) == joined,
               "the call sign and the segments are the address's start, uppercased", joined);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The home BBS's address: the text in capitals; its leading call sign,
// without an SSID of one or two digits that ends it, and behind that the
// longest run of capitals, digits, dots and "#", less the dots at its end.
// Empty without a call sign.
std::string ModelHomeBbs(std::string_view text) {
  std::string upper = fuzz::Upper(std::string(text.substr(0, kLineTextCapacity)));
  std::size_t call = 0;
  while (call < upper.size() && IsCallChar(upper[call])) ++call;
  if (call == 0) return "";
  std::string_view rest = std::string_view(upper).substr(call);
  if (rest.size() >= 2 && rest[0] == '-' && IsDigit(rest[1])) {
    std::size_t end = 1;
    while (end < rest.size() && IsDigit(rest[end])) ++end;
    if (end - 1 <= 2 && (end == rest.size() || !IsCallChar(rest[end]))) rest.remove_prefix(end);
  }
  std::size_t end = rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.#");
  std::string regions(rest.substr(0, end));
  while (!regions.empty() && regions.back() == '.') regions.pop_back();
  return upper.substr(0, call) + regions;
}

void CheckHomeBbs(std::string_view text, const LineText& home) {
  std::string_view bbs = View(home);
  fuzz::Expect(bbs == ModelHomeBbs(text), "the home BBS is the text's call and regions, cleaned", bbs);
  fuzz::Expect(View(HomeBbsAddress(bbs)) == bbs, "a home BBS is its own cleaned form", bbs);
}

bool ModelNoAck(std::string_view list, const PacketAddress& address) {
  for (const std::string& line : fuzz::ModelLines(fuzz::WithoutMark(list), LineEnds::CrOrLf)) {
    std::string name = fuzz::Upper(fuzz::Held(line));
    if (name.empty()) continue;
    if (name == View(address.Bbs)) return true;
    for (const LineText& segment : address.Segments) {
      if (name == View(segment)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t limit = data[0];
  std::vector<std::string_view> parts = fuzz::Split(data + 1, size - 1);
  std::string_view text = fuzz::Part(parts, 0);
  std::string_view list = fuzz::Part(parts, 1);
  PacketAddress address = ParseAddress(text);
  CheckAddress(text, address);
  CheckHomeBbs(text, HomeBbsAddress(text));

  platform::memory::Reset();
  if (!platform::memory::PutFile(kConfigName, list)) return 0;
  platform::memory::SetReadLimit(limit);
  bool match = false;
  int status = platform::memory::RunUntilExit([&] {
    OpenConfig();
    match = NoAckMatch(address, Config()).has_value();
    CloseConfig();
    return 0;
  });
  fuzz::Expect(status == 0, "reading the list never stops the program", platform::memory::StandardOutput());
  fuzz::Expect(match == ModelNoAck(list, address), "NoAckMatch: a line of the list names the BBS or a segment");
  return 0;
}
