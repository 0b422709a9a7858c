// SPDX-License-Identifier: MIT
// line_scan_choice.cpp - the byte scans, for one commit all in line_scan_generic.h.
#include "text/line_scan_generic.h"
