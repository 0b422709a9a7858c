// SPDX-License-Identifier: MIT
// shown_text.h - a text from a station file or a message, in the form that is safe to show a sysop.
//
// Station files and messages come from anyone on the air: a byte that a
// terminal or a log reader takes as a control must never reach it raw.
// Those are the C0 controls and DEL, the bytes 0x80 to 0x9F (the C1
// controls of an eight-bit terminal, NEL and CSI among them), and the
// UTF-8 line and paragraph separators E2 80 A8 and E2 80 A9, after which a
// reader that splits on them sees a second line. No code page is assumed:
// a station's files are in a DOS code page, Latin-1 or UTF-8 alike, so
// each such byte stands in for itself, and every other byte is kept.
#pragma once

#include <cstddef>
#include <string_view>

// What a byte (or a separator's three bytes) that is not shown becomes.
inline constexpr char kShownStandIn = '?';

// Adds `text` in its shown form behind the `size` bytes held in `out`
// (room for `capacity`) and gives the new size; what does not fit is left
// out. Each byte that is not shown, and each separator, becomes one
// `standIn`, so the shown form is never longer than the text.
std::size_t AppendShown(char* out, std::size_t capacity, std::size_t size, std::string_view text,
                        char standIn = kShownStandIn);
