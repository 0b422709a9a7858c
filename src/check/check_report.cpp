// SPDX-License-Identifier: MIT
// check_report.cpp - how the station check words and reports its findings.
#include "check/check_report.h"

#include <charconv>
#include <cstring>

#include "config/config_file.h"
#include "platform/platform.h"
#include "text/shown_text.h"

namespace {

// Null until StartReport points it at the caller's report. Writing and counting use it without a
// test, so StartReport comes first, and the report must stay alive until the last line is sent.
Report* gReport = nullptr;
bool gShown = true;      // the line in progress goes out
long gCause = 0;         // the line of the configuration that later findings follow from
bool gNoRemedy = false;  // the findings that follow from it give no remedy of their own

// A report that cannot be written (a closed pipe) loses its rest; the exit
// status still tells what was found.
void Flush() {
  Report& report = *gReport;
  if (report.size > 0) {
    std::size_t stored = 0;
    static_cast<void>(platform::Write(report.out, report.held, report.size, stored));
  }
  // Emptied even when the write failed: with a full buffer left, Add would find no room, copy
  // nothing and never leave its loop.
  report.size = 0;
}

// Cuts the text into parts that fit the space left. The buffer is flushed the moment it fills, so
// the loop has room for at least one byte whenever it goes round.
void Add(std::string_view text) {
  if (!gShown) return;
  Report& report = *gReport;
  while (!text.empty()) {
    std::size_t room = kReportHeld - report.size;
    std::size_t part = text.size() < room ? text.size() : room;
    std::memcpy(report.held + report.size, text.data(), part);
    report.size += part;
    text.remove_prefix(part);
    if (report.size == kReportHeld) Flush();
  }
}

void AddAll(std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) Add(word);
}

void EndLine() { Add(platform::NativeLineEnd()); }

// A finding's words up to its remedy, which follows the last ": ".
void AddWithoutRemedy(std::initializer_list<std::string_view> words) {
  static char joined[2048];
  std::size_t size = 0;
  for (std::string_view word : words) size = AppendWithin(joined, sizeof joined, size, word);
  std::string_view text(joined, size);
  std::size_t remedy = text.rfind(": ");
  Add(text.substr(0, remedy));
  Add(": mend line 1 first");
}

void Finding(int& count, std::string_view kind, long line, std::initializer_list<std::string_view> words) {
  ++count;
  gShown = true;
  if (line > 0) {
    Number nr(line);
    AddAll({kConfigName, ":", nr.View(), ": "});
  }
  Add(kind);
  if (line > 0 && gCause > 0 && gNoRemedy) {
    AddWithoutRemedy(words);
  } else {
    AddAll(words);
  }
  if (line > 0 && gCause > 0) {
    Number cause(gCause);
    AddAll({" (follows from line ", cause.View(), ")"});
  }
  EndLine();
}

}  // namespace

void StartReport(Report& report) {
  gReport = &report;
  report.size = 0;
  report.errors = 0;
  report.warnings = 0;
  gShown = true;
  gCause = 0;
  gNoRemedy = false;
}

void Part(std::initializer_list<std::string_view> words) {
  gShown = !gReport->quiet;
  AddAll(words);
}

void Line(std::initializer_list<std::string_view> words) {
  // Part also decides about the line end, since EndLine obeys the gShown it leaves behind.
  Part(words);
  EndLine();
}

void Error(std::initializer_list<std::string_view> words) { Finding(gReport->errors, "error: ", 0, words); }
void Warning(std::initializer_list<std::string_view> words) { Finding(gReport->warnings, "warning: ", 0, words); }
void ErrorAt(long line, std::initializer_list<std::string_view> words) {
  Finding(gReport->errors, "error: ", line, words);
}
void WarningAt(long line, std::initializer_list<std::string_view> words) {
  Finding(gReport->warnings, "warning: ", line, words);
}

void Hint(std::initializer_list<std::string_view> words) {
  gShown = true;
  Add("  ");
  AddAll(words);
  EndLine();
}

void NothingToCheck(std::initializer_list<std::string_view> words) {
  gShown = true;
  AddAll(words);
  EndLine();
}

void FollowFrom(long line) {
  gCause = line;
  gNoRemedy = false;
}

void FollowFromFirstLine() {
  gCause = 1;
  gNoRemedy = true;
}

int FinishReport() {
  const Report& report = *gReport;
  Number errors(report.errors);
  Number warnings(report.warnings);
  int status = kCheckSound;
  if (report.errors == 0 && report.warnings == 0) {
    // The summary is a plain line, so in a quiet report only the status carries the result.
    Line({"no mistakes found"});
  } else {
    Line({errors.View(), report.errors == 1 ? " error, " : " errors, ", warnings.View(),
          report.warnings == 1 ? " warning" : " warnings"});
    status = kCheckFindings;
  }
  return StopReport(status);
}

int StopReport(int status) {
  Flush();
  return status;
}

Number::Number(long long value) {
  // A 64-bit value takes at most 20 characters with its sign, so it fits and the error code is not
  // looked at. No null byte follows; View goes by `size`.
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  size = static_cast<std::size_t>(end.ptr - digits);
}

Quoted::Quoted(std::string_view value) {
  text[size++] = '"';
  // The limit is one short of the array, which keeps a byte for the closing quote.
  size = AppendShown(text, sizeof text - 1, size, value);
  text[size++] = '"';
}
