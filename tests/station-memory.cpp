// SPDX-License-Identifier: MIT
// station-memory.cpp - the unit tests' station folder in memory: the
// in-memory platform's station, emptied for each test. It has no links.
#include "platform/platform-memory.h"
#include "test_support.h"

namespace test {

namespace memory = platform::memory;

void EnterStation() { memory::Reset(); }

void LeaveStation() { memory::Reset(); }

void WriteFile(const std::string& name, const std::string& bytes) { ASSERT_TRUE(memory::PutFile(name, bytes)) << name; }

std::string ReadFile(const std::string& name) { return std::string(memory::FileContent(name)); }

bool Exists(const std::string& name) {
  if (memory::FileExists(name)) return true;
  for (std::size_t i = 0; !memory::NameAt(i).empty(); ++i) {
    if (memory::NameAt(i) == name) return true;
  }
  return false;
}

void MakeFolder(const std::string& name) { ASSERT_TRUE(memory::PutFolder(name)) << name; }

bool IsFolder(const std::string& name) { return platform::Inspect(name.c_str()).folder; }

void RemoveFile(const std::string& name) { platform::Remove(name.c_str()); }

bool MakeLink(const std::string& /*target*/, const std::string& /*name*/) { return false; }

bool IsLink(const std::string& /*name*/) { return false; }

}  // namespace test
