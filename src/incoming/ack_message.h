// SPDX-License-Identifier: MIT
// ack_message.h - the acknowledgement that mode "D" appends for a received message.
#pragma once

#include "config/config_file.h"
#include "text/text_file.h"

// Appends one acknowledgement, addressed back to `senderAddress`, to the
// open acknowledgement file `out`. `ackLogo` is read when
// `settings.AckLogo` is in use, and closed afterwards.
void WriteAckMessage(TextWriter& out, const LineText& senderAddress, const LineText& subject, const Settings& settings,
                     TextReader& ackLogo, const platform::ClockReading& now);
