// SPDX-License-Identifier: MIT
// text_file.h - the station's text files: a reader, a writer, and the
// copies from one to the other.
//
// The file operations either succeed or stop the program with the
// fatal-error line; the location printed is that of the calling line.
#pragma once

#include "text/text_reader.h"
#include "text/text_writer.h"

// CopyLine carries the next line of `from` whole into `to` (ended with
// CR LF) and returns what ReadLine would hold of it.
LineText CopyLine(TextReader& from, TextWriter& to, Site site = Site::current());

// Every loop of the form "copy lines until the end of the file" reads at
// least one line: an exhausted file still contributes the empty line.
void CopyToEnd(TextReader& from, TextWriter& to, Site site = Site::current());
// CopyToEnd, looking at every line for `mark` in the same pass: at the
// first line that carries it the copy stops in front of that line (true).
// The lines that lie whole in a block are looked at and written from where
// they lie.
bool CopyToEndUnlessMark(TextReader& from, TextWriter& to, const LineMark& mark, Site site = Site::current());
// Copies lines until `most` have been copied or the file has no more (at
// least one); `most` 0 means no limit.
void CopyLines(TextReader& from, TextWriter& to, int most, Site site = Site::current());

// The copy-back of a rebuilt message: `from` byte for byte over `to`,
// brought to stable storage. A short store is fatal (a full disk), so a
// cut message is never reported as success.
void CopyFile(const char* from, const char* to, Site site = Site::current());
