// SPDX-License-Identifier: MIT
// platform.h - the one interface between tagreply and the operating system.
//
// Files, locks, running the compressor, the clock and the error-code table.
// Each platform has one implementation (platform-posix.cpp, platform-win32.cpp);
// no other file of the program includes an operating-system header. What
// only the station check asks of the system is in platform_check.h.
//
// Every call that can fail returns a Status: 0 for success, otherwise the
// error code that the fatal-error line shows (the table sits in each
// implementation, beside the system's own error numbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

using Status = int;

// The codes the program can stop with.
inline constexpr Status kOk = 0;
inline constexpr Status kFileNotFound = 2;
inline constexpr Status kPathNotFound = 3;
inline constexpr Status kTooManyOpenFiles = 4;
inline constexpr Status kAccessDenied = 5;
inline constexpr Status kNotEnoughMemory = 8;
inline constexpr Status kInvalidFormat = 11;
inline constexpr Status kInvalidData = 13;    // a setting that cannot be used as it stands
inline constexpr Status kLockViolation = 33;  // a lock held by another program past the wait's bound
inline constexpr Status kFileExists = 80;
inline constexpr Status kDiskFull = 101;
inline constexpr Status kFileNotOpen = 103;
inline constexpr Status kInvalidNumericFormat = 106;  // setting 1 that is no number: another setting in its place
inline constexpr Status kWriteProtected = 150;
inline constexpr Status kDriveNotReady = 152;
inline constexpr Status kGeneralFailure = 162;

// An open file. `value` is the platform's own handle; kNoFile when closed.
inline constexpr std::intptr_t kNoFile = -1;
struct File {
  std::intptr_t value = kNoFile;
  bool device = false;  // a terminal, pipe or other character device
};

// Opening. An empty name stands for standard input (reading) or standard
// output (writing, appending); such a File is never closed for real.
Status OpenRead(const char* name, File& file);
Status CreateWrite(const char* name, File& file);  // create or truncate
Status OpenAppend(const char* name, File& file);   // the file must exist
Status CreateNew(const char* name, File& file);    // kFileExists if it does
// Creates the file or opens it as it is, for writing from its first byte;
// nothing is cut, so overwriting reuses the file's storage.
Status OpenOverwrite(const char* name, File& file);

// Block I/O. Read gives got == 0 at the end of the file. Write may store
// fewer bytes than asked (a full disk); the caller decides what that means.
Status Read(File file, void* buffer, std::size_t size, std::size_t& got);
Status Write(File file, const void* buffer, std::size_t size, std::size_t& stored);
// Two pieces stored one behind the other, in one write where the system
// has one, so that where the write ends is chosen by the caller: a long
// file grows fastest on a disk when its writes end on its large blocks.
// Stores fewer bytes than asked as Write does.
Status WriteTwo(File file, const void* first, std::size_t firstSize, const void* second, std::size_t secondSize,
                std::size_t& stored);
Status Rewind(File file);
Status SeekTo(File file, std::uint64_t offset);
Status Size(File file, std::uint64_t& size);
Status ReadAt(File file, std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got);
Status Truncate(File file, std::uint64_t size);
Status Sync(File file);  // to stable storage
// What tells one content of a file from another that later stands under
// the same name: its size and the time of its last change, as finely as
// the system keeps it (a count of the system's own time units); and what
// tells whether two open files are one: its volume and its number there.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};
Status Stamp(File file, FileStamp& stamp);
Status Close(File& file);

// Copies the rest of `from` to the end of `to` with the platform's fastest
// means. A short store is kDiskFull.
Status CopyRest(File from, File to);

// Names.
Status Remove(const char* name);
// Moves `from` over `to` in one atomic step: at every moment the name `to`
// holds either its old or its new content; the new name survives a power
// cut once this returns. A `to` that the running user may not write is
// refused (kAccessDenied), as a read-only file is.
Status Replace(const char* from, const char* to);
// Replace, but the new name survives a power cut only once the folder of
// `to` is brought to stable storage (SyncFolderOf), which the caller does
// together with whatever else it changed there.
Status Rename(const char* from, const char* to);
// Whether the file open as `from` may take the place of the file `to`
// (Rename) with nothing changing for whoever opens `to` by name but its
// text: `to` is a plain file with this one name, on the same disk, and
// nothing kept with it beyond its owner, group and permission bits, which
// `from` is given here. False wherever that cannot be made sure of (on
// Windows, where a file keeps its own access list, short name and time of
// creation): the caller then copies the text over `to` instead.
bool MayTakePlaceOf(File from, const char* to);
// Brings the folder that holds `name` to stable storage: a name created,
// replaced or removed in it survives a power cut once this returns.
Status SyncFolderOf(const char* name);
// Gives the open file `to` the access rights of the file `from` (on POSIX
// its permission bits, and its owner and group as far as the system lets
// this user give them); nothing when `from` does not exist.
Status CopyAccess(const char* from, File to);

// What is known of a name without opening it: by the station check, and
// by the filter of its own program file.
// What the name itself is, a symbolic link (on Windows a reparse point)
// not followed.
enum class NameKind { None, File, Folder, Link, Fifo, Device, Other };
struct FileFacts {
  bool exists = false;  // the name leads to a file or folder (a link is followed)
  bool folder = false;
  bool regular = false;         // it leads to a plain file: no folder, FIFO or device
  bool readable = false;        // this user may read it
  bool writable = false;        // may write it; a folder: create, remove and rename in it
  bool executable = false;      // may run it as a program
  bool readOnlyVolume = false;  // it lies on a file system mounted read-only
  std::uint64_t size = 0;
  NameKind kind = NameKind::None;  // a link that leads nowhere is a Link that does not exist
};
FileFacts Inspect(const char* name);

// Files that the host or a setting names (the messages, the logos, the
// acknowledgement file, the configuration): a symbolic link among them is
// followed only where the system's rule for links in a shared folder would
// follow it, that is where the link belongs to this user, to the owner of
// the folder that holds it, or to the administrator (root); one of another
// user's is refused (kAccessDenied, and SystemReason says why). Only a
// plain file is opened: a folder, FIFO or device is refused, so that none
// can keep a run waiting or feed it bytes without end. On Windows a
// reparse point is followed as the system follows it, and a device or pipe
// is refused. `linked` tells whether the name was a link.
Status OpenNamedRead(const char* name, File& file, bool& linked);
// The acknowledgement file: opened for reading and appending, or made
// anew, empty, where it does not exist; where the name is a link that may
// be followed and leads nowhere, its target is made. `made` tells whether
// the file is new. An empty name is standard output.
Status OpenNamedAppend(const char* name, File& file, bool& made);

// The program's own files in the station folder: its work files
// ("TMP.ACK", "TEMP.TMP", "AUTOMAN.TMP"), the note "LASTACK.TMP", the lock
// and the run log. The folder may be shared with other users and may hold
// anything under these names, so they are never opened through a symbolic
// link, nor as a FIFO or a device, whose open or read could wait for ever.
// What counts as one of them is a plain file of this user's with this one
// name that no other user may write; anything else under such a name is
// never read as the program's own. Each is opened once and judged by what
// the open file is, never by a look at the name beforehand.
//
// Makes the work file `name` anew, empty, for writing, with mode 600
// whatever the file-creation mask: whatever stands under the name (a link,
// a FIFO, a device, another user's file) is taken out of the way first,
// never written through. A folder under the name, or one that cannot be
// removed, is the system's refusal; a file that another program puts
// under the name at the same moment is kFileExists.
Status CreateOwnFile(const char* name, File& file);
// The note: opened for writing from its first byte, as it lies, where it
// is one of the program's own; else made anew as CreateOwnFile makes it.
// `made` tells whether its name is new.
Status OpenOwnFile(const char* name, File& file, bool& made);
// Opens one of the program's own files for reading; kAccessDenied when the
// name holds anything else (SystemReason says what). With `messageCopy`,
// the work file that takes a message's place (TMP.ACK): it has the
// message's permission bits, so whoever may write the message may write
// it, and a power cut in the middle of its rename into the message's
// folder can leave it under both names; neither is a refusal.
Status OpenOwnRead(const char* name, File& file, bool messageCopy = false);
// The stamp of the file that `name` leads to, without opening it.
Status StampOf(const char* name, FileStamp& stamp);

// Whether the folder `name` keeps this user's files from other users:
// nobody else may create, remove or rename names
// in it, or the sticky bit lets only a file's owner remove or rename it.
// A folder that others may write without the sticky bit, or that belongs
// to another user than this one or the administrator, is unsafe: there
// another user could rename the host's files onto each other's names.
// Windows gives rights by access lists: its folders count as safe.
struct FolderSharing {
  bool othersMayWrite = false;  // by its group or other permission bits
  bool sticky = false;
  bool ownedByOther = false;  // neither this user's nor the administrator's
  bool known = false;         // the folder could be looked at
};
FolderSharing JudgeFolder(const char* name);
inline bool IsUnsafe(const FolderSharing& folder) {
  return folder.known && (folder.ownedByOther || (folder.othersMayWrite && !folder.sticky));
}

// Locks. How long a run waits for a lock that another run holds, at most;
// a run that waits longer stops with kLockViolation, and the host runs the
// command again later.
inline constexpr int kLockWaitMilliseconds = 30000;
// Waits until this process alone holds the lock on `file`; it lasts until
// the file is closed or the program ends.
Status LockExclusive(File file, int waitMilliseconds = kLockWaitMilliseconds);
// The station's lock file, opened and locked: one of the program's own,
// with mode 600, so that no other user can open it, nor hold its lock.
// Made when it does not exist and `mayCreate`, else kFileNotFound. A name
// that holds anything but a plain file, another user's file or one with a
// second name is refused (kAccessDenied); a lock file of this user's that
// others may write is taken out of the way (under its own lock, so that
// runs that find it together agree) and made anew; one that others may
// only read is given mode 600.
Status TakeLockFile(const char* name, bool mayCreate, File& file, int waitMilliseconds = kLockWaitMilliseconds);

// Runs the program file `name` of the current directory (no search path,
// no shell) with the command tail `tail`, and waits for it to end. Either
// it ran (`notStarted` is kOk) and `status` is its exit status as the
// system gives it (on POSIX 128 plus the signal's number for one a signal
// ended; on Windows the whole 32-bit code), or it could not be started and
// `notStarted` says why: kFileNotFound (no such file), kAccessDenied (the
// system refuses to run it), kInvalidFormat (no program this system runs),
// kNotEnoughMemory (no memory or process left to start it).
struct ProgramEnd {
  Status notStarted = kOk;
  int status = 0;
};
ProgramEnd RunProgram(const char* name, std::string_view tail);

// The value of the environment variable `name`, ended with a NUL, cut to
// fit `capacity`; empty when it is not set.
void EnvironmentValue(const char* name, char* out, std::size_t capacity);
// Sets the variable for every program this one starts from now on (not
// for this one's own EnvironmentValue).
Status SetEnvironmentValue(const char* name, const char* value);
// A name that leads to the running program's own file (wherever it was
// started from, a link to it followed), for StampOf and OpenRead; ended
// with a NUL. kFileNotFound where the system cannot tell which file that
// is, or the name does not fit `capacity`.
Status RunningProgramName(char* out, std::size_t capacity);
// The current folder's full name, ended with a NUL, cut to fit; empty when
// the system cannot give it.
void CurrentFolder(char* out, std::size_t capacity);

// Appends `size` bytes to the existing file `name` (one of the program's
// own, a plain file of this user's with one name) in one write at its end and closes it again: runs
// that append together never interleave within one such record, and a
// record that does not fit whole (a full disk) is cut away again, so the
// file holds whole records only. Fails when the file does not exist, and
// leaves it as it was when it is not a plain file of this user's with one
// name or another program holds it locked for long. With `size` 0 it only
// tells whether a record could be appended there.
Status AppendRecord(const char* name, const void* bytes, std::size_t size);
// The line end of the platform's own text files: LF, or CR LF on Windows.
std::string_view NativeLineEnd();
// The word that asks a program of this platform for its help besides
// "--help": "/?" on Windows, none (empty) on POSIX.
std::string_view NativeHelpWord();

// The local date and time.
struct ClockReading {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
};
ClockReading LocalTime();

// A user break (Ctrl-C, Ctrl-Break) ends the program at once with status 255.
// A limit on the size of the files a process may write ends no run by a
// signal: the write that meets it fails, as on a full disk (kDiskFull),
// with the program's own fatal-error line. The compressor it runs gets
// the system's defaults back.
void InstallBreakHandler();
// Opens the null device on each of standard input, output and error that
// the program was started without, before it opens any file of its own:
// a file that took a standard stream's number would get the text meant
// for the stream (a fatal error's line into the lock file).
void GuardStandardStreams();

// Standard output and standard error, unbuffered and without text-mode
// translation.
void WriteStandardOutput(const char* text, std::size_t size);
void WriteStandardError(const char* text, std::size_t size);

// What the system said went wrong, in words that name it: for the last
// failure that gave `code`. Empty where `code` did not come from the system
// (a short write is a full disk) or the last failure gave another code.
// Always ended with a NUL, cut to fit `capacity`.
void SystemReason(Status code, char* out, std::size_t capacity);

// Whether the last failure was a refusal by the program's own rules for
// names that other users may have planted (a symbolic link of another
// user's, a FIFO or a device, another user's file under the program's own
// name), not the system's: SystemReason then gives the rule's words.
bool Refused();

// Ends the program with the given status; open files are left as they are.
[[noreturn]] void Exit(int status);

}  // namespace platform
