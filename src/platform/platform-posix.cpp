// SPDX-License-Identifier: MIT
// platform-posix.cpp - the operating-system interface on POSIX systems.
#include "platform/platform.h"
#include "platform/platform_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#if defined(__linux__)
#include <sys/sendfile.h>
#include <sys/xattr.h>
#endif

// glibc declares it only for _GNU_SOURCE, macOS and some BSDs not at all.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace platform {
namespace {

// The error-code table: the system's error numbers onto the codes that the
// fatal-error line shows. A station's operator looks these up in the manual
// page, so every failure lands on one of a few well-known codes.
// The system's error number of the last failure, for its own words.
int gLastErrno = 0;
// The program's own reason for the last refusal that no system call gave
// (a link of another user's, a lock held too long), and its code.
const char* gRefusal = nullptr;
Status gRefusalCode = kOk;

Status FromErrno(int error) {
  if (error != 0) {
    gLastErrno = error;
    gRefusal = nullptr;
  }
  switch (error) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return kAccessDenied;
    case EEXIST:
      return kFileExists;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
    case EFBIG:
      return kDiskFull;
    case EBADF:
      return kFileNotOpen;
    default:
      return kGeneralFailure;  // EIO and every other device failure
  }
}

Status LastError() { return FromErrno(errno); }

Status Refuse(const char* why, Status code = kAccessDenied) {
  gLastErrno = 0;
  gRefusal = why;
  gRefusalCode = code;
  return code;
}

// POSIX says ENOENT for a missing folder as well as for a missing file; the
// station's codes tell the two apart, as the host's own system did.
Status OpenError(const char* name) {
  int error = errno;
  if (error == ENOENT) {
    const char* slash = std::strrchr(name, '/');
    if (slash != nullptr && slash != name) {
      char folder[4096];
      auto size = static_cast<std::size_t>(slash - name);
      if (size < sizeof folder) {
        std::memcpy(folder, name, size);
        folder[size] = '\0';
        struct stat info {};
        if (::stat(folder, &info) != 0) return kPathNotFound;
      }
    }
  }
  return FromErrno(error);
}

int Fd(File file) { return static_cast<int>(file.value); }

// Write-behind: a long file is written out to the disk while it is still
// being written, so that the sync at its end finds most of it there
// already instead of starting the whole write then. Counted per handle,
// for the first handles of the process (a run has a dozen at most).
constexpr std::size_t kWriteBehindHandles = 64;
constexpr std::size_t kWriteBehindStep = std::size_t{4} << 20;
std::size_t gNotWrittenOut[kWriteBehindHandles];

void ForgetWriteBehind(int fd) {
  if (fd >= 0 && static_cast<std::size_t>(fd) < kWriteBehindHandles) gNotWrittenOut[fd] = 0;
}

void WroteBytes(int fd, std::size_t bytes) {
#if defined(__linux__)
  if (fd < 0 || static_cast<std::size_t>(fd) >= kWriteBehindHandles) return;
  gNotWrittenOut[fd] += bytes;
  if (gNotWrittenOut[fd] < kWriteBehindStep) return;
  gNotWrittenOut[fd] = 0;
  // Only starts the write-out of what is not on its way yet; whether it
  // got there is the sync's business, so a refusal (a pipe) is no error.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)bytes;
#endif
}

bool IsStandardStream(File file) { return file.value == STDIN_FILENO || file.value == STDOUT_FILENO; }

Status Opened(const char* name, int fd, File& file) {
  if (fd < 0) return OpenError(name);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    Status status = LastError();
    ::close(fd);
    return status;
  }
  // A directory opens for reading on POSIX; the host meant a file.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return FromErrno(EISDIR);
  }
  file.value = fd;
  ForgetWriteBehind(fd);
  file.device = S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  return kOk;
}

// Standard input and output count as devices wherever they lead, so that
// text reaches them in the order it was written, before a fatal-error line.
Status Standard(int fd, File& file) {
  file.value = fd;
  file.device = true;
  return kOk;
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd = 0;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileStamp StampFrom(const struct stat& info) {
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modified =
      static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000U + static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
  stamp.volume = static_cast<std::uint64_t>(info.st_dev);
  stamp.index = static_cast<std::uint64_t>(info.st_ino);
  return stamp;
}

// The program's own files are opened as they stand in the folder, never
// through a link, and never waiting for a FIFO's other end.
constexpr int kOwnFlags = O_NOFOLLOW | O_NONBLOCK;
constexpr mode_t kOwnMode = 0600;

// Why the open file `info` is not one of the program's own, or nullptr: a
// plain file of this user's with this one name, which no other user may
// write, so that nobody else can have put there what the program reads
// back, nor read or change through it what the program writes.
const char* NotOwn(const struct stat& info, bool messageCopy = false) {
  if (!S_ISREG(info.st_mode)) return "it is not a plain file (a folder, FIFO or device)";
  if (info.st_uid != ::geteuid()) return "it is another user's file";
  if (!messageCopy && info.st_nlink != 1) return "it has a second name";
  if (!messageCopy && (info.st_mode & 022) != 0) return "other users may write it";
  return nullptr;
}

bool IsOwnPlainFile(const struct stat& info) { return NotOwn(info) == nullptr; }

// The refusal of an open that O_NOFOLLOW or O_NONBLOCK stopped: a link
// (ELOOP) or a FIFO without a writer or reader (ENXIO).
Status RefusedOpen(const char* name) {
  if (errno == ELOOP) return Refuse("it is a symbolic link");
  if (errno == ENXIO) return Refuse("it is a FIFO or a device");
  return OpenError(name);
}

// The open of one of the program's own files: anything but one of its own
// is refused.
Status OpenedOwn(const char* name, int fd, File& file, bool messageCopy = false) {
  if (fd < 0) return RefusedOpen(name);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    Status status = LastError();
    ::close(fd);
    return status;
  }
  if (const char* why = NotOwn(info, messageCopy); why != nullptr) {
    ::close(fd);
    return Refuse(why);
  }
  file.value = fd;
  file.device = false;
  ForgetWriteBehind(fd);
  return kOk;
}

// Takes whatever stands under `name` out of the way (a folder aside) and
// makes a new file there that only this run has opened. The mode is set
// once more on the open file: the file-creation mask may take bits away
// from the one asked for, never add any, but a file system may not keep
// what is asked.
Status MakeOwnFile(const char* name, int access, File& file) {
  if (::unlink(name) != 0 && errno != ENOENT) return OpenError(name);
  int fd = OpenRetrying(name, access | O_CREAT | O_EXCL | kOwnFlags, kOwnMode);
  if (fd >= 0) static_cast<void>(::fchmod(fd, kOwnMode));
  if (fd < 0 && errno == EEXIST) return FromErrno(EEXIST);
  return OpenedOwn(name, fd, file);
}

// Waits for the lock on `fd`, `waitMilliseconds` at most.
Status LockWithin(int fd, int waitMilliseconds) {
  struct timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  long pause = 1000000;  // 1 ms, then longer
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return kOk;
    if (errno != EWOULDBLOCK && errno != EINTR) return LastError();
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // In nanoseconds: milliseconds taken from each part would round a
    // negative difference of the nanosecond parts up, and end the wait
    // before its bound.
    long long waited = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    if (waited >= waitMilliseconds * 1000000LL) {
      return Refuse("another program has held its lock for too long", kLockViolation);
    }
    struct timespec step {
      0, pause
    };
    ::nanosleep(&step, nullptr);
    pause = std::min(pause * 2, 20000000L);
  }
}

// The system's rule for a symbolic link in a shared folder: followed where
// it belongs to the follower or to the folder's owner (and, here, to the
// administrator, who may change anything anyway).
bool MayFollow(const struct stat& link, const struct stat& folder) {
  return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid || link.st_uid == 0;
}

constexpr int kMostLinks = 8;

int OpenAtRetrying(int at, const char* name, int flags, mode_t mode = 0) {
  int fd = 0;
  do {
    fd = ::openat(at, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder that holds the last part of `path` (relative to `at`), opened.
int OpenFolderOf(int at, char* path) {
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return OpenAtRetrying(at, ".", O_RDONLY | O_DIRECTORY);
  if (slash == path) return OpenAtRetrying(at, "/", O_RDONLY | O_DIRECTORY);
  *slash = '\0';
  int folder = OpenAtRetrying(at, path, O_RDONLY | O_DIRECTORY);
  *slash = '/';
  return folder;
}

// Judges the symbolic link at the end of `path` (relative to `at`) by the
// link itself, held open, and puts its target into `path`, relative to the
// folder `folder` that holds the link.
Status FollowLink(int at, char* path, std::size_t capacity, int& folder) {
  folder = OpenFolderOf(at, path);
  if (folder < 0) return LastError();
  const char* slash = std::strrchr(path, '/');
  const char* last = slash == nullptr ? path : slash + 1;
  struct stat link {};
  struct stat holder {};
  char target[4096];
  ssize_t length = -1;
#if defined(__linux__)
  int held = OpenAtRetrying(folder, last, O_PATH | O_NOFOLLOW);
  if (held >= 0 && ::fstatat(held, "", &link, AT_EMPTY_PATH) == 0 && S_ISLNK(link.st_mode)) {
    length = ::readlinkat(held, "", target, sizeof target - 1);
  }
  if (held >= 0) ::close(held);
#else
  if (::fstatat(folder, last, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
    length = ::readlinkat(folder, last, target, sizeof target - 1);
  }
#endif
  if (length < 0 || static_cast<std::size_t>(length) >= capacity || ::fstat(folder, &holder) != 0) {
    return errno == 0 ? FromErrno(EIO) : LastError();
  }
  if (!MayFollow(link, holder)) return Refuse("it is a symbolic link of another user's, which is not followed");
  std::memcpy(path, target, static_cast<std::size_t>(length));
  path[length] = '\0';
  return kOk;
}

// One open of `path` (relative to `at`) as it stands; with `create`, made
// where it leads nowhere. -1 with errno where it cannot be opened.
int OpenOrMake(int at, char* path, int access, bool create, bool& made, Status& status) {
  int fd = OpenAtRetrying(at, path, access | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0 || errno != ENOENT || !create) return fd;
  fd = OpenAtRetrying(at, path, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) {
    // Made by another run at the same moment: opened as it stands.
    return errno == EEXIST ? OpenAtRetrying(at, path, access | O_NOFOLLOW | O_NONBLOCK) : fd;
  }
  made = true;
  // The new name must survive a power cut as the text written there.
  int folder = OpenFolderOf(at, path);
  if (folder < 0 || (::fsync(folder) != 0 && errno != EINVAL)) status = LastError();
  if (folder >= 0) ::close(folder);
  return fd;
}

// What the open file `fd` is, as a file that the host or a setting names:
// a folder is the host's mistake, in the system's words; a FIFO or a
// device is refused by the program's own rule.
Status KindOfNamed(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return LastError();
  if (S_ISDIR(info.st_mode)) return FromErrno(EISDIR);
  if (!S_ISREG(info.st_mode)) return Refuse("it is a FIFO or a device");
  return kOk;
}

// Opens the file that `name` names, following a link in its last part
// only by that rule, and only a plain file. With `create`, a name (or the
// target of a link that may be followed) that leads nowhere is made. Each
// name is opened once, and a link is judged by the link itself, held open.
Status OpenNamed(const char* name, int access, bool create, File& file, bool& linked, bool& made) {
  linked = false;
  made = false;
  char path[4096];
  std::size_t size = std::strlen(name);
  if (size >= sizeof path) return FromErrno(ENAMETOOLONG);
  std::memcpy(path, name, size + 1);
  int at = AT_FDCWD;  // where a relative path starts: a followed link's folder
  Status status = kOk;
  int fd = -1;
  for (int hop = 0; hop <= kMostLinks && fd < 0 && status == kOk; ++hop) {
    fd = OpenOrMake(at, path, access, create, made, status);
    if (fd >= 0) break;
    if (errno != ELOOP) {
      status = errno == ENXIO ? Refuse("it is a FIFO or a device") : OpenError(path);
      break;
    }
    int folder = -1;
    status = FollowLink(at, path, sizeof path, folder);
    if (at != AT_FDCWD) ::close(at);
    at = folder;
    linked = true;
  }
  if (at != AT_FDCWD && at >= 0) ::close(at);
  if (fd < 0) return status != kOk ? status : FromErrno(ELOOP);
  Status kind = KindOfNamed(fd);
  if (kind == kOk) kind = status;
  if (kind != kOk) {
    ::close(fd);
    return kind;
  }
  file.value = fd;
  file.device = false;
  ForgetWriteBehind(fd);
  return kOk;
}

// Why the open file `info` cannot be the station's lock file, or nullptr.
const char* NotLock(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return "it is not a plain file (a folder, FIFO or device)";
  if (info.st_uid != ::geteuid()) return "it is another user's file";
  if (info.st_nlink > 1) return "it has a second name";
  return nullptr;
}

// Whether the open file `fd` may be the station's lock file.
Status JudgedLock(int fd, struct stat& info) {
  if (fstat(fd, &info) != 0) return LastError();
  const char* why = NotLock(info);
  return why != nullptr ? Refuse(why) : kOk;
}

// Opens the lock file as it stands, or makes it (mode 600) where it does
// not exist and `mayCreate`. -1 with errno where neither can be done; -2
// where another run made it at the same moment.
int OpenLockCandidate(const char* name, bool mayCreate) {
  int fd = OpenRetrying(name, O_RDWR | kOwnFlags);
  if (fd >= 0 || errno != ENOENT || !mayCreate) return fd;
  fd = OpenRetrying(name, O_RDWR | O_CREAT | O_EXCL | kOwnFlags, kOwnMode);
  if (fd < 0 && errno == EEXIST) return -2;
  if (fd >= 0) static_cast<void>(::fchmod(fd, kOwnMode));
  return fd;
}

// Runs of the filter append their records in turn. A lock that some other
// program holds for longer than a record takes is not waited for.
Status LockBriefly(int fd) {
  constexpr int kAttempts = 200;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return kOk;
    if (errno != EWOULDBLOCK && errno != EINTR) return LastError();
    struct timespec pause {
      0, 1000000
    };
    ::nanosleep(&pause, nullptr);
  }
  return kAccessDenied;
}

// The copy-back goes through this buffer where the kernel cannot copy
// between the two files itself.
unsigned char gCopyBuffer[1 << 20];

Status CopyByBlocks(File from, File to) {
  for (;;) {
    std::size_t got = 0;
    if (Status status = Read(from, gCopyBuffer, sizeof gCopyBuffer, got); status != kOk) return status;
    if (got == 0) return kOk;
    std::size_t stored = 0;
    if (Status status = Write(to, gCopyBuffer, got, stored); status != kOk) return status;
    if (stored != got) return kDiskFull;
  }
}

void OnBreak(int /*signal*/) { _exit(255); }

}  // namespace

Status OpenRead(const char* name, File& file) {
  if (*name == '\0') return Standard(STDIN_FILENO, file);
  return Opened(name, OpenRetrying(name, O_RDONLY), file);
}

Status CreateWrite(const char* name, File& file) {
  if (*name == '\0') return Standard(STDOUT_FILENO, file);
  return Opened(name, OpenRetrying(name, O_WRONLY | O_CREAT | O_TRUNC, 0666), file);
}

Status OpenOverwrite(const char* name, File& file) {
  if (*name == '\0') return Standard(STDOUT_FILENO, file);
  // A FIFO under the name refuses the open (ENXIO) instead of waiting.
  return Opened(name, OpenRetrying(name, O_WRONLY | O_CREAT | O_NONBLOCK, 0666), file);
}

Status OpenAppend(const char* name, File& file) {
  if (*name == '\0') return Standard(STDOUT_FILENO, file);
  // Read access as well: the trailing Ctrl-Z is searched for before writing.
  return Opened(name, OpenRetrying(name, O_RDWR | O_APPEND), file);
}

Status CreateNew(const char* name, File& file) {
  if (*name == '\0') return Standard(STDOUT_FILENO, file);
  return Opened(name, OpenRetrying(name, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0666), file);
}

Status OpenNamedRead(const char* name, File& file, bool& linked) {
  linked = false;
  if (*name == '\0') return Standard(STDIN_FILENO, file);
  bool made = false;
  return OpenNamed(name, O_RDONLY, false, file, linked, made);
}

Status OpenNamedAppend(const char* name, File& file, bool& made) {
  made = false;
  if (*name == '\0') return Standard(STDOUT_FILENO, file);
  bool linked = false;
  // Read access as well: the trailing Ctrl-Z is searched for before writing.
  return OpenNamed(name, O_RDWR | O_APPEND, true, file, linked, made);
}

Status CreateOwnFile(const char* name, File& file) { return MakeOwnFile(name, O_WRONLY, file); }

Status OpenOwnFile(const char* name, File& file, bool& made) {
  made = false;
  int fd = OpenRetrying(name, O_WRONLY | kOwnFlags);
  struct stat info {};
  if (fd >= 0 && fstat(fd, &info) == 0 && IsOwnPlainFile(info)) return OpenedOwn(name, fd, file);
  if (fd >= 0) ::close(fd);
  made = true;
  return MakeOwnFile(name, O_WRONLY, file);
}

Status OpenOwnRead(const char* name, File& file, bool messageCopy) {
  return OpenedOwn(name, OpenRetrying(name, O_RDONLY | kOwnFlags), file, messageCopy);
}

Status StampOf(const char* name, FileStamp& stamp) {
  struct stat info {};
  if (::stat(name, &info) != 0) return OpenError(name);
  stamp = StampFrom(info);
  return kOk;
}

Status Read(File file, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (file.value == kNoFile) return kFileNotOpen;
  for (;;) {
    ssize_t n = ::read(Fd(file), buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return kOk;
    }
    if (errno != EINTR) return LastError();
  }
}

namespace {

// Stores `size` bytes, each turn by `put(done)`, the system write of what
// is left after the `done` bytes already stored.
template <class Put>
Status StoreAll(File file, std::size_t size, std::size_t& stored, Put put) {
  stored = 0;
  if (file.value == kNoFile) return kFileNotOpen;
  while (stored < size) {
    ssize_t n = put(stored);
    if (n > 0) {
      stored += static_cast<std::size_t>(n);
      WroteBytes(Fd(file), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full disk after part of the block is a short store, not an error.
    if (n == 0 || (stored > 0 && (errno == ENOSPC || errno == EFBIG))) return kOk;
    return LastError();
  }
  return kOk;
}

}  // namespace

Status Write(File file, const void* buffer, std::size_t size, std::size_t& stored) {
  const char* bytes = static_cast<const char*>(buffer);
  return StoreAll(file, size, stored, [&](std::size_t done) { return ::write(Fd(file), bytes + done, size - done); });
}

Status WriteTwo(File file, const void* first, std::size_t firstSize, const void* second, std::size_t secondSize,
                std::size_t& stored) {
  char* one = const_cast<char*>(static_cast<const char*>(first));
  char* other = const_cast<char*>(static_cast<const char*>(second));
  return StoreAll(file, firstSize + secondSize, stored, [&](std::size_t done) {
    // What is left of the two pieces.
    iovec pieces[2] = {};
    int count = 0;
    if (done < firstSize) pieces[count++] = {one + done, firstSize - done};
    const std::size_t intoSecond = done > firstSize ? done - firstSize : 0;
    if (secondSize > intoSecond) pieces[count++] = {other + intoSecond, secondSize - intoSecond};
    return ::writev(Fd(file), pieces, count);
  });
}

Status Rewind(File file) {
  if (file.value == kNoFile) return kFileNotOpen;
  return ::lseek(Fd(file), 0, SEEK_SET) < 0 ? LastError() : kOk;
}

Status SeekTo(File file, std::uint64_t offset) {
  if (file.value == kNoFile) return kFileNotOpen;
  return ::lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) < 0 ? LastError() : kOk;
}

Status Size(File file, std::uint64_t& size) {
  struct stat info {};
  if (fstat(Fd(file), &info) != 0) return LastError();
  size = static_cast<std::uint64_t>(info.st_size);
  return kOk;
}

Status Stamp(File file, FileStamp& stamp) {
  struct stat info {};
  if (fstat(Fd(file), &info) != 0) return LastError();
  stamp = StampFrom(info);
  return kOk;
}

Status ReadAt(File file, std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = ::pread(Fd(file), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return kOk;
    }
    if (errno != EINTR) return LastError();
  }
}

Status Truncate(File file, std::uint64_t size) {
  return ::ftruncate(Fd(file), static_cast<off_t>(size)) != 0 ? LastError() : kOk;
}

Status Sync(File file) {
  if (file.value == kNoFile) return kFileNotOpen;
  if (file.device) return kOk;
  return ::fsync(Fd(file)) != 0 ? LastError() : kOk;
}

Status Close(File& file) {
  if (file.value == kNoFile) return kFileNotOpen;
  File closing = file;
  file = File{};
  if (IsStandardStream(closing)) return kOk;
  ForgetWriteBehind(Fd(closing));
  // Linux closes the descriptor even when close() reports EINTR.
  if (::close(Fd(closing)) != 0 && errno != EINTR) return LastError();
  return kOk;
}

Status CopyRest(File from, File to) {
#if defined(__linux__)
  // The kernel moves the bytes between the files without a trip through
  // this process; a file system that cannot do so falls back to blocks.
  for (;;) {
    ssize_t n = ::copy_file_range(Fd(from), nullptr, Fd(to), nullptr, kWriteBehindStep, 0);
    if (n > 0) {
      WroteBytes(Fd(to), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return kOk;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return LastError();
  }
#endif
  return CopyByBlocks(from, to);
}

Status Remove(const char* name) { return ::unlink(name) != 0 ? OpenError(name) : kOk; }

Status Rename(const char* from, const char* to) {
  // POSIX lets anyone who may write the folder replace a file there; the
  // station's own rule is that of its old system, where a file the user may
  // not write cannot be replaced either.
  if (::faccessat(AT_FDCWD, to, W_OK, AT_EACCESS) != 0 && errno != ENOENT) return LastError();
  return ::rename(from, to) != 0 ? LastError() : kOk;
}

Status Replace(const char* from, const char* to) {
  if (Status status = Rename(from, to); status != kOk) return status;
  // The new name must survive a power cut as well as the new content.
  return SyncFolderOf(to);
}

bool MayTakePlaceOf(File from, const char* to) {
#if defined(__linux__)
  struct stat target {};
  struct stat source {};
  // A link would go on naming the old text, a second name would keep it,
  // and another file system cannot take the name in one step.
  if (::lstat(to, &target) != 0 || !S_ISREG(target.st_mode) || target.st_nlink != 1) return false;
  // A message the user may not write is refused by the copy as before,
  // and the work file it leaves keeps its own permissions.
  if (::faccessat(AT_FDCWD, to, W_OK, AT_EACCESS) != 0) return false;
  if (::fstat(Fd(from), &source) != 0 || source.st_dev != target.st_dev) return false;
  // Access lists, labels and the like live in extended attributes, which
  // a new file would not have.
  ssize_t attributes = ::llistxattr(to, nullptr, 0);
  if (attributes > 0 || (attributes < 0 && errno != ENOTSUP)) return false;
  // Owner and group first (a change clears the set-id bits, which the
  // permission bits then give back). A user who may not give the file the
  // message's owner and group leaves the message where it is.
  if ((source.st_uid != target.st_uid || source.st_gid != target.st_gid) &&
      ::fchown(Fd(from), target.st_uid, target.st_gid) != 0) {
    return false;
  }
  return ::fchmod(Fd(from), target.st_mode & 07777) == 0;
#else
  // Other systems keep more with a file than can be looked at here.
  (void)from;
  (void)to;
  return false;
#endif
}

Status SyncFolderOf(const char* name) {
  char folder[4096] = ".";
  if (const char* slash = std::strrchr(name, '/'); slash != nullptr) {
    auto size = static_cast<std::size_t>(slash - name);
    if (size == 0) size = 1;  // a name in the root folder
    if (size >= sizeof folder) return kPathNotFound;
    std::memcpy(folder, name, size);
    folder[size] = '\0';
  }
  int dir = OpenRetrying(folder, O_RDONLY | O_DIRECTORY);
  if (dir < 0) return LastError();
  // Some file systems cannot sync a folder at all (EINVAL): their names are
  // as durable as they get.
  int synced = ::fsync(dir);
  Status status = synced != 0 && errno != EINVAL ? LastError() : kOk;
  ::close(dir);
  return status;
}

Status CopyAccess(const char* from, File to) {
  struct stat info {};
  if (::stat(from, &info) != 0) return errno == ENOENT ? kOk : LastError();
  // Owner and group first: changing them may clear the set-id bits, which
  // the permission bits then give back. Only a privileged user may give a
  // file away, and only a member of a group may give it that group; short
  // of that the copy keeps what it was created with.
  if (::fchown(Fd(to), info.st_uid, info.st_gid) != 0) {
    if (errno != EPERM) return LastError();
    if (::fchown(Fd(to), static_cast<uid_t>(-1), info.st_gid) != 0 && errno != EPERM) return LastError();
  }
  return ::fchmod(Fd(to), info.st_mode & 07777) != 0 ? LastError() : kOk;
}

FileFacts Inspect(const char* name) {
  FileFacts facts;
  struct stat info {};
  // The name itself first: a link that leads nowhere is still there.
  if (::lstat(name, &info) != 0) return facts;
  facts.kind = S_ISLNK(info.st_mode)                            ? NameKind::Link
               : S_ISREG(info.st_mode)                          ? NameKind::File
               : S_ISDIR(info.st_mode)                          ? NameKind::Folder
               : S_ISFIFO(info.st_mode)                         ? NameKind::Fifo
               : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? NameKind::Device
                                                                : NameKind::Other;
  if (::stat(name, &info) != 0) return facts;
  facts.exists = true;
  facts.folder = S_ISDIR(info.st_mode);
  facts.regular = S_ISREG(info.st_mode);
  facts.readable = ::access(name, R_OK) == 0;
  facts.writable = ::access(name, facts.folder ? W_OK | X_OK : W_OK) == 0;
  facts.executable = !facts.folder && ::access(name, X_OK) == 0;
  facts.size = static_cast<std::uint64_t>(info.st_size);
  struct statvfs volume {};
  facts.readOnlyVolume = ::statvfs(name, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
  return facts;
}

Status ChangeFolder(const char* name) { return ::chdir(name) != 0 ? OpenError(name) : kOk; }

Status LockExclusive(File file, int waitMilliseconds) {
  if (file.value == kNoFile) return kFileNotOpen;
  return LockWithin(Fd(file), waitMilliseconds);
}

Status TakeLockFile(const char* name, bool mayCreate, File& file, int waitMilliseconds) {
  // Runs that find a lock file to take out of the way do so one at a time,
  // each under the lock of the file it removes, and a run that finds its
  // file removed once it holds the lock starts again.
  for (int attempt = 0; attempt < kMostLinks; ++attempt) {
    int fd = OpenLockCandidate(name, mayCreate);
    if (fd == -2) continue;
    if (fd < 0) return errno == ENOENT ? OpenError(name) : RefusedOpen(name);
    struct stat info {};
    Status status = JudgedLock(fd, info);
    if (status == kOk) status = LockWithin(fd, waitMilliseconds);
    if (status != kOk) {
      ::close(fd);
      return status;
    }
    const bool gone = fstat(fd, &info) != 0 || info.st_nlink == 0;
    // Others may have written the note in it, and may hold it open to
    // write it still: it goes, and a new one takes its name.
    if (!gone && (info.st_mode & 022) != 0) ::unlink(name);
    if (gone || (info.st_mode & 022) != 0) {
      ::close(fd);
      mayCreate = true;
      continue;
    }
    if ((info.st_mode & 077) != 0) static_cast<void>(::fchmod(fd, kOwnMode));
    file.value = fd;
    file.device = false;
    ForgetWriteBehind(fd);
    return kOk;
  }
  return Refuse("it keeps being replaced while the lock is taken");
}

namespace {

// The folder as the user `user` finds it.
FolderSharing JudgeFolderBy(const char* name, uid_t user) {
  FolderSharing sharing;
  int fd = OpenRetrying(name, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return sharing;
  struct stat info {};
  bool stated = fstat(fd, &info) == 0;
  ::close(fd);
  if (!stated) return sharing;
  sharing.known = true;
  // Who else is in the folder's group cannot be known without the name
  // service (which the filter does not link): a group that may write it
  // counts as others, even one that holds the host's user alone.
  sharing.othersMayWrite = (info.st_mode & 022) != 0;
  sharing.sticky = (info.st_mode & S_ISVTX) != 0;
  sharing.ownedByOther = info.st_uid != user && info.st_uid != 0;
  return sharing;
}

}  // namespace

FolderSharing JudgeFolder(const char* name) { return JudgeFolderBy(name, ::geteuid()); }

FolderSharing JudgeFolderAs(const char* name, const UserRights& user) {
  return JudgeFolderBy(name, static_cast<uid_t>(user.user));
}

namespace {
volatile int gExecFailed = 0;  // written by the child between vfork and exec

// The variable that SetEnvironmentValue gave the programs this one starts,
// as "NAME=value", and the length of its "NAME=". The environment they get
// is built in static storage: setenv would take heap memory.
char gSetVariable[256];
std::size_t gSetNameSize = 0;
const char* gChildEnvironment[4096];

char* const* ChildEnvironment() {
  if (gSetNameSize == 0) return environ;
  std::size_t count = 0;
  for (char* const* entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, gSetVariable, gSetNameSize) == 0) continue;
    // An environment too large to hold goes as it is, without the mark:
    // the comparison of the program files still guards.
    if (count + 2 >= std::size(gChildEnvironment)) return environ;
    gChildEnvironment[count++] = *entry;
  }
  gChildEnvironment[count++] = gSetVariable;
  gChildEnvironment[count] = nullptr;
  return const_cast<char* const*>(gChildEnvironment);
}

// Why the program `path` could not be started, from the exec's or the
// fork's error. The exec says ENOENT also for a script whose interpreter,
// or a program whose loader, is missing: the file itself is there.
Status NotStartedBecause(const char* path, int error) {
  FromErrno(error);  // for the words of the line on standard error
  struct stat info {};
  switch (error) {
    case ENOENT:
      return ::stat(path, &info) != 0 ? kFileNotFound : kInvalidFormat;
    case ENOEXEC:
    case ELIBBAD:
      return kInvalidFormat;
    case ENOMEM:
    case EAGAIN:
      return kNotEnoughMemory;
    case EACCES:
      // A folder under the program's name is refused like a file without
      // the right to run it; the words say which.
      if (::stat(path, &info) == 0 && S_ISDIR(info.st_mode)) FromErrno(EISDIR);
      return kAccessDenied;
    default:
      return kAccessDenied;
  }
}
}  // namespace

ProgramEnd RunProgram(const char* name, std::string_view tail) {
  // The current directory only, never the search path.
  char path[256] = "./";
  std::strncat(path, name, sizeof path - 3);
  // argv: the program's own name, then the words of the command tail, split
  // at runs of blanks as a DOS program parses its tail (so empty arguments
  // vanish).
  static char words[2048];
  const char* argv[64] = {};
  int count = 0;
  argv[count++] = name;
  std::size_t used = 0;
  while (!tail.empty() && count < 63) {
    while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    if (tail.empty()) break;
    std::size_t size = std::min(tail.find(' '), tail.size());
    if (used + size + 1 > sizeof words) break;
    argv[count++] = words + used;
    tail.copy(words + used, size);
    used += size;
    words[used++] = '\0';
    tail.remove_prefix(size);
  }
  // The child shares this process's memory until its exec, and does
  // nothing else before it: no signal handler of this process can run in
  // it (the only one ends the child, as the break would), so none needs
  // resetting first, as the library's spawn does for every signal there is.
  // An exec that fails leaves its reason where the parent reads it.
  char* const* environment = ChildEnvironment();
  gExecFailed = 0;
  pid_t child = vfork();
  if (child == 0) {
    // An ignored signal stays ignored across exec: the compressor gets the
    // file-size limit's default back.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGXFSZ, &standard, nullptr);
    execve(path, const_cast<char* const*>(argv), environment);
    gExecFailed = errno == 0 ? ENOEXEC : errno;
    _exit(127);
  }
  ProgramEnd end;
  if (child < 0) {
    end.notStarted = NotStartedBecause(path, errno);
    return end;
  }
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (gExecFailed != 0) {
    // A program file the system cannot run: the child's own exec fails.
    end.notStarted = NotStartedBecause(path, gExecFailed);
  } else if (waited < 0) {
    end.notStarted = NotStartedBecause(path, errno);
  } else if (WIFSIGNALED(status)) {
    end.status = 128 + WTERMSIG(status);
  } else {
    end.status = WEXITSTATUS(status);
  }
  return end;
}

void EnvironmentValue(const char* name, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  // The program has one thread, and never changes its own environment.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  std::size_t size = value == nullptr ? 0 : std::min(std::strlen(value), capacity - 1);
  if (size > 0) std::memcpy(out, value, size);
  out[size] = '\0';
}

Status SetEnvironmentValue(const char* name, const char* value) {
  std::size_t size = std::strlen(name);
  if (size + 1 + std::strlen(value) + 1 > sizeof gSetVariable) return kNotEnoughMemory;
  std::string_view(name).copy(gSetVariable, size);
  gSetVariable[size] = '=';
  std::strcpy(gSetVariable + size + 1, value);
  gSetNameSize = size + 1;
  return kOk;
}

Status RunningProgramName(char* out, std::size_t capacity) {
#if defined(__linux__)
  std::string_view self = "/proc/self/exe";
  if (self.size() >= capacity) return kFileNotFound;
  out[self.copy(out, capacity - 1)] = '\0';
  return kOk;
#else
  (void)out;
  (void)capacity;
  return kFileNotFound;
#endif
}

void CurrentFolder(char* out, std::size_t capacity) {
  if (capacity == 0) return;
  if (::getcwd(out, capacity) == nullptr) out[0] = '\0';
}

Status AppendRecord(const char* name, const void* bytes, std::size_t size) {
  // The log is the operator's to share: others may write it, but a file
  // of theirs, or one with a second name (another file of the station's
  // under the log's name), is no log of this user's.
  int fd = OpenRetrying(name, O_WRONLY | O_APPEND | kOwnFlags);
  if (fd < 0) return RefusedOpen(name);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
    ::close(fd);
    return Refuse("it is not a plain file of this user's with one name");
  }
  File file;
  file.value = fd;
  ForgetWriteBehind(fd);
  Status status = size == 0 ? kOk : LockBriefly(Fd(file));
  std::uint64_t before = 0;
  if (status == kOk) status = Size(file, before);
  if (status == kOk) {
    std::size_t stored = 0;
    status = Write(file, bytes, size, stored);
    if (status == kOk && stored != size) status = kDiskFull;
    // A torn record would glue the next one onto it.
    if (status != kOk && ::ftruncate(Fd(file), static_cast<off_t>(before)) != 0) status = LastError();
  }
  Status closed = Close(file);
  return status != kOk ? status : closed;
}

std::string_view NativeLineEnd() { return "\n"; }

std::string_view NativeHelpWord() { return {}; }

ClockReading LocalTime() {
  std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  ClockReading reading;
  reading.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  reading.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  reading.day = static_cast<std::uint16_t>(local.tm_mday);
  reading.hour = static_cast<std::uint16_t>(local.tm_hour);
  reading.minute = static_cast<std::uint16_t>(local.tm_min);
  reading.second = static_cast<std::uint16_t>(local.tm_sec);
  return reading;
}

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void GuardStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, since those below it are open.
    int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void WriteStandardOutput(const char* text, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void WriteStandardError(const char* text, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

namespace {

// The words for a system error where the system's own would mislead or
// only restate the code: what is wrong, in the station's terms.
const char* OwnWords(int error) {
  switch (error) {
    case ENOENT:
      return "no such file or folder";
    case ENOTDIR:
      return "a part of the path is a file, not a folder";
    case ENAMETOOLONG:
      return "the name is too long";
    case ELOOP:
      return "too many symbolic links on the path";
    case EMFILE:
      return "too many files open in this program";
    case ENFILE:
      return "too many files open in the system";
    case EACCES:
    case EPERM:
      return "not allowed for this user";
    case EISDIR:
      return "it is a folder";
    case EROFS:
      return "the file system is read-only";
    case ETXTBSY:
      return "the file is a program that is running";
    case EBUSY:
      return "in use by the system";
    case EEXIST:
      return "the name is taken";
    case ENOSPC:
      return "no space left on the disk";
#if defined(EDQUOT)
    case EDQUOT:
      return "this user's disk quota is used up";
#endif
    case EFBIG:
      return "the file would grow too large";
    case EBADF:
      return "the file is not open";
    case EIO:
      return "the disk or device failed";
    default:
      return nullptr;
  }
}

}  // namespace

void SystemReason(Status code, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  if (gRefusal != nullptr && gRefusalCode == code) {
    std::size_t size = std::min(std::strlen(gRefusal), capacity - 1);
    std::memcpy(out, gRefusal, size);
    out[size] = '\0';
    return;
  }
  int error = gLastErrno;
  // One of the program's own files that the folder holds as a link or a
  // FIFO is refused, not opened; a program file that is there, whose exec
  // still said ENOENT, names a program to run it that is not.
  const char* special = nullptr;
  if (code == kAccessDenied && (error == ELOOP || error == ENXIO)) special = "a link or a FIFO, which is never opened";
  if (code == kInvalidFormat && error == ENOENT) special = "the interpreter or loader it names is missing";
  if (special != nullptr) {
    std::size_t size = std::string_view(special).copy(out, capacity - 1);
    out[size] = '\0';
    return;
  }
  if (error == 0 || FromErrno(error) != code) return;
  const char* words = OwnWords(error);
  // The program has one thread: the shared buffer of strerror is safe here.
  if (words == nullptr) words = std::strerror(error);  // NOLINT(concurrency-mt-unsafe)
  std::size_t size = std::min(std::strlen(words), capacity - 1);
  std::memcpy(out, words, size);
  out[size] = '\0';
}

bool Refused() { return gRefusal != nullptr && gRefusalCode == kAccessDenied; }

void Exit(int status) { _exit(status); }

}  // namespace platform
