// SPDX-License-Identifier: MIT
// platform-win32.cpp - the operating-system interface on Windows.
//
// Everything goes through the Win32 API itself, never the C runtime's file
// or console layer: that layer would turn "\n" into "\r\n" on standard
// output and eat Ctrl-Z bytes on reading, and the station's files must come
// out byte for byte as on POSIX.
#include "platform/platform.h"
#include "platform/platform_check.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace platform {
namespace {

// The error-code table: the system's error numbers onto the codes that the
// fatal-error line shows. Win32 kept the numbers of the host's old system,
// so most of them pass through as they are; the disk errors that system put
// to the user as a question (19 write-protected to 31 general failure) are
// its device errors 150 to 162.
// The system's error number of the last failure, for its own words.
DWORD gLastError = ERROR_SUCCESS;

Status FromWin32(DWORD error) {
  if (error != ERROR_SUCCESS) gLastError = error;
  switch (error) {
    case ERROR_SUCCESS:
      return kOk;
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_DIR_NOT_EMPTY:
      return kAccessDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kFileExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return kDiskFull;
    case ERROR_INVALID_HANDLE:
      return kFileNotOpen;
    default:
      if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {
        return kWriteProtected + static_cast<Status>(error - ERROR_WRITE_PROTECT);
      }
      return kGeneralFailure;  // every other device failure
  }
}

Status LastError() { return FromWin32(GetLastError()); }

HANDLE Handle(File file) { return reinterpret_cast<HANDLE>(file.value); }

// Names reach the program as the host's eight-bit bytes, in the code page
// that the C runtime used for the command line; the wide API gets them back
// in that same code page.
constexpr int kWideNameSize = 1024;

bool Widen(const char* name, wchar_t (&wide)[kWideNameSize]) {
  return MultiByteToWideChar(CP_ACP, 0, name, -1, wide, kWideNameSize) != 0;
}

// The files opened for appending. A handle of POSIX's O_APPEND kind cannot
// cut the file (Windows gives appending handles no right to truncate), and
// the trailing Ctrl-Z must be cut, so these handles are ordinary read-write
// handles and every write goes to the end of the file from here.
constexpr int kAppendSlots = 32;
HANDLE gAppending[kAppendSlots] = {};

bool Appending(HANDLE handle) {
  return std::find(std::begin(gAppending), std::end(gAppending), handle) != std::end(gAppending);
}

bool StartAppending(HANDLE handle) {
  HANDLE* slot = std::find(std::begin(gAppending), std::end(gAppending), nullptr);
  if (slot == std::end(gAppending)) return false;
  *slot = handle;
  return true;
}

void StopAppending(HANDLE handle) {
  HANDLE* slot = std::find(std::begin(gAppending), std::end(gAppending), handle);
  if (slot != std::end(gAppending)) *slot = nullptr;
}

bool IsStandardStream(File file) {
  HANDLE handle = Handle(file);
  return handle == GetStdHandle(STD_INPUT_HANDLE) || handle == GetStdHandle(STD_OUTPUT_HANDLE);
}

// Standard input and output count as devices wherever they lead, so that
// text reaches them in the order it was written, before a fatal-error line.
Status Standard(DWORD which, File& file) {
  file.value = reinterpret_cast<std::intptr_t>(GetStdHandle(which));
  file.device = true;
  return kOk;
}

enum class Mode { Plain, Append };

// Every handle lets other runs read, write, delete and rename the file while
// it is open, as POSIX does: a run in mode "D" that is reading the
// configuration must not stop another run from replacing it. A directory
// does not open as a file on Windows (access denied), as the host expects.
Status Open(const char* name, DWORD access, DWORD disposition, Mode mode, File& file) {
  wchar_t wide[kWideNameSize];
  if (!Widen(name, wide)) return kPathNotFound;
  HANDLE handle = CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  DWORD type = GetFileType(handle);
  bool device = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
  if (mode == Mode::Append && !device && !StartAppending(handle)) {
    CloseHandle(handle);
    return kTooManyOpenFiles;
  }
  file.value = reinterpret_cast<std::intptr_t>(handle);
  file.device = device;
  return kOk;
}

// Where the next read or write of a handle would go.
bool Position(HANDLE handle, LARGE_INTEGER& at) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(handle, zero, &at, FILE_CURRENT) != 0;
}

bool Seek(HANDLE handle, std::uint64_t to) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(to);
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) != 0;
}

// One call moves at most this much, well inside a DWORD.
constexpr std::size_t kMostPerCall = 1U << 30;

// How long a replacement waits for readers of the file it replaces: 5 s.
constexpr int kReplaceAttempts = 500;
constexpr DWORD kReplaceWaitMilliseconds = 10;

// The copy-back goes through this buffer.
unsigned char gCopyBuffer[1 << 20];

// What stands under a name: its attributes, or INVALID_FILE_ATTRIBUTES.
DWORD AttributesOf(const char* name) {
  wchar_t wide[kWideNameSize];
  return Widen(name, wide) ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
}

bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The program's own files are files on a disk: a device or a pipe under
// such a name is refused, as a FIFO is on POSIX.
Status OnDiskOnly(Status opened, File& file) {
  if (opened != kOk || !file.device) return opened;
  CloseHandle(Handle(file));
  file = File{};
  return kAccessDenied;
}

// A work file's name that holds a symbolic link or a junction (a reparse
// point) or a read-only file: taken out of the way before the file is made
// anew, never written through.
Status ClearOwnName(const char* name) {
  DWORD attributes = AttributesOf(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kOk;
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) == 0) return kOk;
  wchar_t wide[kWideNameSize];
  if (!Widen(name, wide)) return kPathNotFound;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (!IsReparsePoint(attributes)) return kAccessDenied;
    return RemoveDirectoryW(wide) != 0 ? kOk : LastError();
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesW(wide, attributes & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(wide) != 0 ? kOk : LastError();
}

BOOL WINAPI OnBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // This runs on a thread of its own: end the whole process at once, the
  // main thread wherever it is.
  TerminateProcess(GetCurrentProcess(), 255);
  return TRUE;
}

}  // namespace

Status OpenRead(const char* name, File& file) {
  if (*name == '\0') return Standard(STD_INPUT_HANDLE, file);
  return Open(name, GENERIC_READ, OPEN_EXISTING, Mode::Plain, file);
}

Status CreateWrite(const char* name, File& file) {
  if (*name == '\0') return Standard(STD_OUTPUT_HANDLE, file);
  return Open(name, GENERIC_WRITE, CREATE_ALWAYS, Mode::Plain, file);
}

Status OpenOverwrite(const char* name, File& file) {
  if (*name == '\0') return Standard(STD_OUTPUT_HANDLE, file);
  return Open(name, GENERIC_WRITE, OPEN_ALWAYS, Mode::Plain, file);
}

Status OpenAppend(const char* name, File& file) {
  if (*name == '\0') return Standard(STD_OUTPUT_HANDLE, file);
  // Read access as well: the trailing Ctrl-Z is searched for before writing.
  return Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, Mode::Append, file);
}

Status CreateNew(const char* name, File& file) {
  if (*name == '\0') return Standard(STD_OUTPUT_HANDLE, file);
  return Open(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, Mode::Append, file);
}

Status CreateOwnFile(const char* name, File& file) {
  if (Status status = ClearOwnName(name); status != kOk) return status;
  return OnDiskOnly(Open(name, GENERIC_WRITE, CREATE_ALWAYS, Mode::Plain, file), file);
}

Status OpenOwnFile(const char* name, File& file, bool& made) {
  if (Status status = ClearOwnName(name); status != kOk) return status;
  made = AttributesOf(name) == INVALID_FILE_ATTRIBUTES;
  return OnDiskOnly(Open(name, GENERIC_WRITE, OPEN_ALWAYS, Mode::Plain, file), file);
}

// Windows gives rights by access lists, which the folder hands down to the
// files made in it: a reparse point under a name that the host or a
// setting gives is followed as the system follows it, and only a file on
// a disk is opened.
Status OpenNamedRead(const char* name, File& file, bool& linked) {
  linked = false;
  if (*name == '\0') return Standard(STD_INPUT_HANDLE, file);
  linked = IsReparsePoint(AttributesOf(name));
  return OnDiskOnly(Open(name, GENERIC_READ, OPEN_EXISTING, Mode::Plain, file), file);
}

Status OpenNamedAppend(const char* name, File& file, bool& made) {
  made = false;
  if (*name == '\0') return Standard(STD_OUTPUT_HANDLE, file);
  Status status = OpenAppend(name, file);
  if (status == kFileNotFound) {
    status = CreateNew(name, file);
    made = status == kOk;
    if (status == kFileExists) status = OpenAppend(name, file);
  }
  return OnDiskOnly(status, file);
}

Status OpenOwnRead(const char* name, File& file, bool /*messageCopy*/) {
  if (IsReparsePoint(AttributesOf(name))) return kAccessDenied;
  return OnDiskOnly(Open(name, GENERIC_READ, OPEN_EXISTING, Mode::Plain, file), file);
}

Status StampOf(const char* name, FileStamp& stamp) {
  File file;
  if (Status status = Open(name, FILE_READ_ATTRIBUTES, OPEN_EXISTING, Mode::Plain, file); status != kOk) return status;
  Status status = Stamp(file, stamp);
  CloseHandle(Handle(file));
  return status;
}

Status Read(File file, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (file.value == kNoFile) return kFileNotOpen;
  DWORD n = 0;
  if (ReadFile(Handle(file), buffer, static_cast<DWORD>(std::min(size, kMostPerCall)), &n, nullptr) == 0) {
    DWORD error = GetLastError();
    // A pipe whose writer has gone has simply ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return kOk;
    return FromWin32(error);
  }
  got = n;
  return kOk;
}

Status Write(File file, const void* buffer, std::size_t size, std::size_t& stored) {
  stored = 0;
  if (file.value == kNoFile) return kFileNotOpen;
  HANDLE handle = Handle(file);
  bool appending = Appending(handle);
  const char* bytes = static_cast<const char*>(buffer);
  while (stored < size) {
    if (appending) {
      LARGE_INTEGER zero{};
      if (SetFilePointerEx(handle, zero, nullptr, FILE_END) == 0) return LastError();
    }
    DWORD n = 0;
    DWORD asked = static_cast<DWORD>(std::min(size - stored, kMostPerCall));
    if (WriteFile(handle, bytes + stored, asked, &n, nullptr) == 0) {
      DWORD error = GetLastError();
      // A full disk after part of the block is a short store, not an error.
      bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_FILE_TOO_LARGE;
      if (stored > 0 && full) return kOk;
      return FromWin32(error);
    }
    if (n == 0) return kOk;
    stored += n;
  }
  return kOk;
}

Status WriteTwo(File file, const void* first, std::size_t firstSize, const void* second, std::size_t secondSize,
                std::size_t& stored) {
  // WriteFileGather writes whole pages without the cache only: the two
  // pieces go out one after the other.
  Status status = Write(file, first, firstSize, stored);
  if (status != kOk || stored < firstSize) return status;
  std::size_t more = 0;
  status = Write(file, second, secondSize, more);
  stored += more;
  return status;
}

Status Rewind(File file) {
  if (file.value == kNoFile) return kFileNotOpen;
  return Seek(Handle(file), 0) ? kOk : LastError();
}

Status SeekTo(File file, std::uint64_t offset) {
  if (file.value == kNoFile) return kFileNotOpen;
  return Seek(Handle(file), offset) ? kOk : LastError();
}

Status Size(File file, std::uint64_t& size) {
  LARGE_INTEGER bytes{};
  if (GetFileSizeEx(Handle(file), &bytes) == 0) return LastError();
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return kOk;
}

Status Stamp(File file, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(Handle(file), &info) == 0) return LastError();
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // In units of 100 ns, as NTFS keeps it (FAT: 2 s).
  stamp.modified =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return kOk;
}

Status ReadAt(File file, std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  HANDLE handle = Handle(file);
  // A read at an offset moves the file pointer of a Windows handle; the
  // caller's position stays where it was, as with POSIX pread.
  LARGE_INTEGER was{};
  if (!Position(handle, was)) return LastError();
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  Status status = kOk;
  if (ReadFile(handle, buffer, static_cast<DWORD>(std::min(size, kMostPerCall)), &n, &at) == 0) {
    DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) status = FromWin32(error);
  }
  got = n;
  if (!Seek(handle, static_cast<std::uint64_t>(was.QuadPart)) && status == kOk) status = LastError();
  return status;
}

Status Truncate(File file, std::uint64_t size) {
  HANDLE handle = Handle(file);
  LARGE_INTEGER was{};
  if (!Position(handle, was)) return LastError();
  if (!Seek(handle, size) || SetEndOfFile(handle) == 0) return LastError();
  return Seek(handle, static_cast<std::uint64_t>(was.QuadPart)) ? kOk : LastError();
}

Status Sync(File file) {
  if (file.value == kNoFile) return kFileNotOpen;
  if (file.device) return kOk;
  return FlushFileBuffers(Handle(file)) != 0 ? kOk : LastError();
}

Status Close(File& file) {
  if (file.value == kNoFile) return kFileNotOpen;
  File closing = file;
  file = File{};
  if (IsStandardStream(closing)) return kOk;
  StopAppending(Handle(closing));
  return CloseHandle(Handle(closing)) != 0 ? kOk : LastError();
}

Status CopyRest(File from, File to) {
  for (;;) {
    std::size_t got = 0;
    if (Status status = Read(from, gCopyBuffer, sizeof gCopyBuffer, got); status != kOk) return status;
    if (got == 0) return kOk;
    std::size_t stored = 0;
    if (Status status = Write(to, gCopyBuffer, got, stored); status != kOk) return status;
    if (stored != got) return kDiskFull;
  }
}

Status Remove(const char* name) {
  wchar_t wide[kWideNameSize];
  if (!Widen(name, wide)) return kPathNotFound;
  return DeleteFileW(wide) != 0 ? kOk : LastError();
}

Status Replace(const char* from, const char* to) {
  wchar_t wideFrom[kWideNameSize];
  wchar_t wideTo[kWideNameSize];
  if (!Widen(from, wideFrom) || !Widen(to, wideTo)) return kPathNotFound;
  // A read-only file is the one mark the host's own system had for a file
  // the user may not write, and it is refused at once, whatever the file
  // system's rename would do: some replace it anyway and drop the mark.
  DWORD target = GetFileAttributesW(wideTo);
  if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_READONLY) != 0) {
    return FromWin32(ERROR_ACCESS_DENIED);
  }
  // The caller has brought the new content to stable storage; write-through
  // makes the new name itself survive a power cut before this returns.
  //
  // Windows will not replace a file while any handle to it is open, and a
  // run in mode "D" keeps the configuration open while it writes its
  // acknowledgement. Such a reader is done within moments, so the
  // replacement waits for it (where POSIX replaces at once and the reader
  // keeps the old text); a file that stays refused is access denied.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return kOk;
    DWORD error = GetLastError();
    bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held || attempt == kReplaceAttempts) return FromWin32(error);
    Sleep(kReplaceWaitMilliseconds);
  }
}

// Write-through: the name is as durable as with Replace.
Status Rename(const char* from, const char* to) { return Replace(from, to); }

// A file on Windows keeps its own access list, short name and time of
// creation, which a rename of another file over it would not keep.
bool MayTakePlaceOf(File /*from*/, const char* /*to*/) { return false; }

// NTFS and ReFS record a new or changed name in their journal together
// with the file, and FlushFileBuffers of the file (Sync) writes that journal
// up to the file's last change; Replace moves with write-through. A name is
// therefore as durable as its file without a folder of its own being
// flushed, which Windows offers no call for. FAT keeps no journal, and no
// call makes its names durable earlier than the system's own cache writes.
Status SyncFolderOf(const char* /*name*/) { return kOk; }

// A new file takes the access list that its folder hands down, as the file
// it replaces did when it was made; the read-only attribute, the one access
// right the host's own system knew, refuses the replacement itself.
Status CopyAccess(const char* /*from*/, File to) { return to.value == kNoFile ? kFileNotOpen : kOk; }

FileFacts Inspect(const char* name) {
  FileFacts facts;
  wchar_t wide[kWideNameSize];
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!Widen(name, wide) || GetFileAttributesExW(wide, GetFileExInfoStandard, &data) == 0) return facts;
  facts.exists = true;
  facts.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.readable = true;
  // A read-only folder still takes new files on Windows.
  facts.writable = facts.folder || (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  facts.executable = !facts.folder;
  facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  facts.regular = !facts.folder && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  facts.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? NameKind::Link
               : facts.folder                                              ? NameKind::Folder
               : facts.regular                                             ? NameKind::File
                                                                           : NameKind::Device;
  return facts;
}

Status ChangeFolder(const char* name) {
  wchar_t wide[kWideNameSize];
  if (!Widen(name, wide)) return kPathNotFound;
  return SetCurrentDirectoryW(wide) != 0 ? kOk : LastError();
}

Status LockExclusive(File file, int waitMilliseconds) {
  // Windows locks are mandatory: a locked byte cannot be read or written
  // through any other handle. The acknowledgement file is locked while it
  // is appended to, and the host must still be able to read it and send
  // from it, so the lock lies on one byte far beyond the end of any real
  // file. Runs that take turns only ever ask for that same byte.
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x7FFFFFFF;
  // GetTickCount, which Windows XP has, wraps after 49 days; the unsigned
  // difference of two readings is right across the wrap.
  const DWORD start = GetTickCount();
  for (;;) {
    if (LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) return kOk;
    DWORD error = GetLastError();
    // A lock that another handle holds: wait for it, for a while.
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return FromWin32(error);
    if (GetTickCount() - start >= static_cast<DWORD>(waitMilliseconds)) {
      gLastError = ERROR_LOCK_VIOLATION;
      return kLockViolation;
    }
    Sleep(10);
  }
}

// Windows keeps another user from the lock file by the access list that
// the station folder hands down to it.
Status TakeLockFile(const char* name, bool mayCreate, File& file, int waitMilliseconds) {
  if (IsReparsePoint(AttributesOf(name))) return kAccessDenied;
  Status status = OnDiskOnly(
      Open(name, GENERIC_READ | GENERIC_WRITE, mayCreate ? OPEN_ALWAYS : OPEN_EXISTING, Mode::Plain, file), file);
  if (status != kOk) return status;
  status = LockExclusive(file, waitMilliseconds);
  if (status != kOk) Close(file);
  return status;
}

// Access lists decide who may change a folder, not bits that can be
// judged here.
FolderSharing JudgeFolder(const char* /*name*/) { return {}; }

namespace {

// Why the program could not be started, from CreateProcess's error.
Status NotStartedBecause(DWORD error) {
  FromWin32(error);  // for the words of the line on standard error
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kPathNotFound;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_INVALID_EXE_SIGNATURE:
      return kInvalidFormat;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT:
      return kNotEnoughMemory;
    default:
      return kAccessDenied;
  }
}

ProgramEnd NotStarted(Status why) {
  ProgramEnd end;
  end.notStarted = why;
  return end;
}

}  // namespace

ProgramEnd RunProgram(const char* name, std::string_view tail) {
  // The command line: the program's full path in the current directory, in
  // quotes, a blank and the command tail. No application name is given:
  // only so does CreateProcess start a DOS program (through NTVDM on 32-bit
  // Windows) as well as a Windows one, and the full path in the first word
  // keeps any search path out of it. The child's own start-up code splits
  // the tail into words.
  constexpr std::size_t kTailSize = 4096;
  static wchar_t command[1 + kWideNameSize + MAX_PATH + 2 + kTailSize];
  std::size_t used = 0;
  command[used++] = L'"';
  DWORD folder = GetCurrentDirectoryW(kWideNameSize, command + used);
  if (folder == 0 || folder >= kWideNameSize) return NotStarted(kPathNotFound);
  used += folder;
  if (command[used - 1] != L'\\') command[used++] = L'\\';
  int named = MultiByteToWideChar(CP_ACP, 0, name, -1, command + used, MAX_PATH);
  if (named == 0) return NotStarted(kPathNotFound);
  used += static_cast<std::size_t>(named) - 1;
  command[used++] = L'"';
  command[used++] = L' ';
  static char line[kTailSize];
  std::size_t kept = std::min(tail.size(), sizeof line - 1);
  tail.copy(line, kept);
  line[kept] = '\0';
  if (MultiByteToWideChar(CP_ACP, 0, line, -1, command + used, static_cast<int>(kTailSize)) == 0) {
    return NotStarted(kAccessDenied);
  }

  // Only inheritable handles pass to the child: standard input and output,
  // never the files this program has open.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child) == 0) {
    return NotStarted(NotStartedBecause(GetLastError()));
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  // The whole 32-bit code, as the host would have had it from the
  // compressor itself (an exception's code too); one that cannot be read
  // is a failure, never success.
  DWORD code = 0;
  ProgramEnd end;
  end.status = GetExitCodeProcess(child.hProcess, &code) != 0 ? static_cast<int>(code) : kGeneralFailure;
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return end;
}

void EnvironmentValue(const char* name, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  DWORD size = GetEnvironmentVariableA(name, out, static_cast<DWORD>(capacity));
  if (size == 0 || size >= capacity) out[0] = '\0';
}

// Set in the process's own environment, which CreateProcess hands on.
Status SetEnvironmentValue(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0 ? kOk : LastError();
}

// The name in the code page of the program's names: one that it cannot
// hold is not given.
Status RunningProgramName(char* out, std::size_t capacity) {
  static wchar_t path[kWideNameSize];
  DWORD size = GetModuleFileNameW(nullptr, path, kWideNameSize);
  if (size == 0 || size >= kWideNameSize) return kFileNotFound;
  BOOL lossy = FALSE;
  int made =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, out, static_cast<int>(capacity), nullptr, &lossy);
  return made == 0 || lossy != FALSE ? kFileNotFound : kOk;
}

void CurrentFolder(char* out, std::size_t capacity) {
  if (capacity == 0) return;
  static wchar_t wide[kWideNameSize];
  DWORD size = GetCurrentDirectoryW(kWideNameSize, wide);
  int made = size == 0 || size >= kWideNameSize
                 ? 0
                 : WideCharToMultiByte(CP_ACP, 0, wide, -1, out, static_cast<int>(capacity), nullptr, nullptr);
  if (made == 0) out[0] = '\0';
  out[capacity - 1] = '\0';
}

Status AppendRecord(const char* name, const void* bytes, std::size_t size) {
  if (IsReparsePoint(AttributesOf(name))) return kAccessDenied;
  File file;
  if (Status status = OnDiskOnly(Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, Mode::Plain, file), file);
      status != kOk) {
    return status;
  }
  HANDLE handle = Handle(file);
  // Runs append in turn, under a lock on a byte far beyond any real end
  // (as the acknowledgement file's); one that another program holds for
  // longer than a record takes is not waited for.
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFF;
  constexpr int kAttempts = 200;
  bool locked = false;
  for (int attempt = 0; attempt < kAttempts && !locked; ++attempt) {
    locked = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
    if (!locked) Sleep(1);
  }
  Status status = locked ? kOk : kAccessDenied;
  LARGE_INTEGER before{};
  if (status == kOk && GetFileSizeEx(handle, &before) == 0) status = LastError();
  if (status == kOk && !Seek(handle, static_cast<std::uint64_t>(before.QuadPart))) status = LastError();
  if (status == kOk) {
    DWORD n = 0;
    if (WriteFile(handle, bytes, static_cast<DWORD>(std::min(size, kMostPerCall)), &n, nullptr) == 0) {
      status = LastError();
    } else if (n != size) {
      status = kDiskFull;
    }
    // A torn record would glue the next one onto it.
    if (status != kOk && Seek(handle, static_cast<std::uint64_t>(before.QuadPart))) SetEndOfFile(handle);
  }
  CloseHandle(handle);
  return status;
}

std::string_view NativeLineEnd() { return "\r\n"; }

std::string_view NativeHelpWord() { return "/?"; }

ClockReading LocalTime() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  ClockReading reading;
  reading.year = local.wYear;
  reading.month = local.wMonth;
  reading.day = local.wDay;
  reading.hour = local.wHour;
  reading.minute = local.wMinute;
  reading.second = local.wSecond;
  return reading;
}

void InstallBreakHandler() { SetConsoleCtrlHandler(OnBreak, TRUE); }

// A Windows program writes its standard streams through their own handles,
// which no file that it opens can take: nothing to guard.
void GuardStandardStreams() {}

void WriteStandardOutput(const char* text, std::size_t size) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (size > 0) {
    DWORD n = 0;
    if (WriteFile(out, text, static_cast<DWORD>(std::min(size, kMostPerCall)), &n, nullptr) == 0 || n == 0) return;
    text += n;
    size -= n;
  }
}

void WriteStandardError(const char* text, std::size_t size) {
  HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  while (size > 0) {
    DWORD n = 0;
    if (WriteFile(out, text, static_cast<DWORD>(std::min(size, kMostPerCall)), &n, nullptr) == 0 || n == 0) return;
    text += n;
    size -= n;
  }
}

namespace {

// The words for a system error where the system's own would mislead or
// only restate the code: what is wrong, in the station's terms, as on the
// other systems.
const char* OwnWords(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return "no such file or folder";
    case ERROR_PATH_NOT_FOUND:
      return "no such folder";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return "not a name the system can hold";
    case ERROR_FILENAME_EXCED_RANGE:
      return "the name is too long";
    case ERROR_DIRECTORY:
      return "not a folder";
    case ERROR_INVALID_DRIVE:
      return "no such drive";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "too many files open in this program";
    case ERROR_ACCESS_DENIED:
      return "not allowed for this user";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "in use by another program";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "the name is taken";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on the disk";
    case ERROR_INVALID_HANDLE:
      return "the file is not open";
    case ERROR_WRITE_PROTECT:
      return "the disk is write-protected";
    case ERROR_NOT_READY:
      return "the drive is not ready";
    default:
      return nullptr;
  }
}

}  // namespace

void SystemReason(Status code, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  DWORD error = gLastError;
  if (code == kLockViolation) {
    error = ERROR_LOCK_VIOLATION;
  } else if (error == ERROR_SUCCESS || FromWin32(error) != code) {
    return;
  }
  if (const char* words = OwnWords(error)) {
    std::size_t kept = std::min(std::strlen(words), capacity - 1);
    std::memcpy(out, words, kept);
    out[kept] = '\0';
    return;
  }
  DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                              MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), out, static_cast<DWORD>(capacity), nullptr);
  // The system's words end in a full stop and CR LF; the line has its own end.
  while (size > 0 && (out[size - 1] == '\r' || out[size - 1] == '\n' || out[size - 1] == ' ' || out[size - 1] == '.')) {
    --size;
  }
  out[size] = '\0';
}

bool Refused() { return false; }

void Exit(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace platform
