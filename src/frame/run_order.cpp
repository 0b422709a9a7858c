// run_order.cpp - the filter's entry: the outgoing step, the compressor, the incoming step.
#include "frame/run_order.h"

#include "incoming/incoming.h"
#include "outgoing/outgoing.h"

namespace {

// Five arguments of 255 characters and the four blanks between them.
constexpr std::size_t kTailCapacity = kArgumentCount * (kLineTextCapacity + 1);

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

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
      arguments.words[next++] = MakeText(rest.substr(0, size));
      rest.remove_prefix(size);
    }
  }
  return arguments;
}

void RunCompressor(std::string_view tail) { static_cast<void>(platform::RunProgram(kCompressorName, tail)); }

int RunFilter(const Arguments& arguments) {
  const LineText& mode = arguments.words[0];
  const LineText& messagePath = arguments.words[1];
  if (mode == "E") ProcessOutgoing(messagePath);

  char tail[kTailCapacity];
  std::size_t size = 0;
  for (int i = 0; i < kArgumentCount; ++i) {
    if (i > 0) tail[size++] = ' ';
    std::string_view word = View(arguments.words[i]);
    word.copy(tail + size, word.size());
    size += word.size();
  }
  RunCompressor(std::string_view(tail, size));

  if (mode == "D") ProcessIncoming(arguments.words[2]);
  return 0;
}
