// SPDX-License-Identifier: MIT
// text_writer.h - a station's text file written line by line, each line
// ended with CR LF; or a text compared with a file instead of written.
//
// The file operations either succeed or stop the program with the
// fatal-error line; the location printed is that of the calling line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "text/fatal.h"
#include "text/line_text.h"
#include "text/text_buffer.h"

inline constexpr std::uint64_t kNotAppending = ~std::uint64_t{0};

// While a pass still has to find out whether its copy is wanted at all (a
// 7PLUS message is left as it is, whatever the disk), a write that fails
// does not stop the program: the failure is held, nothing more is written,
// and the pass goes on looking.
struct HeldFailure {
  bool holding = false;
  platform::Status status = platform::kOk;  // the failure held
  Site site = Site::current();              // where the write that failed was asked for
};

struct TextComparison;

struct TextWriter {
  platform::File file;
  bool open = false;
  std::size_t position = 0;                    // bytes held in the buffer, not yet stored
  std::uint64_t stored = 0;                    // bytes that left the buffer since the file was opened
  std::uint64_t appendedFrom = kNotAppending;  // appending: the size before this run's text
  FileName name;                               // as opened, for the line that names a failure
  HeldFailure failure;
  TextComparison* comparison = nullptr;  // the bytes go to this comparison, not to the file
  unsigned char buffer[kTextBufferSize];
};

// Opening. An empty name is standard output.
void CreateWrite(TextWriter& text, const char* name, Site site = Site::current());
// The program's own work files in the station folder ("TMP.ACK",
// "TEMP.TMP", "AUTOMAN.TMP"): made anew, never written through a link or
// into whatever else another user left under the name.
void CreateWorkFile(TextWriter& text, const char* name, Site site = Site::current());
// Appends to `name`, creating it when it does not exist (through a link
// that may be followed, its target); never truncates. Only a plain file,
// or standard output for the empty name.
void OpenForAppend(TextWriter& text, const char* name, Site site = Site::current());
// A failed write of a file opened for appending cuts it back to the size
// it had when it was opened. From TakeBackOnFailure until KeepAppended, so
// does any other fatal failure: the run leaves either all of its text
// there or none. Nothing is taken back on a device.
void TakeBackOnFailure(const TextWriter& text);
void KeepAppended();
void Close(TextWriter& text, Site site = Site::current());
// Writes out what is held, then brings the file to stable storage.
void SyncWrite(TextWriter& text, Site site = Site::current());

// A write of `text` that fails is held from HoldFailures on (see
// HeldFailure). StopHoldingFailures makes a held failure fatal then, with
// the site of the write that failed; a file closed while holding drops
// what could not be written.
void HoldFailures(TextWriter& text);
void StopHoldingFailures(TextWriter& text);

// Writing. WriteText adds to the current line; WriteLine ends it with CR LF.
void WriteText(TextWriter& text, std::string_view piece, Site site = Site::current());
void WriteLine(TextWriter& text, std::string_view line, Site site = Site::current());

// A text written nowhere but compared with the `size` bytes of the open
// file `with` (of the name `name`) from `from` on, so that a run can tell
// whether a file already holds the text it would write, or the start of
// it. The text is made by the same writing calls that would write it (into
// `text`), so the bytes compared are the bytes a write would store. A zero
// byte there is noted apart: it is what a power cut leaves of data whose
// size was on the disk before it.
struct TextComparison {
  TextWriter text;             // the text, as it would be written
  platform::File against;      // compared with the bytes of this file
  std::uint64_t from = 0;      // from this offset on
  std::uint64_t size = 0;      // that many bytes of it, at most
  std::uint64_t compared = 0;  // the bytes that went out of the buffer
  bool differs = false;        // a byte differs (a zero byte does not)
  bool zeros = false;          // a zero byte stands where the text has another
};
void StartComparing(TextComparison& comparison, platform::File with, const FileName& name, std::uint64_t from,
                    std::uint64_t size);
// The same with the file that `with` writes (appends to).
inline void StartComparing(TextComparison& comparison, const TextWriter& with, std::uint64_t from, std::uint64_t size) {
  StartComparing(comparison, with.file, with.name, from, size);
}
struct Comparison {
  std::uint64_t length = 0;  // of the text
  bool differs = false;      // a byte of the file within the text's length is another (a zero is not)
  bool zeros = false;        // a byte of the file within the text's length is zero, the text's is not
};
Comparison FinishComparing(TextComparison& comparison, Site site = Site::current());
