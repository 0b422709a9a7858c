// SPDX-License-Identifier: MIT
// incoming.h - mode "D": acknowledging received private mail that asks for it.
#pragma once

#include <span>

#include "config/config_file.h"
#include "text/text_file.h"

// Runs after the compressor has decoded a received message into
// `decodedPath`; `arguments` are the whole command line's, whose files the
// note of the last acknowledgement must never be.
void ProcessIncoming(const LineText& decodedPath, std::span<const LineText> arguments = {});

// Appends one acknowledgement, addressed back to `senderAddress`, to the
// open acknowledgement file `out`. `ackLogo` is read when
// `settings.AckLogo` is in use, and closed afterwards.
void WriteAckMessage(TextWriter& out, const LineText& senderAddress, const LineText& subject, const Settings& settings,
                     TextReader& ackLogo, const platform::ClockReading& now);
