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

// Each test runs in its own empty folder, as the filter runs in a station's.
class StationFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    folder_ = std::filesystem::temp_directory_path() /
              ("tagreply-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(folder_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool Exists(const std::string& name) { return std::filesystem::exists(name); }

// Whether the current folder finds a file by a name that differs only in
// letter case, as Windows does.
inline bool FolderIgnoresCase() {
  WriteFile("case-probe.tmp", "");
  bool ignores = Exists("CASE-PROBE.TMP");
  std::filesystem::remove("case-probe.tmp");
  return ignores;
}

inline std::string Str(const LineText& text) { return std::string(View(text)); }

// Joins lines, each ended with CR LF.
inline std::string Crlf(std::initializer_list<std::string> lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  return joined;
}

}  // namespace test
