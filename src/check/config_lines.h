// SPDX-License-Identifier: MIT
// config_lines.h - where each line of "TAGREPLY.CFG" stands, for the findings that name it.
//
// The configuration's reader counts the lines it gives; the check reads
// through these, which take the line of what was read from that count. A
// read that finds the file ended gives no line of its own: what it gives
// (an empty setting, an empty known list) stands on the file's last line.
#pragma once

#include "config/config_file.h"

// Counts from the file's first line on: right after OpenConfig, or after
// the configuration is read again from its start.
void StartCounting();
// The setting of `row` (read by the settings' own reader), the next known
// entry and the next line of the configuration, each with the line of what
// it read in `line`.
LineText ReadSettingAt(int row, long& line);
bool NextKnownEntryAt(KnownWalk& walk, LineText& entry, long& line);
LineText ReadLineAt(long& line);
