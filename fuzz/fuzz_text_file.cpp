// SPDX-License-Identifier: MIT
// fuzz_text_file.cpp - the text-file reader against a plain model of its rules.
//
// Input: a byte choosing the line ends, a byte limiting how much one read
// delivers (so lines, CR LF pairs and Ctrl-Z fall across buffer refills),
// eight bytes choosing the reading operations in turn, then the file.
#include "fuzz_support.h"

namespace {

TextReader gText;
TextWriter gCopy;

enum class Step { ReadLine, CopyLine, Eof, PeekLineStart, SkipLine, Reopen };
constexpr int kStepCount = 6;

struct Model {
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::string copied;  // what CopyLine must have written

  bool AtEnd() const { return next >= lines.size(); }
  // The next line, consumed; past the end, the empty line.
  std::string Take() { return AtEnd() ? std::string() : lines[next++]; }
};

void RunSteps(std::string_view steps, LineEnds ends, std::string_view content) {
  Model model;
  model.lines = fuzz::ModelLines(content, ends);
  OpenRead(gText, "TEXT.TXT", ends);
  CreateWrite(gCopy, "COPY.TXT");
  std::size_t budget = 2 * model.lines.size() + 16;
  for (std::size_t i = 0; i < budget && !steps.empty(); ++i) {
    auto step = static_cast<Step>(static_cast<unsigned char>(steps[i % steps.size()]) % kStepCount);
    // Reopening lets a long line be copied many times: the copy stays
    // well inside what one file of the in-memory platform holds.
    if (step == Step::CopyLine && model.copied.size() > platform::memory::kFileCapacity / 2) step = Step::ReadLine;
    switch (step) {
      case Step::ReadLine:
        fuzz::Expect(View(ReadLine(gText)) == fuzz::Held(model.Take()), "ReadLine gives the line's first 255");
        break;
      case Step::CopyLine: {
        std::string line = model.Take();
        model.copied += line + "\r\n";
        fuzz::Expect(View(CopyLine(gText, gCopy)) == fuzz::Held(line), "CopyLine gives the line's first 255");
        break;
      }
      case Step::Eof:
        fuzz::Expect(Eof(gText) == model.AtEnd(), "Eof tells whether content is left");
        break;
      case Step::PeekLineStart: {
        int want = model.AtEnd()                     ? -1
                   : model.lines[model.next].empty() ? kLineEndsHere
                                                     : static_cast<unsigned char>(model.lines[model.next][0]);
        fuzz::Expect(PeekLineStart(gText) == want, "PeekLineStart shows the next line's start");
        break;
      }
      case Step::SkipLine:
        SkipLine(gText);
        model.Take();
        break;
      case Step::Reopen:
        Reopen(gText);
        model.next = 0;
        break;
    }
  }
  Close(gText);
  Close(gCopy);
  fuzz::Expect(platform::memory::FileContent("COPY.TXT") == model.copied, "CopyLine carries lines whole, CR LF ended",
               platform::memory::FileContent("COPY.TXT"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  LineEnds ends = fuzz::TakeByte(rest) % 2 == 0 ? LineEnds::Cr : LineEnds::CrOrLf;
  std::size_t limit = fuzz::TakeByte(rest);
  std::string_view steps = rest.substr(0, 8);
  rest.remove_prefix(steps.size());

  platform::memory::Reset();
  if (!platform::memory::PutFile("TEXT.TXT", rest)) return 0;
  platform::memory::SetReadLimit(limit);
  int status = platform::memory::RunUntilExit([&] {
    RunSteps(steps, ends, rest);
    return 0;
  });
  fuzz::Expect(status == 0, "reading a file that exists never stops the program", platform::memory::StandardOutput());
  return 0;
}
