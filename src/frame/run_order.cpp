// SPDX-License-Identifier: MIT
// run_order.cpp - the filter's entry: the outgoing step, the compressor, the incoming step.
#include "frame/run_order.h"

#include <charconv>

#include "incoming/incoming.h"
#include "outgoing/outgoing.h"
#include "text/fatal.h"
#include "text/line_text.h"
#include "text/own_program.h"
#include "text/run_log.h"

namespace {

// Five arguments of 255 characters and the four blanks between them.
// Every word of the command line is a name the note of mode "D" keeps off.
static_assert(kArgumentCount == kArgumentWords);

constexpr std::size_t kTailCapacity = kArgumentCount * (kLineTextCapacity + 1);

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

void PrintLine(std::string_view text) {
  platform::WriteStandardOutput(text.data(), text.size());
  std::string_view end = platform::NativeLineEnd();
  platform::WriteStandardOutput(end.data(), end.size());
}

// The sysop reads on standard error why no compressor ran, in the form of
// a fatal error's line, though the run goes on.
void SayNothingCompressed(platform::Status code, const Doing& doing) {
  char line[300];
  std::size_t size = AppendWithin(line, sizeof line, 0, "tagreply: ");
  size += DescribeFailure(code, doing, line + size, sizeof line - size);
  size = AppendWithin(line, sizeof line, size, "; nothing was compressed or decoded");
  size = AppendWithin(line, sizeof line, size, platform::NativeLineEnd());
  platform::WriteStandardError(line, size);
}

// A compressor that did not start gives the code of why as the exit
// status, which the host takes as a failure.
int NotStarted(platform::Status code, const char* why) {
  char digits[3];
  WriteDigits(digits, static_cast<unsigned>(code), sizeof digits);
  LogNote({"compressor ", kCompressorName, " not started: error ", std::string_view(digits, sizeof digits)});
  SayNothingCompressed(code, Doing{.action = "starting", .file = kCompressorName, .why = why});
  return code;
}

}  // namespace

Arguments ParseArguments(int argc, const char* const* argv) {
  Arguments arguments{};
  int next = 0;
  for (int i = 1; i < argc && next < kArgumentCount; ++i) {
    std::string_view rest = argv[i];
    while (next < kArgumentCount) {
      while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
      if (rest.empty()) break;
      std::size_t size = 0;
      while (size < rest.size() && !IsSeparator(rest[size])) ++size;
      arguments.cut[next] = size > kLineTextCapacity;
      arguments.words[next++] = MakeText(rest.substr(0, size));
      rest.remove_prefix(size);
    }
  }
  return arguments;
}

int RunCompressor(std::string_view tail) {
  switch (CompareWithRunningProgram(kCompressorName)) {
    case Sameness::SameFile:
      return NotStarted(platform::kAccessDenied, "it is tagreply itself, not the host's compressor");
    case Sameness::SameContent:
      return NotStarted(platform::kAccessDenied, "it is a copy of tagreply, not the host's compressor");
    case Sameness::Other:
      break;
  }
  MarkChildDepth();
  platform::ProgramEnd end = platform::RunProgram(kCompressorName, tail);
  if (end.notStarted != platform::kOk) return NotStarted(end.notStarted, nullptr);
  char digits[12];
  std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, end.status);
  LogNote({"compressor status ", std::string_view(digits, static_cast<std::size_t>(written.ptr - digits))});
  return end.status;
}

bool AnswerAlone(int argc, const char* const* argv) {
  std::string_view only = argc == 2 ? argv[1] : "";
  if (only == "--version") {
    PrintLine("tagreply " TAGREPLY_VERSION);
    return true;
  }
  std::string_view native = platform::NativeHelpWord();
  if (only != "--help" && (native.empty() || only != native)) return false;
  PrintLine("usage: tagreply MODE MESSAGE [DECODED [ARGUMENT [ARGUMENT]]]");
  // The station check knows the filter by this line (kFilterMark).
  PrintLine("The host runs tagreply in the station folder in place of its message compressor TPK-COMP.EXE,");
  PrintLine("with the compressor's own arguments, and tagreply runs TPK-COMP.EXE with them in turn. Mode E");
  PrintLine("first gives the outgoing MESSAGE the station's logos and asks for an acknowledgement; mode D");
  PrintLine("then acknowledges the message decoded into DECODED. The settings are in TAGREPLY.CFG, and");
  PrintLine("tagreply-check shows what tagreply makes of them; see tagreply(1).");
  return true;
}

int RunFilter(const Arguments& arguments) {
  const LineText& mode = arguments.words[0];
  const LineText& messagePath = arguments.words[1];

  char tail[kTailCapacity];
  std::size_t size = 0;
  for (int i = 0; i < kArgumentCount; ++i) {
    if (i > 0) tail[size++] = ' ';
    std::string_view word = View(arguments.words[i]);
    word.copy(tail + size, word.size());
    size += word.size();
  }
  std::string_view given(tail, size);
  LogStart(given.substr(0, given.find_last_not_of(' ') + 1));
  // A filter that another filter started as its compressor: the host's
  // compressor is not there, and starting anything would start the next.
  // Nothing of the station is touched, the lock included, which the
  // filter above may hold.
  if (FilterDepth() > 0) {
    LogNote({"started by tagreply as its compressor: nothing done"});
    SayNothingCompressed(platform::kAccessDenied, Doing{.action = "started by tagreply in place of",
                                                        .file = kCompressorName,
                                                        .why = "not the host's compressor"});
    LogFinish();
    return platform::kAccessDenied;
  }
  // A name cut to what the filter carries would be another file's, for
  // the filter and for the compressor alike: nothing is done with it.
  for (int i = 0; i < kArgumentCount; ++i) {
    if (!arguments.cut[i]) continue;
    const FileName cut = ToFileName(arguments.words[i]);
    Fatal(platform::kPathNotFound,
          Doing{.action = "opening", .file = cut.chars, .why = "the argument is longer than 255 characters"});
  }
  if (mode.size == 0) {
    LogNote({"no mode: compressor only"});
  } else if (!(mode == "E") && !(mode == "D")) {
    LogNote({"mode \"", View(mode), "\": compressor only"});
  }

  if (mode == "E") ProcessOutgoing(messagePath);
  int status = RunCompressor(given);

  // A fatal error from here on ends the run with its own code instead.
  if (mode == "D") {
    NameRunArguments(arguments.words);
    ProcessIncoming(arguments.words[2]);
  }
  LogFinish();
  return status;
}
