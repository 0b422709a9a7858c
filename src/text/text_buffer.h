// SPDX-License-Identifier: MIT
// text_buffer.h - the size of the buffer that every text file is read or
// written through.
#pragma once

#include <cstddef>

// Every text file's buffer is static and of this size, and its pages are
// taken only as the file's bytes fill it: a short file costs a page, and no
// run needs more than all the buffers, however long its message.
inline constexpr std::size_t kTextBufferSize = std::size_t{64} * 1024;
