// SPDX-License-Identifier: MIT
// folder_findings.h - what the station check finds in the station folder: the compressor, the rights, left-overs.
#pragma once

// "TPK-COMP.EXE": there, runnable, and not the sample station's stand-in.
void CheckCompressor();
// Whether the host's user may write the folder and the configuration, and
// whether the configuration is a file of its own.
void CheckFolder();
// The names the filter keeps for itself: what interrupted runs left there,
// and any that is no regular file (a link, a FIFO, a folder, a device).
void CheckWorkFiles();
