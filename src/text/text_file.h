// SPDX-License-Identifier: MIT
// text_file.h - the station's text files: open, read, copy, write.
//
// Every file the filter touches is a line-oriented text file: a line ends at
// CR (a LF right behind it belongs to the line end), Ctrl-Z ends the file,
// reading past the end yields the empty line, and lines are written with
// CR LF. Files that the operator writes by hand (the configuration, the
// logos) also end a line at a bare LF, since editors on POSIX write those.
//
// The file operations either succeed or stop the program with the
// fatal-error line; the location printed is that of the calling line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "text/fatal.h"
#include "text/line_scan.h"
#include "text/line_text.h"

// Every text file's buffer is static and of this size, and its pages are
// taken only as the file's bytes fill it: a short file costs a page, and no
// run needs more than all the buffers, however long its message.
inline constexpr std::size_t kTextBufferSize = std::size_t{64} * 1024;
inline constexpr std::uint64_t kNotAppending = ~std::uint64_t{0};

struct TextFile {
  platform::File file;
  bool open = false;
  bool writing = false;
  LineEnds ends = LineEnds::Cr;
  bool contentEnded = false;                     // a Ctrl-Z has been met; nothing behind it counts
  std::size_t position = 0;                      // reading: next byte; writing: bytes held
  std::size_t filled = 0;                        // reading: bytes in the buffer
  std::uint64_t appendedFrom = kNotAppending;    // appending: the size before this run's text
  std::uint64_t offset = 0;                      // reading: where in the file the buffer starts
  FileName name;                                 // as opened, for the line that names a failure
  bool linked = false;                           // reading: the name was a symbolic link, followed
  bool lineCut = false;                          // reading: the last line read was longer than a LineText
  bool holdingFailures = false;                  // writing: a failed write is held, not fatal
  platform::Status heldFailure = platform::kOk;  // writing: the failure held; nothing is written after it
  Site heldSite = Site::current();               // writing: where the write that failed was asked for
  bool comparing = false;                        // writing: the bytes are compared, not stored
  platform::File against;                        // comparing: with the bytes of this file
  std::uint64_t againstFrom = 0;                 // comparing: from this offset on
  std::uint64_t againstSize = 0;                 // comparing: that many bytes of it, at most
  std::uint64_t compared = 0;                    // comparing: the bytes that went out of the buffer
  bool differs = false;                          // comparing: a byte differs (a zero byte does not)
  bool zeros = false;                            // comparing: a zero byte stands where the text has another
  unsigned char buffer[kTextBufferSize];
};

// Opening. An empty name is standard input or output. A name that the host
// or a setting gives is read only as a plain file, through a symbolic link
// only where the link's owner may be trusted (platform::OpenNamedRead).
void OpenRead(TextFile& text, const char* name, LineEnds ends, Site site = Site::current());
// OpenRead of a file that is looked for in the current folder alone: its
// failure names that folder, since the host may have started the program
// in another than the sysop meant.
void OpenReadHere(TextFile& text, const char* name, LineEnds ends, Site site = Site::current());
// The tolerant open: false when the file cannot be opened, for any reason.
bool TryOpenRead(TextFile& text, const char* name, LineEnds ends);
// The same, with the platform's answer.
platform::Status OpenReadStatus(TextFile& text, const char* name, LineEnds ends);
void CreateWrite(TextFile& text, const char* name, Site site = Site::current());
// The program's own work files in the station folder ("TMP.ACK",
// "TEMP.TMP", "AUTOMAN.TMP"): made anew, never written through a link or
// into whatever else another user left under the name; read back only as
// plain files, so that nothing under such a name can make the run wait.
void CreateWorkFile(TextFile& text, const char* name, Site site = Site::current());
// False when the name holds nothing, or nothing of the program's own
// (another user's file, a link): that is never read as the run's own.
bool OpenWorkFileUnlessMissing(TextFile& text, const char* name, Site site = Site::current());
// Opens an existing file for appending, cutting it at a Ctrl-Z among its
// last 128 bytes, so that new text replaces a trailing Ctrl-Z.
void OpenAppend(TextFile& text, const char* name, Site site = Site::current());
// Appends to `name`, creating it when it does not exist (through a link
// that may be followed, its target); never truncates. Only a plain file,
// or standard output for the empty name.
void OpenForAppend(TextFile& text, const char* name, Site site = Site::current());
// From here until KeepAppended, a fatal failure cuts the file opened for
// appending back to the size it had when it was opened: the run leaves
// either all of its text there or none. Nothing is taken back on a device.
void TakeBackOnFailure(const TextFile& text);
void KeepAppended();
// A text written nowhere but compared with the `size` bytes of the open
// file `with` from `from` on, so that a run can tell whether a file already holds the text
// it would write, or the start of it. A zero byte there is noted apart: it
// is what a power cut leaves of data whose size was on the disk before it.
void StartComparing(TextFile& text, const TextFile& with, std::uint64_t from, std::uint64_t size);
struct Comparison {
  std::uint64_t length = 0;  // of the text
  bool differs = false;      // a byte of the file within the text's length is another (a zero is not)
  bool zeros = false;        // a byte of the file within the text's length is zero, the text's is not
};
Comparison FinishComparing(TextFile& text, Site site = Site::current());
// The UTF-8 byte-order mark that editors on Windows put in front of a
// text: reads past it at the start of a file open for reading, and tells
// whether it stood there.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
bool SkipByteOrderMark(TextFile& text, Site site = Site::current());
// Back to the first line of a file open for reading.
void Reopen(TextFile& text, Site site = Site::current());
void Close(TextFile& text, Site site = Site::current());
// Writes out what is held, then brings the file to stable storage.
void SyncWrite(TextFile& text, Site site = Site::current());

// Reading. ReadLine holds the first 255 characters and skips the rest;
// CopyLine carries the line whole into `to` (ended with CR LF) and returns
// the same held text; SkipLine reads past it.
LineText ReadLine(TextFile& text, Site site = Site::current());
LineText CopyLine(TextFile& from, TextFile& to, Site site = Site::current());
void SkipLine(TextFile& text, Site site = Site::current());
// True when no content is left or the next character is Ctrl-Z.
bool Eof(TextFile& text, Site site = Site::current());
// Reads past lines until the next one carries `mark`, and stops in front of
// it (true), or at the end of the file (false). The lines passed over are
// only glanced at where they lie in the buffer: this is the search through
// a whole message, and it runs at the speed of the line-end search.
bool SkipToMark(TextFile& text, const LineMark& mark, Site site = Site::current());
// The same for the first line that carries either mark.
bool SkipToMarks(TextFile& text, const LineMark& first, const LineMark& second, Site site = Site::current());
// Reads lines up to and including the first that starts with `stop`, or to
// the end of the file; true when a line before it is, uppercased, exactly
// `word` (in capitals). The known list is read through this way, in place.
bool SkipListTo(TextFile& text, char stop, std::string_view word, Site site = Site::current());
// What starts the next line: -1 when no content is left, kLineEndsHere
// when the line is empty, else its first byte.
inline constexpr int kLineEndsHere = 256;
int PeekLineStart(TextFile& text, Site site = Site::current());

// While a pass still has to find out whether its copy is wanted at all (a
// 7PLUS message is left as it is, whatever the disk), a write of `text`
// that fails does not stop the program: the failure is held, nothing more
// is written, and the pass goes on looking. StopHoldingFailures makes a
// held failure fatal then, with the site of the write that failed; a file
// closed while holding drops what could not be written.
void HoldFailures(TextFile& text);
void StopHoldingFailures(TextFile& text);

// Writing. WriteText adds to the current line; WriteLine ends it with CR LF.
void WriteText(TextFile& text, std::string_view piece, Site site = Site::current());
void WriteLine(TextFile& text, std::string_view line, Site site = Site::current());

// Every loop of the form "copy lines until the end of the file" reads at
// least one line: an exhausted file still contributes the empty line.
void CopyToEnd(TextFile& from, TextFile& to, Site site = Site::current());
// CopyToEnd, looking at every line for `mark` in the same pass: at the
// first line that carries it the copy stops in front of that line (true).
// The lines that lie whole in a block are looked at and written from where
// they lie.
bool CopyToEndUnlessMark(TextFile& from, TextFile& to, const LineMark& mark, Site site = Site::current());
// Copies lines until `most` have been copied or the file has no more (at
// least one); `most` 0 means no limit.
void CopyLines(TextFile& from, TextFile& to, int most, Site site = Site::current());

// The copy-back of a rebuilt message: `from` byte for byte over `to`,
// brought to stable storage. A short store is fatal (a full disk), so a
// cut message is never reported as success.
void CopyFile(const char* from, const char* to, Site site = Site::current());
