// SPDX-License-Identifier: MIT
// fuzz_support.h - what the fuzz targets share: cutting an input into the
// files of a station, a plain model of the text-file rules, and the checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform-memory.h"
#include "text/text_file.h"

namespace fuzz {

// The parts of an input are separated by this pair of bytes; the seed
// corpora are cut the same way.
inline constexpr std::string_view kSeparator = "\x1f\x1f";

inline std::vector<std::string_view> Split(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = rest.find(kSeparator);
    parts.push_back(rest.substr(0, at));
    if (at == std::string_view::npos) return parts;
    rest.remove_prefix(at + kSeparator.size());
  }
}

inline std::string_view Part(const std::vector<std::string_view>& parts, std::size_t index) {
  return index < parts.size() ? parts[index] : std::string_view{};
}

// Takes the first byte of `rest`, 0 when it is empty.
inline std::uint8_t TakeByte(std::string_view& rest) {
  if (rest.empty()) return 0;
  auto byte = static_cast<std::uint8_t>(rest.front());
  rest.remove_prefix(1);
  return byte;
}

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  ");
    for (char c : detail.substr(0, 400)) {
      auto byte = static_cast<unsigned char>(c);
      if (byte >= 32 && byte < 127) {
        std::fputc(byte, stderr);
      } else {
        std::fprintf(stderr, "\\x%02x", byte);
      }
    }
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

inline void Expect(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) Fail(what, detail);
}

// The configuration's content as it is read: a UTF-8 byte-order mark at
// its start is no part of the first line.
inline std::string_view WithoutMark(std::string_view content) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return content.starts_with(kMark) ? content.substr(kMark.size()) : content;
}

// The text-file rules, written out plainly: content ends at the first
// Ctrl-Z; a line ends at CR, with a LF right behind it belonging to the
// line end; with LineEnds::CrOrLf a bare LF ends a line as well.
inline std::vector<std::string> ModelLines(std::string_view content, LineEnds ends) {
  content = content.substr(0, content.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < content.size()) {
    std::size_t end = from;
    while (end < content.size() && content[end] != '\r' && !(ends == LineEnds::CrOrLf && content[end] == '\n')) ++end;
    lines.emplace_back(content.substr(from, end - from));
    if (end == content.size()) break;
    if (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ++end;
    from = end + 1;
  }
  return lines;
}

inline std::string Held(std::string_view line) { return std::string(line.substr(0, kLineTextCapacity)); }

inline std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// "Runtime error NNN at XXXX:XXXX." with CR LF, ending standard output,
// naming `status`.
inline bool EndsWithFatalLine(std::string_view out, int status) {
  constexpr std::size_t kSize = 33;
  if (out.size() < kSize) return false;
  std::string_view line = out.substr(out.size() - kSize);
  char code[4] = {};
  std::snprintf(code, sizeof code, "%03d", status);
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (std::size_t i : {21U, 22U, 23U, 24U, 26U, 27U, 28U, 29U}) {
    if (!hex(line[i])) return false;
  }
  return line.substr(0, 14) == "Runtime error " && line.substr(14, 3) == code && line.substr(17, 4) == " at " &&
         line[25] == ':' && line.substr(30) == ".\r\n";
}

inline bool IsStationCode(int status) {
  for (int code : {platform::kFileNotFound, platform::kPathNotFound, platform::kTooManyOpenFiles,
                   platform::kAccessDenied, platform::kInvalidData, platform::kFileExists, platform::kDiskFull,
                   platform::kFileNotOpen, platform::kInvalidNumericFormat, platform::kWriteProtected,
                   platform::kDriveNotReady, platform::kGeneralFailure}) {
    if (status == code) return true;
  }
  return false;
}

// Every file of the in-memory station by name.
inline std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> files;
  for (std::size_t i = 0;; ++i) {
    std::string_view name = platform::memory::NameAt(i);
    if (name.empty()) break;
    if (platform::memory::FileExists(name)) files[std::string(name)] = platform::memory::FileContent(name);
  }
  return files;
}

inline std::vector<std::uint64_t> Logged(std::string_view name) {
  std::vector<std::uint64_t> hashes;
  for (std::size_t i = 0;; ++i) {
    std::uint64_t hash = platform::memory::LoggedContent(name, i);
    if (hash == 0) return hashes;
    hashes.push_back(hash);
  }
}

}  // namespace fuzz
