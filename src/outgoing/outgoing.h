// SPDX-License-Identifier: MIT
// outgoing.h - mode "E": logos and the acknowledgement request on outgoing mail.
#pragma once

#include "text/text_file.h"

// The message file's name without folders and extension, at most eight
// characters: the message number as the host wrote it ("00123").
LineText MessageName(const LineText& messagePath);

// Runs before the compressor encodes the message `messagePath`.
void ProcessOutgoing(const LineText& messagePath);
