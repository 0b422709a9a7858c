// SPDX-License-Identifier: MIT
// check_report.cpp - how the station check words and reports its findings.
#include "check/check_report.h"

#include <charconv>

#include "platform/platform.h"

namespace {

Report* gReport = nullptr;

}  // namespace

void StartReport(Report& report) {
  gReport = &report;
  report.size = 0;
  report.errors = 0;
  report.warnings = 0;
}

void Add(std::string_view text) {
  Report& report = *gReport;
  report.size = AppendWithin(report.text, kReportCapacity, report.size, text);
}

void Line(std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) Add(word);
  Add(platform::NativeLineEnd());
}

void Error(std::initializer_list<std::string_view> words) {
  ++gReport->errors;
  Add("error: ");
  Line(words);
}

void Warning(std::initializer_list<std::string_view> words) {
  ++gReport->warnings;
  Add("warning: ");
  Line(words);
}

int FinishReport() {
  const Report& report = *gReport;
  Number errors(report.errors);
  Number warnings(report.warnings);
  if (report.errors == 0 && report.warnings == 0) {
    Line({"no mistakes found"});
    return kCheckSound;
  }
  Line({errors.View(), report.errors == 1 ? " error, " : " errors, ", warnings.View(),
        report.warnings == 1 ? " warning" : " warnings"});
  return kCheckFindings;
}

Number::Number(long long value) {
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  size = static_cast<std::size_t>(end.ptr - digits);
}

Quoted::Quoted(std::string_view value) {
  text[size++] = '"';
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    text[size++] = byte < 32 || byte == 127 ? '?' : c;
  }
  text[size++] = '"';
}
