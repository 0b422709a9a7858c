// SPDX-License-Identifier: MIT
// lock_note.h - the station lock of mode "E" and the note in it that lets a
// retry finish an interrupted run of the same message.
//
// The host runs the same command again after a run that failed, was killed
// or lost its power, and that run must finish what the stopped one began:
// the logos and the "/ACK" line once, the recipient in the known list once,
// the number recorded, the work file gone. A run that rebuilds message M
// passes through these states, and the traces on disk tell which one it
// stopped in:
//
//   1. Building the new text in TMP.ACK. The lock file does not name M.
//      The message is untouched; the retry builds the new text anew over
//      whatever TMP.ACK holds.
//   2. The new text is whole: TMP.ACK brought to stable storage, then the
//      folder, for its name, then M's path and the new text's size written
//      to the lock file and brought there too. Only now is the message
//      replaced.
//   3. The new text takes the message's place, a new recipient's copy of
//      the configuration. The lock file names M and the number is not
//      recorded. Either TMP.ACK still holds M's whole new text (its "/ACK"
//      line included, when it asks for one), and the message may be the
//      original or partly or wholly overwritten: the retry puts TMP.ACK in
//      its place again. Or TMP.ACK has gone, renamed to M, and M holds its
//      new text: a note is written only once TMP.ACK's name is on the
//      disk, and TMP.ACK goes otherwise only after the number is recorded.
//      Either way the retry adds the recipient to the configuration it
//      finds, and records. A rename into another folder than the station
//      folder changes two folders, and a power cut may keep the change of
//      one without the other's: TMP.ACK's name gone, and M's name still on
//      its old text. The rename is made only when the new text's size
//      differs from the message's, so the size in the note tells the two
//      apart; a message that has kept its old text is built anew, as in
//      state 1. The message's folder reaches the disk before the number is
//      recorded, so a recorded number always has the new text behind it.
//   4. The number recorded: the end of the run as far as the host can see.
//      The retry's number test fails, and it removes what the stopped run
//      left: TMP.ACK and the note in the lock file, if they still stand.
//      Any run whose number test fails does the same, unless the note
//      names another message (whose retry still needs TMP.ACK): a power
//      cut can take back the removal of TMP.ACK but keep the cleared note.
//   5. TMP.ACK removed and the note cleared: nothing is left.
//
// The note, not the message's text, tells state 1 from state 3: a message
// whose new text starts with its old one (no header logo) looks the same
// cut short by a copy-back as it does untouched, and a TMP.ACK still being
// built can be a cut copy of the whole new text. A run of another message
// finds a note that does not name it, clears it before it builds its own
// text, and goes on as always.
//
// The note is two lines in the lock file, M's path and the size of its new
// text. Only the run that holds the lock reads or writes it, and the host
// never looks at it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "text/line_text.h"
#include "text/station.h"

// Takes the station's lock for the whole step; the file it gives is to be
// handed to Unlock. A lock that cannot be taken is a fatal error.
platform::File LockStation();
void Unlock(platform::File& lock);

struct LockNote {
  bool namesMessage = false;  // the lock file names this run's message
  bool empty = true;
  std::optional<std::uint64_t> newSize;  // of the message's new text; none in a note of an older run
};

// A TMP.ACK that a note names may be the only whole copy of another
// message's new text; any other one is a leftover or half built.
bool KeepsWorkFile(const LockNote& note);
LockNote ReadLockNote(platform::File lock, const LineText& messagePath);
// Names the message and the size of its new text, on the disk before the
// message is replaced.
void WriteLockNote(platform::File lock, const LineText& messagePath, std::uint64_t newSize);
// A note that must not outlive a power cut (one naming another message,
// whose TMP.ACK is about to be rebuilt) is cleared for good; the note of a
// run that has recorded its number may come back harmlessly.
void ClearLockNote(platform::File lock, bool durably);
// Whether the message that a note names holds its new text now that
// TMP.ACK has gone: not when a power cut kept TMP.ACK's removal from the
// station folder but not its new name in the message's folder.
bool HoldsNewText(const char* path, const LockNote& note);
