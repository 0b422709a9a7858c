// fatal.cpp - the fatal-error rule: the fatal-error line and the exit status.
#include "text/fatal.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

struct TakeBack {
  bool armed = false;
  platform::File file;
  std::uint64_t size = 0;
};

TakeBack gTakeBack;

}  // namespace

void TakeBackOnFatal(platform::File file, std::uint64_t size) {
  gTakeBack.armed = true;
  gTakeBack.file = file;
  gTakeBack.size = size;
}

void KeepOnFatal() { gTakeBack.armed = false; }

void FormatLocation(const Site& site, char (&out)[10]) {
  // The unit is a hash of the source file's own name (no folders, so the
  // location does not depend on where the tree was built); the point is
  // the line. Both are fixed for a given build.
  std::string_view file = site.file_name();
  if (std::size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261U;
  for (char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  auto unit = static_cast<std::uint16_t>(hash ^ (hash >> 16));
  auto point = static_cast<std::uint16_t>(site.line());
  const char* hex = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) {
    out[i] = hex[(unit >> (12 - 4 * i)) & 15];
    out[5 + i] = hex[(point >> (12 - 4 * i)) & 15];
  }
  out[4] = ':';
  out[9] = '\0';
}

void Fatal(platform::Status code, Site site) {
  if (gTakeBack.armed) {
    gTakeBack.armed = false;
    if (platform::Truncate(gTakeBack.file, gTakeBack.size) == platform::kOk) platform::Sync(gTakeBack.file);
  }
  char line[40] = "Runtime error 000 at ";
  line[14] = static_cast<char>('0' + code / 100 % 10);
  line[15] = static_cast<char>('0' + code / 10 % 10);
  line[16] = static_cast<char>('0' + code % 10);
  char location[10];
  FormatLocation(site, location);
  std::memcpy(line + 21, location, 9);
  std::memcpy(line + 30, ".\r\n", 4);  // with its NUL, though only the 33 bytes go out
  platform::WriteStandardOutput(line, 33);
  platform::Exit(code);
}

void Check(platform::Status status, Site site) {
  if (status != platform::kOk) Fatal(status, site);
}
