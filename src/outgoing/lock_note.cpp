// SPDX-License-Identifier: MIT
// lock_note.cpp - the station lock of mode "E" and the note in it: its
// lines, reading, writing and clearing.
#include "outgoing/lock_note.h"

#include <charconv>

#include "config/config_file.h"
#include "text/fatal.h"

namespace {

// The message's path and the size of its new text, a line each.
constexpr std::size_t kNoteCapacity = kLineTextCapacity + 2 + 20 + 2;

std::size_t NoteOf(const LineText& messagePath, std::uint64_t newSize, char (&note)[kNoteCapacity]) {
  std::string_view path = View(messagePath);
  std::size_t size = path.copy(note, path.size());
  note[size++] = '\r';
  note[size++] = '\n';
  size = static_cast<std::size_t>(std::to_chars(note + size, note + kNoteCapacity - 2, newSize).ptr - note);
  note[size++] = '\r';
  note[size++] = '\n';
  return size;
}

}  // namespace

// Runs that the host starts together in one station folder take turns for
// the whole step, so no rewrite of the configuration is lost. A lock that
// cannot be taken stops the run before it changes anything: a run without
// it could mix its rewrite with another's, and one that waits for it has a
// bound. The lock file is made only in a folder that holds a
// configuration: a run started in another folder stops at the
// configuration's error and leaves nothing behind there.
platform::File LockStation() {
  platform::File lock;
  platform::Status status = platform::TakeLockFile(kLockName, false, lock);
  if (status == platform::kFileNotFound) {
    OpenConfig();
    CloseConfig();
    status = platform::TakeLockFile(kLockName, true, lock);
    // A folder where this user cannot make the lock file is one where the
    // step cannot write anything either: it goes on unlocked, leaves a
    // message that is not new as it is, and stops at the first file it
    // must write, with that file's error. Nothing another user put there
    // is ever passed over this way.
    if ((status == platform::kAccessDenied && !platform::Refused()) || status == platform::kWriteProtected) return {};
  }
  Check(status, Doing{.action = status == platform::kLockViolation ? "locking" : "opening", .file = kLockName},
        Site::current());
  return lock;
}

void Unlock(platform::File& lock) {
  if (lock.value != platform::kNoFile) platform::Close(lock);
}

bool KeepsWorkFile(const LockNote& note) { return !note.empty && !note.namesMessage; }

LockNote ReadLockNote(platform::File lock, const LineText& messagePath) {
  LockNote found;
  if (lock.value == platform::kNoFile) return found;
  char note[kNoteCapacity] = {};
  const std::size_t got = XReadAt(lock, 0, note, sizeof note, {.file = kLockName});
  found.empty = got == 0;
  std::string_view rest(note, got);
  std::string_view path = View(messagePath);
  if (!rest.starts_with(path) || rest.substr(path.size(), 2) != "\r\n") return found;
  rest.remove_prefix(path.size() + 2);
  std::uint64_t newSize = 0;
  std::from_chars_result end = std::from_chars(rest.data(), rest.data() + rest.size(), newSize);
  std::string_view after(end.ptr, static_cast<std::size_t>(rest.data() + rest.size() - end.ptr));
  if (end.ec == std::errc{} && after == "\r\n") {
    found.namesMessage = true;
    found.newSize = newSize;
  } else {
    found.namesMessage = rest.empty();
  }
  return found;
}

void WriteLockNote(platform::File lock, const LineText& messagePath, std::uint64_t newSize) {
  if (lock.value == platform::kNoFile) return;
  char note[kNoteCapacity];
  std::size_t size = NoteOf(messagePath, newSize, note);
  const Named lockFile{.file = kLockName};
  XSeekTo(lock, 0, lockFile);
  XWrite(lock, note, size, lockFile);
  XTruncate(lock, size, lockFile);
  XSync(lock, lockFile);
}

void ClearLockNote(platform::File lock, bool durably) {
  if (lock.value == platform::kNoFile) return;
  const Named lockFile{.file = kLockName};
  XTruncate(lock, 0, lockFile);
  if (durably) XSync(lock, lockFile);
}

bool HoldsNewText(const char* path, const LockNote& note) {
  platform::FileStamp message;
  return !note.newSize || (platform::StampOf(path, message) == platform::kOk && message.size == *note.newSize);
}
