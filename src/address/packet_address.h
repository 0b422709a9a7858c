// SPDX-License-Identifier: MIT
// packet_address.h - hierarchical BBS addresses and the no-acknowledgement list.
//
// Mail in packet-radio BBS networks goes to "CALL@BBS.REGION.COUNTRY.CONTINENT":
// a BBS call sign followed by the segments of its place in the hierarchy.
// The operator names BBSs and whole regions (".EU") that get no
// acknowledgement requests and whose requests are not answered.
#pragma once

#include <optional>

#include "text/station.h"
#include "text/text_file.h"

inline constexpr int kSegmentCount = 6;

struct PacketAddress {
  LineText Bbs;                      // capital letters and digits, at most six
  LineText Segments[kSegmentCount];  // ".XXXXX" uppercased; unfilled ones empty
};

// The leading capital letters and digits of `text`, at most six.
LineText ScanCall(std::string_view text);
// Position (counted from 1) of the first "@", if any.
std::optional<std::size_t> FindAt(const LineText& text);
PacketAddress ParseAddress(std::string_view text);
// A BBS's address as received mail writes it, made what the BBS is called:
// in capitals, without the SSID that may stand behind the BBS call ("-8"),
// and ended at the first character that no hierarchical address holds
// (anything but A-Z, 0-9, "." and "#"), with no "." at its end. Empty when
// the text does not begin with a BBS call.
LineText HomeBbsAddress(std::string_view text);
// Reads the no-acknowledgement list from where `list` stands to its end;
// gives the first line of it (in capitals) that names the BBS or one of the
// filled segments of `address`, or none. An empty line names nothing.
std::optional<LineText> NoAckMatch(const PacketAddress& address, TextReader& list, Site site = Site::current());
