// SPDX-License-Identifier: MIT
// station.h - the names the filter keeps in the station folder, and the limits it holds to.
//
// The filter and the station check both know them from here: the check
// names each file and limit as the filter uses it, so the two never differ.
#pragma once

#include <cstddef>

// The configuration, and all lasting state.
inline constexpr const char* kConfigName = "TAGREPLY.CFG";
// The host's message compressor, which the filter runs in its turn.
inline constexpr const char* kCompressorName = "TPK-COMP.EXE";
// The work files: the rebuilt message of mode E, and the two copies the
// configuration is rewritten through (the message number alone, and a new
// known recipient together with it).
inline constexpr const char* kWorkName = "TMP.ACK";
inline constexpr const char* kRecordNumberCopy = "TEMP.TMP";
inline constexpr const char* kAddRecipientCopy = "AUTOMAN.TMP";
// The note of the last acknowledgement, against a second one after a kill.
inline constexpr const char* kAckNoteName = "LASTACK.TMP";
// The lock that lets one run at a time change the station's files.
inline constexpr const char* kLockName = "TAGREPLY.LCK";
// The opt-in run log: runs are logged only where the file exists.
inline constexpr const char* kRunLogName = "TAGREPLY.LOG";

// How many lines of each logo a message takes at most; the newcomer logo
// goes whole in list mode A.
inline constexpr int kHeaderLogoLines = 4;
inline constexpr int kKnownLogoLines = 4;
inline constexpr int kManualNewcomerLogoLines = 12;
inline constexpr int kAckLogoLines = 3;

// The characters of a call sign, and of a recipient as it is compared.
inline constexpr std::size_t kCallCapacity = 6;
