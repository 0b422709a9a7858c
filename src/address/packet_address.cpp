// SPDX-License-Identifier: MIT
// packet_address.cpp - hierarchical BBS addresses and the no-acknowledgement list.
#include "address/packet_address.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCallChar(char c) { return (c >= 'A' && c <= 'Z') || IsDigit(c); }
bool IsAddressChar(char c) { return IsCallChar(c) || c == '.' || c == '#'; }

constexpr std::size_t kSsidDigits = 2;

// The length of an SSID at the front of `text`: "-" and one or two digits
// that end the call sign; 0 for anything else ("-123", "-8X", "-").
std::size_t SsidSize(std::string_view text) {
  if (text.empty() || text.front() != '-') return 0;
  std::size_t size = 1;
  while (size < text.size() && size <= kSsidDigits && IsDigit(text[size])) ++size;
  if (size == 1 || (size < text.size() && IsCallChar(text[size]))) return 0;
  return size;
}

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

LineText HomeBbsAddress(std::string_view text) {
  const LineText upper = UpperText(MakeText(text));
  std::string_view rest = View(upper);
  std::size_t call = 0;
  while (call < rest.size() && IsCallChar(rest[call])) ++call;
  if (call == 0) return {};
  LineText address = MakeText(rest.substr(0, call));
  rest.remove_prefix(call);
  rest.remove_prefix(SsidSize(rest));
  std::size_t end = 0;
  while (end < rest.size() && IsAddressChar(rest[end])) ++end;
  while (end > 0 && rest[end - 1] == '.') --end;
  Append(address, rest.substr(0, end));
  return address;
}

std::optional<LineText> NoAckMatch(const PacketAddress& address, TextReader& list, Site site) {
  std::optional<LineText> match;
  do {
    LineText line = UpperText(ReadLine(list, site));
    if (!match && Names(line, address)) match = line;
  } while (!Eof(list, site));
  return match;
}
