// SPDX-License-Identifier: MIT
// text_reader.h - a station's text file read line by line.
//
// Every file the filter touches is a line-oriented text file: a line ends at
// CR (a LF right behind it belongs to the line end), Ctrl-Z ends the file,
// and reading past the end yields the empty line. Files that the operator
// writes by hand (the configuration, the logos) also end a line at a bare
// LF, since editors on POSIX write those.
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
#include "text/text_buffer.h"

struct TextReader {
  platform::File file;
  bool open = false;
  LineEnds ends = LineEnds::Cr;
  bool contentEnded = false;  // a Ctrl-Z has been met; nothing behind it counts
  std::size_t position = 0;   // the next byte
  std::size_t filled = 0;     // bytes in the buffer
  std::uint64_t offset = 0;   // where in the file the buffer starts
  FileName name;              // as opened, for the line that names a failure
  bool linked = false;        // the name was a symbolic link, followed
  bool lineCut = false;       // the last line read was longer than a LineText
  unsigned char buffer[kTextBufferSize];
};

// Opening. An empty name is standard input. A name that the host or a
// setting gives is read only as a plain file, through a symbolic link only
// where the link's owner may be trusted (platform::OpenNamedRead).
void OpenRead(TextReader& text, const char* name, LineEnds ends, Site site = Site::current());
// OpenRead of a file that is looked for in the current folder alone: its
// failure names that folder, since the host may have started the program
// in another than the sysop meant.
void OpenReadHere(TextReader& text, const char* name, LineEnds ends, Site site = Site::current());
// The tolerant open: false when the file cannot be opened, for any reason.
bool TryOpenRead(TextReader& text, const char* name, LineEnds ends);
// The same, with the platform's answer.
platform::Status OpenReadStatus(TextReader& text, const char* name, LineEnds ends);
// One of the program's own work files (see CreateWorkFile), read back only
// as a plain file, so that nothing under its name can make the run wait.
// False when the name holds nothing, or nothing of the program's own
// (another user's file, a link): that is never read as the run's own.
bool OpenWorkFileUnlessMissing(TextReader& text, const char* name, Site site = Site::current());
// The UTF-8 byte-order mark that editors on Windows put in front of a
// text: reads past it at the start of a file open for reading, and tells
// whether it stood there.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
bool SkipByteOrderMark(TextReader& text, Site site = Site::current());
// Back to the first line.
void Reopen(TextReader& text, Site site = Site::current());
void Close(TextReader& text, Site site = Site::current());

// Reading. ReadLine holds the first 255 characters and skips the rest;
// SkipLine reads past the line.
LineText ReadLine(TextReader& text, Site site = Site::current());
void SkipLine(TextReader& text, Site site = Site::current());
// True when no content is left or the next character is Ctrl-Z.
bool Eof(TextReader& text, Site site = Site::current());
// Reads past lines until the next one carries `mark`, and stops in front of
// it (true), or at the end of the file (false). The lines passed over are
// only glanced at where they lie in the buffer: this is the search through
// a whole message, and it runs at the speed of the line-end search.
bool SkipToMark(TextReader& text, const LineMark& mark, Site site = Site::current());
// The same for the first line that carries either mark.
bool SkipToMarks(TextReader& text, const LineMark& first, const LineMark& second, Site site = Site::current());
// Reads lines up to and including the first that starts with `stop`, or to
// the end of the file; true when a line before it is, uppercased, exactly
// `word` (in capitals). The known list is read through this way, in place.
bool SkipListTo(TextReader& text, char stop, std::string_view word, Site site = Site::current());
// What starts the next line: -1 when no content is left, kLineEndsHere
// when the line is empty, else its first byte.
inline constexpr int kLineEndsHere = 256;
int PeekLineStart(TextReader& text, Site site = Site::current());
