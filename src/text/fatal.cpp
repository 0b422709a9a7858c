// SPDX-License-Identifier: MIT
// fatal.cpp - the fatal-error rule: the fatal-error line and the exit status.
#include "text/fatal.h"

#include <cstdint>
#include <cstring>

#include "platform/fnv_hash.h"
#include "text/line_text.h"

namespace {

// The one pending append that Fatal may undo. TakeBackOnFatal fills and arms it, KeepOnFatal
// disarms it, and Fatal reads it on the way out; file and size mean something only while armed is
// true.
struct TakeBack {
  bool armed = false;
  platform::File file;
  std::uint64_t size = 0;
};

TakeBack gTakeBack;

// Only the pointer is kept, so a name given to SetProgramName must stay valid until the program
// ends.
const char* gProgramName = "tagreply";
FatalHook gHook = nullptr;

// Appends to a fixed line; what does not fit is left out.
struct Piece {
  char* out;
  std::size_t capacity;
  // Length so far without the NUL. Add stops it at capacity - 1, so capacity must be at least 1.
  std::size_t size = 0;
  void Add(std::string_view text) {
    size = AppendWithin(out, capacity - 1, size, text);
    out[size] = '\0';
  }
};

// The code as the fatal-error line shows it: three digits.
void ThreeDigits(platform::Status code, char* out) { WriteDigits(out, static_cast<unsigned>(code), 3); }

// The name as the operator knows it: an empty one is a standard stream.
std::string_view Shown(const char* file) {
  // Null means no file to name and gives an empty text, while "" means a standard stream: reading
  // "" is shown as "reading standard input or output".
  if (file == nullptr) return {};
  return *file == '\0' ? "standard input or output" : file;
}

}  // namespace

// There is a single slot, so a second call replaces the first. The file has to stay open while the
// slot is armed, because Fatal cuts it through this handle.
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
  // Either separator counts, and a name without one is used whole.
  if (std::size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  auto hash = FnvHash<std::uint32_t>(file);
  // Folds the 32-bit hash to 16 bits so that both halves count: 0x12345678 gives 0x5678 ^ 0x1234 =
  // 0x444C.
  auto unit = static_cast<std::uint16_t>(hash ^ (hash >> 16));
  auto point = static_cast<std::uint16_t>(site.line());
  WriteDigits(out, unit, 4, kUpperHexDigits);
  out[4] = ':';
  WriteDigits(out + 5, point, 4, kUpperHexDigits);
  out[9] = '\0';
}

std::string_view CodeMeaning(platform::Status code) {
  switch (code) {
    case platform::kFileNotFound:
      return "file not found";
    case platform::kPathNotFound:
      return "path not found";
    case platform::kTooManyOpenFiles:
      return "too many open files";
    case platform::kAccessDenied:
      return "access denied";
    case platform::kNotEnoughMemory:
      return "insufficient memory";
    case platform::kInvalidFormat:
      return "invalid format";
    case platform::kInvalidData:
      return "invalid data";
    case platform::kLockViolation:
      return "lock violation";
    case platform::kFileExists:
      return "file exists";
    case platform::kDiskFull:
      return "disk full";
    case platform::kFileNotOpen:
      return "file not open";
    case platform::kInvalidNumericFormat:
      return "invalid numeric format";
    case platform::kWriteProtected:
      return "write-protected disk";
    case platform::kDriveNotReady:
      return "drive not ready";
    case platform::kGeneralFailure:
      return "general failure";
    default:
      // Codes strictly between 150 and 162 without a case of their own are device failures, so 155
      // gives "device failure"; other unlisted codes are general failures.
      return code > platform::kWriteProtected && code < platform::kGeneralFailure ? "device failure"
                                                                                  : "general failure";
  }
}

std::string_view CodeReason(platform::Status code) {
  switch (code) {
    case platform::kFileNotFound:
      return "no such file or folder";
    case platform::kPathNotFound:
      return "no such folder";
    case platform::kTooManyOpenFiles:
      return "too many files open";
    case platform::kAccessDenied:
      return "not allowed";
    case platform::kNotEnoughMemory:
      return "not enough memory or processes left";
    case platform::kInvalidFormat:
      return "not a program this system runs";
    case platform::kInvalidData:
      return "it cannot be used as it stands";
    case platform::kFileExists:
      return "the name is taken";
    case platform::kDiskFull:
      return "no space left on the disk";
    case platform::kFileNotOpen:
      return "the file is not open";
    case platform::kWriteProtected:
      return "the disk is write-protected";
    case platform::kDriveNotReady:
      return "the drive is not ready";
    default:
      return "the disk or device failed";
  }
}

// Builds the line piece by piece, each cut at the capacity: with 12 bytes, "error 002 (" fills 11
// and the NUL takes the last. Fatal can pass a capacity of 0 when the program name has used up its
// buffer, and then nothing is written.
std::size_t DescribeFailure(platform::Status code, const Doing& doing, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  Piece line{out, capacity};
  out[0] = '\0';
  // Three digits and no NUL, which is why the length is passed along below.
  char digits[3];
  ThreeDigits(code, digits);
  line.Add("error ");
  line.Add({digits, sizeof digits});
  line.Add(" (");
  line.Add(CodeMeaning(code));
  line.Add(")");
  if (doing.action != nullptr) {
    line.Add(" ");
    line.Add(doing.action);
    if (doing.file != nullptr) {
      line.Add(" ");
      line.Add(Shown(doing.file));
    }
    if (doing.other != nullptr) {
      line.Add(doing.joint);
      line.Add(Shown(doing.other));
    }
  }
  char reason[200];
  // The caller's own reason wins, and the system is then not asked. An empty one leaves out the ":
  // " as well.
  if (doing.why != nullptr) {
    reason[AppendWithin(reason, sizeof reason - 1, 0, doing.why)] = '\0';
  } else {
    platform::SystemReason(code, reason, sizeof reason);
    // CodeReason steps in only when the system gave no text. copy() adds no NUL but returns the
    // count copied, which is where the NUL goes.
    if (reason[0] == '\0') reason[CodeReason(code).copy(reason, sizeof reason - 1)] = '\0';
  }
  if (reason[0] != '\0') {
    line.Add(": ");
    line.Add(reason);
  }
  return line.size;
}

void SetProgramName(const char* name) { gProgramName = name; }

void SetFatalHook(FatalHook hook) { gHook = hook; }

void Fatal(platform::Status code, const Doing& doing, Site site) {
  // The system's reason is taken before the take-back can add a failure.
  char said[600];
  Piece named{said, sizeof said};
  named.Add(gProgramName);
  named.Add(": ");
  // This writes straight into the buffer behind the name, so the size is advanced by hand. The
  // extra 1 holds back a byte for the line end: after "tagreply: " (10 bytes) the capacity is 589,
  // the text ends at 598 at most, and Add may go up to 599.
  named.size += DescribeFailure(code, doing, said + named.size, sizeof said - named.size - 1);
  named.Add(platform::NativeLineEnd());
  if (gTakeBack.armed) {
    // Disarmed before the cut, so that a second pass through Fatal cannot cut again.
    gTakeBack.armed = false;
    // The plain platform calls are used because XTruncate and XSync would come back into Fatal on
    // failure and replace the original code.
    if (platform::Truncate(gTakeBack.file, gTakeBack.size) == platform::kOk) platform::Sync(gTakeBack.file);
  }
  char line[40] = "Runtime error 000 at ";
  // The offsets follow the literal: "Runtime error " is 14 bytes, the code fills 14 to 16, " at "
  // ends at 20, the nine location characters start at 21 and the line's end at 30. Changing the
  // wording means changing them all.
  ThreeDigits(code, line + 14);
  char location[10];
  FormatLocation(site, location);
  std::memcpy(line + 21, location, 9);
  std::memcpy(line + 30, ".\r\n", 4);  // with its NUL, though only the 33 bytes go out
  platform::WriteStandardOutput(line, 33);

  // The host reads standard output; standard error is the operator's.
  platform::WriteStandardError(said, named.size);
  // gHook is still set during the call, so a hook must not fail through Fatal or a checked call
  // itself: it would be entered again.
  if (gHook != nullptr) gHook(code, doing);
  platform::Exit(code);
}

void Fatal(platform::Status code, Site site) { Fatal(code, Doing{}, site); }

void Check(platform::Status status, const Doing& doing, Site site) {
  if (status != platform::kOk) Fatal(status, doing, site);
}

void Check(platform::Status status, Site site) {
  if (status != platform::kOk) Fatal(status, Doing{}, site);
}

namespace {

// Shared end of the checked calls that name one file. The site is handed through from the public
// function, whose default argument is evaluated at the caller's line; taking it here would print
// this file's location instead.
void Checked(platform::Status status, Named named, const char* action, Site site) {
  if (status != platform::kOk)
    Fatal(status, Doing{.action = named.action != nullptr ? named.action : action, .file = named.file}, site);
}

}  // namespace

void XRemove(const char* name, Site site) { Checked(platform::Remove(name), {.file = name}, "removing", site); }

void XSync(platform::File file, Named named, Site site) { Checked(platform::Sync(file), named, "writing", site); }

void XSyncFolderOf(const char* path, Named named, Site site) {
  Checked(platform::SyncFolderOf(path), named, "writing", site);
}

// Takes the file by reference because closing resets its value to kNoFile. Closing it a second
// time is fatal with kFileNotOpen.
void XClose(platform::File& file, Named named, Site site) { Checked(platform::Close(file), named, "closing", site); }

void XSeekTo(platform::File file, std::uint64_t offset, Named named, Site site) {
  Checked(platform::SeekTo(file, offset), named, "writing", site);
}

void XTruncate(platform::File file, std::uint64_t size, Named named, Site site) {
  Checked(platform::Truncate(file, size), named, "writing", site);
}

void XWrite(platform::File file, const char* data, std::size_t size, Named named, Site site) {
  std::size_t stored = 0;
  Checked(platform::Write(file, data, size, stored), named, "writing", site);
  // A write can report success and still store fewer bytes; that ends the run as disk full, code
  // 101.
  if (stored != size) Checked(platform::kDiskFull, named, "writing", site);
}

// A short count is no failure: reading at offset 6 of a 6-byte file returns 0. The caller must
// look at the count before using the buffer.
std::size_t XReadAt(platform::File file, std::uint64_t offset, void* out, std::size_t capacity, Named named,
                    Site site) {
  std::size_t got = 0;
  Checked(platform::ReadAt(file, offset, out, capacity, got), named, "reading", site);
  return got;
}

void XStamp(platform::File file, platform::FileStamp& stamp, Named named, Site site) {
  Checked(platform::Stamp(file, stamp), named, "reading", site);
}

void XSize(platform::File file, std::uint64_t& size, Named named, Site site) {
  Checked(platform::Size(file, size), named, "reading", site);
}

void XCopyAccess(const char* from, platform::File to, Named named, Site site) {
  Checked(platform::CopyAccess(from, to), named, "writing", site);
}

// Does not go through Checked, which can name only one file. The target is named first:
// XReplace("GONE.TMP", "HERE.TXT") reports "replacing HERE.TXT with GONE.TMP".
void XReplace(const char* from, const char* to, Site site) {
  platform::Status status = platform::Replace(from, to);
  if (status != platform::kOk)
    Fatal(status, Doing{.action = "replacing", .file = to, .other = from, .joint = " with "}, site);
}
