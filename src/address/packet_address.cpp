// SPDX-License-Identifier: MIT
// packet_address.cpp - hierarchical BBS addresses and the no-acknowledgement list.
#include "address/packet_address.h"

#include "config/config_file.h"

namespace {

// The line of the no-acknowledgement list that matched last, for the run log.
LineText gMatchedEntry;

bool IsCallChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool Names(const LineText& line, const PacketAddress& address) {
  if (line.size == 0) return false;
  if (line == address.Bbs) return true;
  for (const LineText& segment : address.Segments) {
    if (line == segment) return true;
  }
  return false;
}

}  // namespace

LineText ScanCall(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && count < kCallCapacity && IsCallChar(text[count])) ++count;
  return MakeText(text.substr(0, count));
}

std::optional<std::size_t> FindAt(const LineText& text) {
  std::size_t at = View(text).find('@');
  if (at == std::string_view::npos) return std::nullopt;
  return at + 1;
}

PacketAddress ParseAddress(std::string_view text) {
  PacketAddress address;
  address.Bbs = ScanCall(text);
  text.remove_prefix(address.Bbs.size);
  for (LineText& segment : address.Segments) {
    if (text.empty() || text.front() != '.') break;
    // A segment runs to the next "." and holds six characters at most; a
    // longer one leaves its rest in front, which ends the parsing.
    std::size_t size = 1;
    while (size < text.size() && size < kCallCapacity && text[size] != '.') ++size;
    segment = UpperText(MakeText(text.substr(0, size)));
    text.remove_prefix(size);
  }
  return address;
}

bool NoAckMatch(const PacketAddress& address, Site site) {
  bool match = false;
  do {
    LineText line = UpperText(ReadLine(Config(), site));
    if (!match && Names(line, address)) {
      match = true;
      gMatchedEntry = line;
    }
  } while (!Eof(Config(), site));
  return match;
}

const LineText& MatchedNoAckEntry() { return gMatchedEntry; }
