// SPDX-License-Identifier: MIT
// platform-memory.cpp - the platform interface over a file system in fixed static tables.
#include "platform/platform-memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/fnv_hash.h"

namespace platform {
namespace {

// Contents and names are counted apart: a folder takes an entry but no node, so 32 names share at
// most 16 contents. A seventeenth content fails with kDiskFull even while gFree still has bytes.
constexpr std::size_t kNodeCount = 16;   // file contents alive at once
constexpr std::size_t kEntryCount = 32;  // names: files and folders
constexpr std::size_t kHandleCount = 16;
constexpr std::size_t kLogCapacity = 16;
constexpr std::size_t kTailCapacity = 2048;

// Handle values: 0 and 1 are standard input and output, as on POSIX; the
// others carry the slot and a serial number, so a handle that outlived its
// file (or a Reset) is never taken for a newer one.
constexpr std::intptr_t kStandardInput = 0;
constexpr std::intptr_t kStandardOutput = 1;
constexpr std::intptr_t kFirstHandle = 16;

// A content lives apart from its names. It stays in use while links or opens is above zero, so a
// file removed or replaced while open can still be read and written through its handle.
struct Node {
  bool used = false;
  int links = 0;  // names that lead to it
  int opens = 0;  // handles that hold it
  std::size_t size = 0;
  std::uint64_t modified = 0;  // the file system's count of changes at its last change
  unsigned char bytes[memory::kFileCapacity];
};

// The name holds the whole path as given, and there is no tree: "a/b" is one entry beside the
// entry "a". The node index means something only when folder is false.
struct Entry {
  bool used = false;
  bool folder = false;
  std::size_t node = 0;
  char name[memory::kNameCapacity + 1] = {};
};

enum class Access { Read, Write, ReadWrite };

// Each handle has its own position, while two handles on one file share the node and so see each
// other's changes at once. In append mode the position is moved to the end before each store.
struct Handle {
  bool used = false;
  std::uint32_t serial = 0;
  std::size_t node = 0;
  Access access = Access::Read;
  bool append = false;
  std::size_t position = 0;
};

// One line of the log: a name and the hash of the content it had when it was removed, or that it
// received in a Replace. A hash of 0 stands for no line.
struct Logged {
  char name[memory::kNameCapacity + 1] = {};
  std::uint64_t hash = 0;
};

Node gNodes[kNodeCount];
Entry gEntries[kEntryCount];
Handle gHandles[kHandleCount];
// Counts on through Reset, which leaves it alone on purpose of the handle check: a handle value
// from before a Reset carries a serial that the reused slot no longer has.
std::uint32_t gSerial = 0;
// Bytes that files may still grow by, shared by the nodes. Resize is where growth takes from it
// and shrinking gives back. It starts at zero, so before Reset or SetFreeSpace a file cannot take
// a byte.
std::size_t gFree = 0;
// The most that one Read hands over; 0 means no limit.
std::size_t gReadLimit = 0;

unsigned char gInput[memory::kFileCapacity];
std::size_t gInputSize = 0;
std::size_t gInputPosition = 0;
int gInputOpens = 0;  // how many times the run opened standard input
unsigned char gOutput[memory::kFileCapacity];
std::size_t gOutputSize = 0;
char gError[4096];
std::size_t gErrorSize = 0;

ClockReading gClock;
int gRuns = 0;
char gTail[kTailCapacity];
std::size_t gTailSize = 0;
// What RunProgram reports, set beforehand by SetProgramEnd. No program is started.
ProgramEnd gProgramEnd;
char gRunningProgram[memory::kNameCapacity + 1];

// The environment: the run's own, as a test sets it, and what the run
// handed on to the programs it starts; a few variables each.
struct Variable {
  char name[64];
  char value[256];
  bool used = false;
};
Variable gOwnVariables[8];
Variable gHandedOn[8];

// A variable already in the table wins over a free slot found earlier, so a name never stands
// twice. When the table is full or a text does not fit with its ending zero, nothing is changed
// and the answer is false.
bool Put(Variable (&table)[8], std::string_view name, std::string_view value) {
  Variable* free = nullptr;
  for (Variable& variable : table) {
    if (variable.used && name == variable.name) free = &variable;
    if (free == nullptr && !variable.used) free = &variable;
  }
  if (free == nullptr || name.size() >= sizeof free->name || value.size() >= sizeof free->value) return false;
  // copy returns the number of characters copied, which is just where the ending zero belongs.
  free->name[name.copy(free->name, sizeof free->name - 1)] = '\0';
  free->value[value.copy(free->value, sizeof free->value - 1)] = '\0';
  free->used = true;
  return true;
}

// An unset variable and one set to an empty value both give an empty view. The view points into
// the table and changes with the next Put to that name.
std::string_view Get(const Variable (&table)[8], std::string_view name) {
  for (const Variable& variable : table) {
    if (variable.used && name == variable.name) return variable.value;
  }
  return {};
}
Logged gLog[kLogCapacity];
std::size_t gLogCount = 0;

// Where the first writes into files since Reset ended.
constexpr std::size_t kStoreEndCapacity = 64;
std::uint64_t gStoreEnds[kStoreEndCapacity];
std::size_t gStoreCount = 0;

// Exit jumps here. The caller fills it with setjmp through ExitTarget and then arms it; the
// function that called setjmp must still be running when Exit is called.
std::jmp_buf gExitTarget;
bool gExitArmed = false;
int gExitStatus = 0;

// ---- Names ----------------------------------------------------------------

std::string_view LastPart(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// "dir/", "." and ".." name a folder that always exists.
bool NamesFolderItself(std::string_view name) {
  std::string_view last = LastPart(name);
  return last.empty() || last == "." || last == "..";
}

// Compares whole names letter by letter, without resolving anything: "./a" and "a" are two names.
// The pointer stays good while the entry is in use, since entries do not move.
Entry* Find(std::string_view name) {
  for (Entry& entry : gEntries) {
    if (entry.used && name == entry.name) return &entry;
  }
  return nullptr;
}

// The folder part of a name must exist as a folder; the station folder
// itself (no slash, or a leading one) always does.
Status CheckFolderOf(std::string_view name) {
  // Only the whole folder part is looked up, in one step: for "a/b/c" that is the entry "a/b".
  // PutFolder makes the folders above it as well.
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return kOk;
  std::string_view folder = name.substr(0, slash);
  if (NamesFolderItself(folder)) return kOk;
  Entry* entry = Find(folder);
  return entry != nullptr && entry->folder ? kOk : kPathNotFound;
}

// Fills the first unused slot. A file's entry still has node 0 when this returns, so the caller
// must set the node and count the link before anything else uses it.
Status NewEntry(std::string_view name, bool folder, Entry*& made) {
  if (name.size() > memory::kNameCapacity) return kPathNotFound;
  for (Entry& entry : gEntries) {
    if (entry.used) continue;
    // Clears the leftover of an earlier name. The copy below writes no ending zero and relies on
    // the cleared array, which is one longer than the longest name.
    entry = Entry{};
    entry.used = true;
    entry.folder = folder;
    name.copy(entry.name, name.size());
    made = &entry;
    return kOk;
  }
  return kDiskFull;  // no room left in the folder
}

// ---- Contents -------------------------------------------------------------

// Every change of a content counts, so that two contents written one after
// the other under one name never carry the same time of change.
std::uint64_t gChanges = 0;

// The new content is in use but has neither link nor handle. The caller must add one, or hand it
// to Release, which then frees it at once.
Status NewNode(std::size_t& index) {
  for (std::size_t i = 0; i < kNodeCount; ++i) {
    if (gNodes[i].used) continue;
    gNodes[i].used = true;
    gNodes[i].links = 0;
    gNodes[i].opens = 0;
    gNodes[i].size = 0;
    gNodes[i].modified = ++gChanges;
    index = i;
    return kOk;
  }
  return kDiskFull;
}

// Keeps gFree in step with the sizes, so a size must not be changed elsewhere while files are in
// use. It does not check for space: the caller asks Room first when the content grows.
void Resize(Node& node, std::size_t size) {
  node.modified = ++gChanges;
  if (size > node.size) {
    // The bytes past the end may be left from an earlier file in this node or from before a cut.
    // Zeroing them makes a gap read as zeros, as after a seek beyond the end.
    std::memset(node.bytes + node.size, 0, size - node.size);
    gFree -= size - node.size;
  } else {
    gFree += node.size - size;
  }
  node.size = size;
}

// A content no name and no handle leads to any more gives its space back.
void Release(std::size_t index) {
  Node& node = gNodes[index];
  if (node.links > 0 || node.opens > 0) return;
  // Must come before the node is marked unused, as this is what returns its bytes to gFree.
  Resize(node, 0);
  node.used = false;
}

// The name goes at once, the content only if no handle holds it. Otherwise the last Close releases
// it.
void Unlink(Entry& entry) {
  entry.used = false;
  if (entry.folder) return;
  --gNodes[entry.node].links;
  Release(entry.node);
}

// How many bytes a write at `at` may store: up to the file's capacity, and
// no further beyond the file's end than the free space reaches.
std::size_t Room(const Node& node, std::size_t at) {
  if (at >= memory::kFileCapacity) return 0;
  // The minimum keeps the sum from overflowing when SetFreeSpace was given a huge number; more
  // than one file's capacity is of no use here anyway.
  std::size_t reach = node.size + std::min(gFree, memory::kFileCapacity);
  if (reach <= at) return 0;
  // A gap before the write costs space too. With a size of 100, 50 bytes free and a write at 120,
  // reach is 150 and 30 bytes fit: the growth from 100 to 150 uses up the 50, of which 20 are
  // zeros.
  return std::min(memory::kFileCapacity - at, reach - at);
}

// ---- Handles --------------------------------------------------------------

Handle* Resolve(File file) {
  // Undoes the sum in NewHandle. The value 35 gives raw 19, so slot 3 and serial 1. A slot that
  // was closed or taken again fails the test of used or serial, and the caller answers
  // kFileNotOpen.
  if (file.value < kFirstHandle) return nullptr;
  auto raw = static_cast<std::uintptr_t>(file.value - kFirstHandle);
  std::size_t slot = raw % kHandleCount;
  auto serial = static_cast<std::uint32_t>(raw / kHandleCount);
  Handle& handle = gHandles[slot];
  return handle.used && handle.serial == serial ? &handle : nullptr;
}

Status NewHandle(std::size_t node, Access access, bool append, File& file) {
  for (std::size_t slot = 0; slot < kHandleCount; ++slot) {
    Handle& handle = gHandles[slot];
    if (handle.used) continue;
    // The serial is raised before use, so the first handle has serial 1 and in slot 0 the value
    // 32, well clear of the standard streams.
    handle = Handle{true, ++gSerial, node, access, append, 0};
    ++gNodes[node].opens;
    file.value = kFirstHandle + static_cast<std::intptr_t>(handle.serial * kHandleCount + slot);
    file.device = false;
    return kOk;
  }
  return kTooManyOpenFiles;
}

bool CanRead(const Handle& handle) { return handle.access != Access::Write; }
bool CanWrite(const Handle& handle) { return handle.access != Access::Read; }

// The functions below fill this by position in braces, so the order of the fields matters: access,
// create, exclusive, truncate, append. Fields left out stay false.
struct OpenMode {
  Access access = Access::Read;
  bool create = false;
  bool exclusive = false;
  bool truncate = false;
  bool append = false;
};

// The common path of the opening functions: check the name, find or make the entry, take a handle,
// and cut the content last.
Status Open(const char* name, OpenMode mode, File& file) {
  std::string_view path = name;
  // A folder can never be opened. An exclusive open says that the name is taken, which is what its
  // caller asked; the others are denied.
  if (NamesFolderItself(path)) return mode.exclusive ? kFileExists : kAccessDenied;
  if (Status status = CheckFolderOf(path); status != kOk) return status;
  Entry* entry = Find(path);
  if (entry != nullptr && entry->folder) return mode.exclusive ? kFileExists : kAccessDenied;
  if (entry != nullptr && mode.exclusive) return kFileExists;
  if (entry == nullptr) {
    if (!mode.create) return kFileNotFound;
    std::size_t node = 0;
    if (Status status = NewNode(node); status != kOk) return status;
    if (Status status = NewEntry(path, false, entry); status != kOk) {
      // No link was counted yet, so this gives the fresh node back.
      Release(node);
      return status;
    }
    entry->node = node;
    ++gNodes[node].links;
  }
  if (Status status = NewHandle(entry->node, mode.access, mode.append, file); status != kOk) return status;
  // Only after the handle is certain: when the handle table is full, the old content is still
  // whole.
  if (mode.truncate) Resize(gNodes[entry->node], 0);
  return kOk;
}

// Stores as much as fits and counts it in `stored`; a short store is still kOk. kDiskFull comes
// only when not a single byte of a non-empty write fits, so callers must compare the count as
// well.
Status StoreAt(Handle& handle, const unsigned char* bytes, std::size_t size, std::size_t& stored) {
  Node& node = gNodes[handle.node];
  if (handle.append) handle.position = node.size;
  stored = std::min(size, Room(node, handle.position));
  if (stored == 0 && size > 0) return kDiskFull;
  std::size_t end = handle.position + stored;
  // Grows before copying, since Resize zeroes the new bytes and would otherwise wipe what was just
  // stored.
  if (end > node.size) Resize(node, end);
  if (stored > 0) std::memcpy(node.bytes + handle.position, bytes, stored);
  node.modified = ++gChanges;
  handle.position = end;
  return kOk;
}

// Called once for a finished Write or WriteTwo, so a WriteTwo leaves one end, not two. Ends beyond
// the table's 64 are not kept.
void NoteStoreEnd(const Handle& handle) {
  if (gStoreCount < kStoreEndCapacity) gStoreEnds[gStoreCount++] = handle.position;
}

// Keeps the first 16 lines and ignores later ones. The copied name gets its ending zero from the
// cleared line, which is why Reset clears the whole log.
void Log(std::string_view name, const Node& node) {
  if (gLogCount == kLogCapacity) return;
  Logged& logged = gLog[gLogCount++];
  name.copy(logged.name, name.size());
  logged.hash = memory::ContentHash({reinterpret_cast<const char*>(node.bytes), node.size});
}

}  // namespace

// ---- The platform interface -----------------------------------------------

Status OpenRead(const char* name, File& file) {
  if (*name == '\0') {
    file = File{kStandardInput, true};
    ++gInputOpens;
    return kOk;
  }
  return Open(name, {Access::Read}, file);
}

Status CreateWrite(const char* name, File& file) {
  if (*name == '\0') {
    file = File{kStandardOutput, true};
    return kOk;
  }
  return Open(name, {Access::Write, true, false, true, false}, file);
}

Status OpenOverwrite(const char* name, File& file) {
  if (*name == '\0') {
    file = File{kStandardOutput, true};
    return kOk;
  }
  return Open(name, {Access::Write, true, false, false, false}, file);
}

Status OpenAppend(const char* name, File& file) {
  if (*name == '\0') {
    file = File{kStandardOutput, true};
    return kOk;
  }
  return Open(name, {Access::ReadWrite, false, false, false, true}, file);
}

Status CreateNew(const char* name, File& file) {
  if (*name == '\0') {
    file = File{kStandardOutput, true};
    return kOk;
  }
  return Open(name, {Access::ReadWrite, true, true, false, true}, file);
}

// Only folders and plain files stand in this file system, none of them
// another user's and none a link: a named file and the program's own
// files need no more than the rules of a plain open.
Status OpenNamedRead(const char* name, File& file, bool& linked) {
  linked = false;
  return OpenRead(name, file);
}

// Tries the existing file first and makes one only when none is there. `made` tells the caller
// whether the file is new, and is settled before the folder is checked once more.
Status OpenNamedAppend(const char* name, File& file, bool& made) {
  made = false;
  if (*name == '\0') return OpenAppend(name, file);
  Status status = OpenAppend(name, file);
  if (status != kFileNotFound) return status;
  status = CreateNew(name, file);
  made = status == kOk;
  if (status == kOk) status = CheckFolderOf(name);
  return status;
}

Status CreateOwnFile(const char* name, File& file) {
  return Open(name, {Access::Write, true, false, true, false}, file);
}

Status OpenOwnFile(const char* name, File& file, bool& made) {
  // Has to be asked before the open, which makes the entry.
  made = Find(name) == nullptr;
  return Open(name, {Access::Write, true, false, false, false}, file);
}

Status OpenOwnRead(const char* name, File& file, bool /*messageCopy*/) { return Open(name, {Access::Read}, file); }

// Borrows a handle to read the stamp, so it can fail with kTooManyOpenFiles. The open is for
// reading and changes neither content nor time.
Status StampOf(const char* name, FileStamp& stamp) {
  File file;
  if (Status status = Open(name, {Access::Read}, file); status != kOk) return status;
  Status status = Stamp(file, stamp);
  Close(file);
  return status;
}

Status Read(File file, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  // A limited read is short without being at the end: with a limit of 3, a request for 10 bytes
  // gets 3 and kOk. Only a count of 0 for a non-empty request means the end, so callers have to
  // loop.
  if (gReadLimit != 0) size = std::min(size, gReadLimit);
  if (file.value == kStandardInput) {
    got = std::min(size, gInputSize - gInputPosition);
    std::memcpy(buffer, gInput + gInputPosition, got);
    gInputPosition += got;
    return kOk;
  }
  Handle* handle = Resolve(file);
  if (handle == nullptr || !CanRead(*handle)) return kFileNotOpen;
  const Node& node = gNodes[handle->node];
  // The position may lie beyond the end after a seek or a cut by another handle. Then `got` stays
  // 0, and the subtraction, which would wrap around, is not reached.
  if (handle->position < node.size) got = std::min(size, node.size - handle->position);
  std::memcpy(buffer, node.bytes + handle->position, got);
  handle->position += got;
  return kOk;
}

Status Write(File file, const void* buffer, std::size_t size, std::size_t& stored) {
  stored = 0;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  if (file.value == kStandardOutput) {
    WriteStandardOutput(static_cast<const char*>(buffer), size);
    // Standard output always reports the full count, even when the buffer behind it is full and
    // WriteStandardOutput drops the rest.
    stored = size;
    return kOk;
  }
  Handle* handle = Resolve(file);
  if (handle == nullptr || !CanWrite(*handle)) return kFileNotOpen;
  Status status = StoreAt(*handle, bytes, size, stored);
  if (status == kOk) NoteStoreEnd(*handle);
  return status;
}

// Stores both parts one after the other and notes their common end. If the first does not fit
// whole, the second is not tried; if the second fails, `stored` still counts the first, so the
// caller knows how much to cut off.
Status WriteTwo(File file, const void* first, std::size_t firstSize, const void* second, std::size_t secondSize,
                std::size_t& stored) {
  stored = 0;
  if (file.value == kStandardOutput) {
    WriteStandardOutput(static_cast<const char*>(first), firstSize);
    WriteStandardOutput(static_cast<const char*>(second), secondSize);
    stored = firstSize + secondSize;
    return kOk;
  }
  Handle* handle = Resolve(file);
  if (handle == nullptr || !CanWrite(*handle)) return kFileNotOpen;
  Status status = StoreAt(*handle, static_cast<const unsigned char*>(first), firstSize, stored);
  if (status != kOk || stored < firstSize) return status;
  std::size_t more = 0;
  status = StoreAt(*handle, static_cast<const unsigned char*>(second), secondSize, more);
  stored += more;
  if (status == kOk) NoteStoreEnd(*handle);
  return status;
}

Status Rewind(File file) {
  if (file.value == kStandardInput || file.value == kStandardOutput) return kGeneralFailure;  // not seekable
  Handle* handle = Resolve(file);
  if (handle == nullptr) return kFileNotOpen;
  handle->position = 0;
  return kOk;
}

Status SeekTo(File file, std::uint64_t offset) {
  if (file.value == kStandardInput || file.value == kStandardOutput) return kGeneralFailure;  // not seekable
  Handle* handle = Resolve(file);
  if (handle == nullptr) return kFileNotOpen;
  // Not checked against the size. A read there gets nothing, and a write fills the gap with zeros
  // if there is room.
  handle->position = static_cast<std::size_t>(offset);
  return kOk;
}

Status Size(File file, std::uint64_t& size) {
  size = 0;
  if (file.value == kStandardInput || file.value == kStandardOutput) return kOk;
  Handle* handle = Resolve(file);
  if (handle == nullptr) return kFileNotOpen;
  size = gNodes[handle->node].size;
  return kOk;
}

Status Stamp(File file, FileStamp& stamp) {
  stamp = FileStamp{};
  if (file.value == kStandardInput || file.value == kStandardOutput) return kOk;
  Handle* handle = Resolve(file);
  if (handle == nullptr) return kFileNotOpen;
  stamp.size = gNodes[handle->node].size;
  stamp.modified = gNodes[handle->node].modified;
  // Counted from one, so that a file's index is never 0.
  stamp.index = handle->node + 1;
  return kOk;
}

// Leaves the handle's position alone and pays no heed to the read limit, unlike Read.
Status ReadAt(File file, std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (file.value == kStandardInput || file.value == kStandardOutput) return kGeneralFailure;
  Handle* handle = Resolve(file);
  if (handle == nullptr || !CanRead(*handle)) return kFileNotOpen;
  const Node& node = gNodes[handle->node];
  if (offset >= node.size) return kOk;
  got = static_cast<std::size_t>(std::min<std::uint64_t>(size, node.size - offset));
  std::memcpy(buffer, node.bytes + offset, got);
  return kOk;
}

// Cuts or extends, with zeros for the new bytes. Positions of open handles stay where they are,
// even if that is now past the end.
Status Truncate(File file, std::uint64_t size) {
  if (file.value == kStandardInput || file.value == kStandardOutput) return kGeneralFailure;
  Handle* handle = Resolve(file);
  if (handle == nullptr) return kFileNotOpen;
  if (!CanWrite(*handle)) return kGeneralFailure;
  Node& node = gNodes[handle->node];
  // Room is asked at the present end, so it covers both the file's capacity and the free space.
  // Testing for growth first keeps the subtraction from wrapping around.
  if (size > node.size && size - node.size > Room(node, node.size)) return kDiskFull;
  Resize(node, static_cast<std::size_t>(size));
  return kOk;
}

Status Sync(File file) {
  if (file.value == kStandardInput || file.value == kStandardOutput) return kOk;
  return Resolve(file) != nullptr ? kOk : kFileNotOpen;
}

Status Close(File& file) {
  // The caller's handle is cleared whatever comes of the close; the copy is what gets resolved.
  File closing = file;
  file = File{};
  if (closing.value == kStandardInput || closing.value == kStandardOutput) return kOk;
  Handle* handle = Resolve(closing);
  if (handle == nullptr) return kFileNotOpen;
  handle->used = false;
  --gNodes[handle->node].opens;
  // The count of handles must be lowered first, or Release would take the content for one still
  // held. A file already removed gives back its space here.
  Release(handle->node);
  return kOk;
}

// Copies from where `from` stands to its end, not from the start. Short reads are fine, since only
// an empty one ends the loop, but a short write is reported as kDiskFull.
Status CopyRest(File from, File to) {
  unsigned char block[4096];
  for (;;) {
    std::size_t got = 0;
    if (Status status = Read(from, block, sizeof block, got); status != kOk) return status;
    if (got == 0) return kOk;
    std::size_t stored = 0;
    if (Status status = Write(to, block, got, stored); status != kOk) return status;
    if (stored != got) return kDiskFull;
  }
}

Status Remove(const char* name) {
  if (NamesFolderItself(name)) return kAccessDenied;
  if (Status status = CheckFolderOf(name); status != kOk) return status;
  Entry* entry = Find(name);
  if (entry == nullptr) return kFileNotFound;
  if (entry->folder) return kAccessDenied;
  // Logged before the unlinking, which may empty the content and leave nothing to hash.
  Log(entry->name, gNodes[entry->node]);
  Unlink(*entry);
  return kOk;
}

// Gives the source's entry the new name; the content is not copied, so open handles on it go on
// working. The checks all come before the first change, so a refused call leaves both names as
// they were.
Status Replace(const char* from, const char* to) {
  if (NamesFolderItself(from) || NamesFolderItself(to)) return kAccessDenied;
  if (Status status = CheckFolderOf(from); status != kOk) return status;
  if (Status status = CheckFolderOf(to); status != kOk) return status;
  Entry* source = Find(from);
  if (source == nullptr) return kFileNotFound;
  Entry* target = Find(to);
  // Without this, a file replaced by itself would be unlinked as its own target.
  if (target == source) return kOk;
  if (target != nullptr && target->folder != source->folder) return kAccessDenied;
  std::string_view name = to;
  if (name.size() > memory::kNameCapacity) return kPathNotFound;
  // The new content takes the name in one step: the old content goes
  // when its last handle does.
  if (target != nullptr) Unlink(*target);
  // Clears the old name first: a shorter new one would otherwise keep the old tail, "ab" over
  // "xyz" giving "abz".
  std::memset(source->name, 0, sizeof source->name);
  name.copy(source->name, name.size());
  if (!source->folder) Log(source->name, gNodes[source->node]);
  return kOk;
}

// The tables are stable storage already, and carry no access rights.
Status Rename(const char* from, const char* to) { return Replace(from, to); }

bool MayTakePlaceOf(File from, const char* to) {
  const Entry* target = Find(to);
  return Resolve(from) != nullptr && target != nullptr && !target->folder;
}

Status SyncFolderOf(const char* name) { return CheckFolderOf(name); }

Status CopyAccess(const char* /*from*/, File to) { return Resolve(to) != nullptr ? kOk : kFileNotOpen; }

FileFacts Inspect(const char* name) {
  FileFacts facts;
  std::string_view wanted = name;
  // The station folder has no entry, so its facts are given by hand.
  if (wanted.empty() || wanted == ".") {
    facts.exists = facts.folder = facts.readable = facts.writable = true;
    facts.kind = NameKind::Folder;
    return facts;
  }
  const Entry* entry = Find(wanted);
  if (entry == nullptr) return facts;
  facts.exists = facts.readable = facts.writable = true;
  facts.folder = entry->folder;
  facts.regular = facts.executable = !entry->folder;
  facts.kind = entry->folder ? NameKind::Folder : NameKind::File;
  if (!entry->folder) facts.size = gNodes[entry->node].size;
  return facts;
}

// One run at a time: every lock is free.
Status LockExclusive(File file, int /*waitMilliseconds*/) { return Resolve(file) != nullptr ? kOk : kFileNotOpen; }

Status TakeLockFile(const char* name, bool mayCreate, File& file, int /*waitMilliseconds*/) {
  return Open(name, {Access::ReadWrite, mayCreate}, file);
}

FolderSharing JudgeFolder(const char* /*name*/) { return {}; }

// Only records the call: it counts the run, keeps the first 2048 bytes of the tail and returns the
// prepared end. When that end says the program did not start, neither count nor tail changes.
ProgramEnd RunProgram(const char* /*name*/, std::string_view tail) {
  if (gProgramEnd.notStarted != kOk) return gProgramEnd;
  ++gRuns;
  gTailSize = std::min(tail.size(), kTailCapacity);
  tail.copy(gTail, gTailSize);
  return gProgramEnd;
}

// Reads the run's own variables, not those set by SetEnvironmentValue. A value too long for the
// buffer is cut, with room kept for the ending zero.
void EnvironmentValue(const char* name, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  out[Get(gOwnVariables, name).copy(out, capacity - 1)] = '\0';
}

// Goes into the table for started programs, so the run does not see it through EnvironmentValue; a
// test reads it with HandedOn.
Status SetEnvironmentValue(const char* name, const char* value) {
  return Put(gHandedOn, name, value) ? kOk : kNotEnoughMemory;
}

Status RunningProgramName(char* out, std::size_t capacity) {
  std::string_view name = gRunningProgram;
  // A name too long for the buffer is refused rather than cut, since half a program name would be
  // of no use.
  if (name.empty() || name.size() >= capacity) return kFileNotFound;
  out[name.copy(out, capacity - 1)] = '\0';
  return kOk;
}

void CurrentFolder(char* out, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t size = std::string_view("/station").copy(out, capacity - 1);
  out[size] = '\0';
}

// Appends the record whole or not at all, to a file that must already exist. An empty record only
// proves that the file can be opened.
Status AppendRecord(const char* name, const void* bytes, std::size_t size) {
  if (*name == '\0') return kFileNotFound;
  File file;
  Status status = OpenAppend(name, file);
  if (status != kOk || size == 0) {
    if (status == kOk) Close(file);
    return status;
  }
  std::uint64_t before = 0;
  Size(file, before);
  std::size_t stored = 0;
  status = Write(file, bytes, size, stored);
  if (status == kOk && stored != size) status = kDiskFull;
  // Takes back a partly stored record. With 100 bytes before, and 8 of a 20-byte record stored,
  // the file is cut from 108 to 100 again.
  if (status != kOk) Truncate(file, before);
  Status closed = Close(file);
  // The first failure counts; the result of the close matters only after a full write.
  return status != kOk ? status : closed;
}

std::string_view NativeLineEnd() { return "\n"; }

std::string_view NativeHelpWord() { return {}; }

ClockReading LocalTime() { return gClock; }

void InstallBreakHandler() {}

void GuardStandardStreams() {}

// Keeps what fits in the buffer and drops the rest without a word, so a long output is seen only
// up to its capacity.
void WriteStandardOutput(const char* text, std::size_t size) {
  std::size_t kept = std::min(size, sizeof gOutput - gOutputSize);
  if (kept > 0) std::memcpy(gOutput + gOutputSize, text, kept);
  gOutputSize += kept;
}

void WriteStandardError(const char* text, std::size_t size) {
  std::size_t kept = std::min(size, sizeof gError - gErrorSize);
  if (kept > 0) std::memcpy(gError + gErrorSize, text, kept);
  gErrorSize += kept;
}

// The in-memory system has no words of its own.
void SystemReason(Status /*code*/, char* out, std::size_t capacity) {
  if (capacity > 0) out[0] = '\0';
}

bool Refused() { return false; }

void Exit(int status) {
  // Outside RunUntilExit there is nowhere to go back to.
  if (!gExitArmed) std::abort();
  // Must be stored before the jump, as ExitStatus is read after control is back.
  gExitStatus = status;
  // The fuzz target must get control back after a fatal stop; no exception
  // may do it, since the program is built without them.
  std::longjmp(gExitTarget, 1);  // NOLINT(cert-err52-cpp)
}

// ---- Control --------------------------------------------------------------

namespace memory {

// Must run before the first use and between runs. It marks slots unused instead of clearing them,
// since NewNode, NewEntry and NewHandle set up a slot afresh. The exit target and its arming are
// not touched.
void Reset() {
  for (Node& node : gNodes) {
    node.used = false;
    node.size = 0;
  }
  for (Entry& entry : gEntries) entry.used = false;
  for (Handle& handle : gHandles) handle.used = false;
  // Enough for every node to be full, so space runs short only after SetFreeSpace.
  gFree = kNodeCount * kFileCapacity;
  gReadLimit = 0;
  gInputSize = 0;
  gInputPosition = 0;
  gInputOpens = 0;
  gOutputSize = 0;
  gErrorSize = 0;
  gClock = ClockReading{1995, 12, 24, 18, 30, 5};
  gRuns = 0;
  gChanges = 0;
  gTailSize = 0;
  gProgramEnd = ProgramEnd{};
  gRunningProgram[0] = '\0';
  for (Variable& variable : gOwnVariables) variable.used = false;
  for (Variable& variable : gHandedOn) variable.used = false;
  gLogCount = 0;
  for (Logged& logged : gLog) logged = Logged{};
  gStoreCount = 0;
}

bool StoreEnd(std::size_t index, std::uint64_t& end) {
  if (index >= gStoreCount) return false;
  end = gStoreEnds[index];
  return true;
}

// Makes missing folders above the name first, from the outermost inwards. An existing folder is a
// success, an existing file of that name a failure. Folders made before a failure stay.
bool PutFolder(std::string_view name) {
  if (name.empty() || name.size() > kNameCapacity || NamesFolderItself(name)) return false;
  if (Entry* entry = Find(name)) return entry->folder;
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos && slash > 0) {
    if (!PutFolder(name.substr(0, slash))) return false;
  }
  Entry* made = nullptr;
  return NewEntry(name, true, made) == kOk;
}

// Goes through the same open and write as the run, so it needs a free handle and free space and
// replaces an existing content. The path is copied because CreateWrite wants an ending zero, which
// a view need not have.
bool PutFile(std::string_view name, std::string_view bytes) {
  if (name.empty() || name.size() > kNameCapacity || bytes.size() > kFileCapacity) return false;
  if (name.find('\0') != std::string_view::npos || NamesFolderItself(name)) return false;
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos && slash > 0) {
    if (!PutFolder(name.substr(0, slash))) return false;
  }
  char path[kNameCapacity + 1] = {};
  name.copy(path, name.size());
  File file;
  if (CreateWrite(path, file) != kOk) return false;
  std::size_t stored = 0;
  const std::size_t stores = gStoreCount;
  Status status = Write(file, bytes.data(), bytes.size(), stored);
  gStoreCount = stores;  // a file put in place is not one of the run's writes
  Close(file);
  return status == kOk && stored == bytes.size();
}

// The view shows the node's own bytes, not a copy, so it holds only until the file is changed,
// removed or Reset. Missing and empty files look alike; FileExists tells them apart.
std::string_view FileContent(std::string_view name) {
  Entry* entry = Find(name);
  if (entry == nullptr || entry->folder) return {};
  const Node& node = gNodes[entry->node];
  return {reinterpret_cast<const char*>(node.bytes), node.size};
}

bool FileExists(std::string_view name) {
  Entry* entry = Find(name);
  return entry != nullptr && !entry->folder;
}

// Counts the used entries in table order, folders included, so indexes shift when a name is
// removed. An empty view marks the end.
std::string_view NameAt(std::size_t index) {
  for (const Entry& entry : gEntries) {
    if (!entry.used) continue;
    if (index == 0) return entry.name;
    --index;
  }
  return {};
}

void SetStandardInput(std::string_view bytes) {
  gInputSize = std::min(bytes.size(), sizeof gInput);
  bytes.copy(reinterpret_cast<char*>(gInput), gInputSize);
  gInputPosition = 0;
  gInputOpens = 0;
}

int StandardInputOpens() { return gInputOpens; }

std::string_view StandardOutput() { return {reinterpret_cast<const char*>(gOutput), gOutputSize}; }
std::string_view StandardError() { return {gError, gErrorSize}; }

// Sets what is left, not a total: after SetFreeSpace(10), removing an unopened file of 100 bytes
// leaves 110.
void SetFreeSpace(std::size_t bytes) { gFree = bytes; }
void SetReadLimit(std::size_t bytes) { gReadLimit = bytes; }

int ProgramRuns() { return gRuns; }
void SetProgramEnd(const ProgramEnd& end) { gProgramEnd = end; }
void SetEnvironment(std::string_view name, std::string_view value) { Put(gOwnVariables, name, value); }
std::string_view HandedOn(std::string_view name) { return Get(gHandedOn, name); }
void SetRunningProgram(std::string_view name) { gRunningProgram[name.copy(gRunningProgram, kNameCapacity)] = '\0'; }
std::string_view LastProgramTail() { return {gTail, gTailSize}; }

// Finds the index-th line with this name, from 0 in the order logged. The result 0 means there is
// no such line, so a caller can count upwards until it comes.
std::uint64_t LoggedContent(std::string_view name, std::size_t index) {
  for (std::size_t i = 0; i < gLogCount; ++i) {
    if (name != gLog[i].name) continue;
    if (index == 0) return gLog[i].hash;
    --index;
  }
  return 0;
}

std::uint64_t ContentHash(std::string_view bytes) {
  return FnvHash<std::uint64_t>(bytes) | 1;  // never 0, which ends the log
}

std::jmp_buf& ExitTarget() { return gExitTarget; }
void ArmExit(bool armed) { gExitArmed = armed; }
int ExitStatus() { return gExitStatus; }

}  // namespace memory
}  // namespace platform
