// SPDX-License-Identifier: MIT
// config_lines.h - where each line of "TAGREPLY.CFG" stands, for the findings that name it.
#pragma once

// Counts from the file's first line on: right after OpenConfig, or after
// the configuration is read again from its start.
void StartCounting();
void StopCounting();
// The number of the line that the configuration's reader gave last.
long LineOfLastRead();
