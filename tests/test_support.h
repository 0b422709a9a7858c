// SPDX-License-Identifier: MIT
// test_support.h - shared helpers for the unit tests: a fresh station folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "text/text_file.h"

namespace test {

// Each test runs in its own empty station folder, as the filter runs in a
// station's: a fresh folder on the disk where the tests link the system's
// platform, the emptied in-memory station where they link that one. The
// helpers below reach the files of whichever it is.
void EnterStation();
void LeaveStation();

class StationFolder : public ::testing::Test {
 protected:
  void SetUp() override { EnterStation(); }
  void TearDown() override { LeaveStation(); }
};

void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);
bool Exists(const std::string& name);
void MakeFolder(const std::string& name);
bool IsFolder(const std::string& name);
void RemoveFile(const std::string& name);
// A symbolic link `name` to `target`; false where the station has none (the
// in-memory one) or this user may not make them (Windows asks for a right).
bool MakeLink(const std::string& target, const std::string& name);
bool IsLink(const std::string& name);

// Whether the current folder finds a file by a name that differs only in
// letter case, as Windows does.
inline bool FolderIgnoresCase() {
  WriteFile("case-probe.tmp", "");
  bool ignores = Exists("CASE-PROBE.TMP");
  RemoveFile("case-probe.tmp");
  return ignores;
}

// The first bytes of a program file this system starts: a script on
// POSIX, the headers of a 32-bit x86 program, which every Windows runs.
inline std::string StartingProgram() {
#if defined(_WIN32)
  std::string headers(0x98, '\0');
  headers.replace(0, 2, "MZ");
  headers[0x3C] = 0x40;
  headers.replace(0x40, 6, std::string("PE\0\0\x4C\x01", 6));
  headers[0x56] = 0x02;  // an executable image
  return headers;
#else
  return "#!/bin/sh\nexit 0\n";
#endif
}

// An ELF header of 64 bytes: its type (2 a program, 1 an object file) and
// processor (62 x86-64, 4 the Motorola 68000).
inline std::string Elf(int type, int machine) {
  std::string header(64, '\0');
  header.replace(0, 7,
                 "\x7F"
                 "ELF\x02\x01\x01");
  header[16] = static_cast<char>(type);
  header[18] = static_cast<char>(machine);
  return header;
}

// A DOS program: an "MZ" header with no Windows header behind it.
inline std::string DosProgram() {
  std::string header(0x40, '\0');
  header.replace(0, 2, "MZ");
  return header;
}

inline std::string Str(const LineText& text) { return std::string(View(text)); }

// Joins lines, each ended with CR LF.
inline std::string Crlf(std::initializer_list<std::string> lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  return joined;
}

}  // namespace test
