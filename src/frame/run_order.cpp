// SPDX-License-Identifier: MIT
// run_order.cpp - the filter's entry: the outgoing step, the compressor, the incoming step.
#include "frame/run_order.h"

#include <charconv>

#include "incoming/incoming.h"
#include "outgoing/outgoing.h"
#include "text/run_log.h"

namespace {

// Five arguments of 255 characters and the four blanks between them.
constexpr std::size_t kTailCapacity = kArgumentCount * (kLineTextCapacity + 1);

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

void PrintLine(std::string_view text) {
  platform::WriteStandardOutput(text.data(), text.size());
  std::string_view end = platform::NativeLineEnd();
  platform::WriteStandardOutput(end.data(), end.size());
}

// The host is never told that no message was compressed: the exit status
// and standard output are its protocol, and stay as they are. The sysop
// learns it from standard error, where a fatal error's line goes too.
void WarnNothingCompressed(std::string_view why) {
  char line[80];
  std::size_t size = AppendWithin(line, sizeof line, 0, "tagreply: warning: ");
  size = AppendWithin(line, sizeof line, size, kCompressorName);
  size = AppendWithin(line, sizeof line, size, " ");
  size = AppendWithin(line, sizeof line, size, why);
  size = AppendWithin(line, sizeof line, size, ": nothing was compressed");
  size = AppendWithin(line, sizeof line, size, platform::NativeLineEnd());
  platform::WriteStandardError(line, size);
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

void RunCompressor(std::string_view tail) {
  int status = platform::RunProgram(kCompressorName, tail);
  if (status == platform::kProgramNotStarted) {
    LogNote({"compressor ", kCompressorName, " missing or not started"});
    WarnNothingCompressed(platform::Inspect(kCompressorName).exists ? "cannot be run" : "missing");
    return;
  }
  char digits[12];
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, status);
  LogNote({"compressor status ", std::string_view(digits, static_cast<std::size_t>(end.ptr - digits))});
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
  // A name cut to what the filter carries would be another file's, for
  // the filter and for the compressor alike: nothing is done with it.
  for (int i = 0; i < kArgumentCount; ++i) {
    if (!arguments.cut[i]) continue;
    const FileName cut = ToFileName(arguments.words[i]);
    Fatal(platform::kPathNotFound,
          Doing{"opening", cut.chars, nullptr, " to ", "the argument is longer than 255 characters"});
  }
  if (mode.size == 0) {
    LogNote({"no mode: compressor only"});
  } else if (!(mode == "E") && !(mode == "D")) {
    LogNote({"mode \"", View(mode), "\": compressor only"});
  }

  if (mode == "E") ProcessOutgoing(messagePath);
  RunCompressor(given);

  if (mode == "D") ProcessIncoming(arguments.words[2], arguments.words);
  LogFinish();
  return 0;
}
