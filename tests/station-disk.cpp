// SPDX-License-Identifier: MIT
// station-disk.cpp - the unit tests' station folder on the real disk: a
// fresh temporary folder per test, made the current one.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "test_support.h"

namespace test {
namespace {

// Gives a test a real folder by moving the process's current directory into a new one, where the
// helpers' relative names then resolve. EnterStation and LeaveStation must alternate, since these
// two paths hold one station at a time. LeaveStation needs both: one to return to, one to delete.
std::filesystem::path gFolder;
std::filesystem::path gPrevious;

}  // namespace

void EnterStation() {
  std::random_device seed;
  gFolder = std::filesystem::temp_directory_path() /
            ("tagreply-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
  std::filesystem::create_directories(gFolder);
  // Read before the move below, or LeaveStation would return to the very folder it deletes.
  gPrevious = std::filesystem::current_path();
  std::filesystem::current_path(gFolder);
}

void LeaveStation() {
  // Step out first: Windows will not remove a process's current folder.
  std::filesystem::current_path(gPrevious);
  std::error_code ignored;
  std::filesystem::remove_all(gFolder, ignored);
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Follows links, so a link whose target is gone counts as absent, though IsLink still reports it.
bool Exists(const std::string& name) { return std::filesystem::exists(name); }

void MakeFolder(const std::string& name) { std::filesystem::create_directories(name); }

bool IsFolder(const std::string& name) { return std::filesystem::is_directory(name); }

void RemoveFile(const std::string& name) {
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
}

bool MakeLink(const std::string& target, const std::string& name) {
  std::error_code failed;
  std::filesystem::create_symlink(target, name, failed);
  return !failed;
}

bool IsLink(const std::string& name) { return std::filesystem::is_symlink(name); }

}  // namespace test
