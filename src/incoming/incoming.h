// SPDX-License-Identifier: MIT
// incoming.h - mode "D": acknowledging received private mail that asks for it.
#pragma once

#include <cstddef>
#include <span>

#include "text/line_text.h"

// The words of the command line that the run passes on.
inline constexpr std::size_t kArgumentWords = 5;

// The whole command line's words, given before the run: the note of the
// last acknowledgement must never be one of their files.
void NameRunArguments(std::span<const LineText> words);

// Runs after the compressor has decoded a received message into
// `decodedPath`.
void ProcessIncoming(const LineText& decodedPath);
