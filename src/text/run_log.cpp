// SPDX-License-Identifier: MIT
// run_log.cpp - the station's opt-in run log "TAGREPLY.LOG".
#include "text/run_log.h"

#include <cstring>

#include "text/fatal.h"
#include "text/line_text.h"
#include "text/shown_text.h"

namespace {

// Five arguments of 255 characters and room for what the run did.
constexpr std::size_t kLineCapacity = 4096;
constexpr std::size_t kStampSize = 20;  // "1995-12-24 18:30:05 "

bool gStarted = false;
bool gFirstPart = true;
char gLine[kLineCapacity];
std::size_t gSize = 0;

void Add(std::string_view text) { gSize = AppendWithin(gLine, kLineCapacity, gSize, text); }

void AddAll(std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) Add(word);
}

void OnFatal(platform::Status code, const Doing& doing) {
  char failure[600];
  std::size_t size = DescribeFailure(code, doing, failure, sizeof failure);
  LogNote({"stopped: ", std::string_view(failure, size)});
  LogFinish();
}

}  // namespace

void LogStart(std::string_view arguments) {
  gStarted = true;
  gFirstPart = true;
  gSize = 0;
  Add("\"");
  Add(arguments);
  Add("\"");
  SetFatalHook(OnFatal);
}

void LogNote(std::initializer_list<std::string_view> words) {
  if (!gStarted) return;
  Add(gFirstPart ? " " : "; ");
  gFirstPart = false;
  AddAll(words);
}

void LogMore(std::initializer_list<std::string_view> words) {
  if (gStarted) AddAll(words);
}

void WarnOperator(std::initializer_list<std::string_view> words) {
  static char line[1024];
  std::size_t size = AppendWithin(line, sizeof line, 0, "tagreply: warning: ");
  for (std::string_view word : words) size = AppendShown(line, sizeof line - 2, size, word, ' ');
  std::string_view end = platform::NativeLineEnd();
  size = AppendWithin(line, sizeof line, size, end);
  platform::WriteStandardError(line, size);
}

void LogFinish() {
  if (!gStarted) return;
  gStarted = false;
  SetFatalHook(nullptr);
  // A station without a log: no line, and no reading of the clock either,
  // whose time zone the C library would load into heap memory.
  if (platform::AppendRecord(kRunLogName, nullptr, 0) != platform::kOk) return;
  static char record[kStampSize + kLineCapacity + 2];
  platform::ClockReading now = platform::LocalTime();
  std::memcpy(record, "0000-00-00 00:00:00 ", kStampSize);
  WriteDigits(record, now.year, 4);
  WriteDigits(record + 5, now.month, 2);
  WriteDigits(record + 8, now.day, 2);
  WriteDigits(record + 11, now.hour, 2);
  WriteDigits(record + 14, now.minute, 2);
  WriteDigits(record + 17, now.second, 2);
  // Words from messages and arguments never break the line, for any
  // reader: what a terminal or a log reader takes as a control (a line end
  // of ASCII, NEL or CSI, UTF-8's line separator) shows as a blank.
  std::size_t size = kStampSize + AppendShown(record + kStampSize, kLineCapacity, 0, {gLine, gSize}, ' ');
  std::string_view end = platform::NativeLineEnd();
  end.copy(record + size, end.size());
  size += end.size();
  // A station without a log, or with one that cannot be written: no line.
  static_cast<void>(platform::AppendRecord(kRunLogName, record, size));
}

std::string_view LogLine() { return {gLine, gSize}; }
