// SPDX-License-Identifier: MIT
// ack_note.h - the note of the last acknowledgement, "LASTACK.TMP".
//
// The host runs the same command again when a run has not ended well, and a
// run can be killed, or lose its power, after its acknowledgement has
// reached the acknowledgement file. So that the sender gets one
// acknowledgement and not two, a run notes in LASTACK.TMP which decoded
// message it acknowledges, where in the file its acknowledgement begins and
// the time it gives, and brings the note to stable storage before it
// appends:
//
//   <size> <time of last change> <sender and subject hash> <decoded message>
//   <acknowledgement file>
//   <size of the acknowledgement file before the append> <year> <month> <day> <hour> <minute> <second>
//
// each line ended with CR LF, the names as the command line and the
// configuration give them. The note is read and written only while the run
// holds the lock of the acknowledgement file, so runs that take turns there
// never see each other's note half made. A run whose decoded message is the
// one the note names (same name, size, time of change, sender and subject)
// and that appends to the same file writes, in thought, the acknowledgement
// of the noted time, and compares it with what stands in the file from the
// noted size on:
//
//   nothing          the acknowledgement never reached the file: appended.
//   less than that   the host has taken the file since, and the
//                    acknowledgement with it: nothing is appended.
//   the whole of it  it is already there: nothing is appended.
//   a start of it    (bytes a power cut left as zeros count as part of it,
//                    and nothing stands behind it): this run's own
//                    acknowledgement, torn; the file is cut back to the
//                    noted size and the acknowledgement appended anew.
//   anything else    not ours: it stays, and the acknowledgement is
//                    appended behind it.
//
// A decoded message of another identity (the host decodes each message
// into a name it chooses, and may choose one again) is acknowledged as
// always, and its note replaces the old one. Nothing of this happens when
// the acknowledgement file is standard output or another device, or when
// the station uses the name LASTACK.TMP for one of the files the run reads
// or writes: that file is never written over, and no note is kept.

#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "text/station.h"
#include "text/text_file.h"

// Three lines: two numbers of up to 20 digits, a hash of 16 and a name; a
// name; seven numbers.
inline constexpr std::size_t kAckNoteCapacity =
    20 + 1 + 20 + 1 + 16 + 1 + kLineTextCapacity + 2 + kLineTextCapacity + 2 + 20 + 6 * std::size_t{6} + 2;

struct AckNote {
  char text[kAckNoteCapacity];
  std::size_t size = 0;
};

// The first two lines: what the note says of the decoded message (its
// name, size, time of change, sender and subject) and of the file the
// acknowledgement goes to. A note that starts with them names this message.
AckNote NoteHead(const LineText& decodedPath, const platform::FileStamp& stamp, const LineText& senderAddress,
                 const LineText& subject, const LineText& ackFile);

struct FoundNote {
  bool exists = false;
  bool clashes = false;    // the name leads to a file of the station's own
  bool namesThis = false;  // the note names this message in this file; then:
  std::uint64_t appendedFrom = 0;
  platform::ClockReading time;
};

// `others` are the files the run has open, `named` every name that a
// setting or an argument gives: a note that is one of those files, or would
// be made under one of those names (the station names its acknowledgement
// file, its decoded message or a logo "LASTACK.TMP"), is never written
// over; the run then keeps no note.
FoundNote ReadAckNote(const AckNote& head, std::initializer_list<platform::FileStamp> others,
                      std::span<const LineText> named);

// What the acknowledgement file shows of an earlier run of this message.
enum class Earlier {
  None,     // nothing of it (or no earlier run): the acknowledgement is appended
  Taken,    // the host has taken the file since, and the acknowledgement with it
  Whole,    // it is there whole
  Torn,     // its start is there, cut short: cut back to the noted size and appended anew
  Unnoted,  // the note's name is a file of the station's own: no note is kept
};

// Whether the bytes behind the noted size must be compared with the
// acknowledgement of the noted time before the note can be judged: the
// file is `size` bytes long now.
bool NeedsComparison(const FoundNote& note, std::uint64_t size);
// The judgement; `compared` is what FinishComparing gave for those bytes
// (ignored where NeedsComparison is false).
Earlier JudgeNote(const FoundNote& note, std::uint64_t size, const Comparison& compared);

// Notes the acknowledgement about to be appended at `appendedFrom` with the
// time `time`, on the disk (and its name, where it is new) before it
// follows. Whatever else stood under the note's name is taken out of the
// way first.
void WriteAckNote(AckNote note, std::uint64_t appendedFrom, const platform::ClockReading& time);
