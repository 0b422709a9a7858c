// SPDX-License-Identifier: MIT
// text_copy_memory_test.cpp - where a long copy's writes end, on the in-memory file system.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform-memory.h"
#include "text/message_lines.h"
#include "text/text_file.h"

namespace {

namespace memory = platform::memory;

constexpr std::uint64_t kBoundary = std::uint64_t{64} * 1024;
constexpr std::size_t kKiB = 1024;

// Lines of every length from 1 to 79 characters, CR LF, about `size` bytes.
std::string Body(std::size_t size, const char* end) {
  std::string body;
  for (std::size_t n = 0; body.size() < size; ++n)
    body += std::string(1 + n * 37 % 79, static_cast<char>('a' + n % 26)) + end;
  return body;
}

struct CopyCase {
  const char* name;
  std::string front;  // written line by line before the copy
  std::string body;
  bool toEndUnlessMark;  // the message's copy; else the configuration's
};

// A long copy into a new file ends each of its writes on a boundary of
// 64 KiB, whatever was written in front of it, and the file holds what
// the copy gives, byte for byte.
TEST(TextCopyTest, LongCopiesEndTheirWritesOnBoundaries) {
  const CopyCase cases[] = {
      {"a message behind a header logo", "  Station QX1ABC\r\n  73 de Hans\r\n", Body(200 * kKiB, "\r\n"), true},
      {"a message alone", "", Body(200 * kKiB, "\r\n"), true},
      {"a message of CR-only lines", "x\r\n", Body(150 * kKiB, "\r"), true},
      {"a configuration", "00101\r\nQX1ABC\r\n", Body(200 * kKiB, "\r\n"), false},
  };
  for (const CopyCase& c : cases) {
    memory::Reset();
    ASSERT_TRUE(memory::PutFile("IN", c.body)) << c.name;
    TextReader in;
    OpenRead(in, "IN", LineEnds::Cr);
    TextWriter out;
    CreateWorkFile(out, "OUT");
    WriteText(out, c.front);
    if (c.toEndUnlessMark) {
      EXPECT_FALSE(CopyToEndUnlessMark(in, out, kSevenPlusMark)) << c.name;
    } else {
      CopyToEnd(in, out);
    }
    Close(out);
    Close(in);
    std::string want = c.body;
    for (std::size_t at = want.find('\r'); at != std::string::npos; at = want.find('\r', at + 2)) {
      if (at + 1 >= want.size() || want[at + 1] != '\n') want.insert(at + 1, "\n");
    }
    EXPECT_EQ(memory::FileContent("OUT"), c.front + want) << c.name;
    std::uint64_t end = 0;
    std::size_t stores = 0;
    while (memory::StoreEnd(stores, end)) ++stores;
    ASSERT_GE(stores, 3U) << c.name;
    for (std::size_t i = 0; i + 1 < stores; ++i) {
      ASSERT_TRUE(memory::StoreEnd(i, end));
      EXPECT_EQ(end % kBoundary, 0U) << c.name << ": write " << i << " of " << stores << " ends at " << end;
    }
  }
}

// A disk that fills in the middle of one of those writes: the failure is
// the copy's (held here, as mode "E" holds it), and the file holds the
// front of the text and nothing else.
TEST(TextCopyTest, AFullDiskInALongCopysWriteIsItsFailure) {
  memory::Reset();
  const std::string body = Body(200 * kKiB, "\r\n");
  ASSERT_TRUE(memory::PutFile("IN", body));
  memory::SetFreeSpace(150 * kKiB);  // runs out in the write that ends at 192 KiB
  TextReader in;
  OpenRead(in, "IN", LineEnds::Cr);
  TextWriter out;
  CreateWorkFile(out, "OUT");
  HoldFailures(out);
  WriteText(out, "  Station QX1ABC\r\n");
  EXPECT_FALSE(CopyToEndUnlessMark(in, out, kSevenPlusMark));
  EXPECT_EQ(out.failure.status, platform::kDiskFull);
  Close(out);
  Close(in);
  const std::string_view written = memory::FileContent("OUT");
  EXPECT_EQ(written.size(), 150 * kKiB);
  EXPECT_EQ(written, ("  Station QX1ABC\r\n" + body).substr(0, written.size()));
}

}  // namespace
