// SPDX-License-Identifier: MIT
// Autosave: while the song has unsaved changes, a copy of it is written to
// the user's state folder now and then (base/safe_file.h, so a copy is
// always whole), with a second small file naming the song's own file. Each
// running studio writes its own pair, named by its process number:
//
//   autosave-PID.zarnow   the song
//   autosave-PID.origin   the song's file name (empty for a song never saved)
//
// A save or a clean quit removes them. A pair whose process no longer runs
// was left by a studio that crashed or was killed: the next start offers to
// restore it.
#pragma once
#include <climits>
#include <cstdint>

struct document;

struct autosave {
    char song[PATH_MAX];    // this run's copy; "" without a state folder
    char origin[PATH_MAX];  // this run's origin file
    uint32_t copied_edits;  // the document's edit count when the copy was written
    int written;            // a copy of this run exists
};

// A copy left by another run.
struct autosave_orphan {
    char song[PATH_MAX];
    char origin[PATH_MAX];   // the origin file's name
    char file[PATH_MAX];     // the song's own file it names, "" for a song never saved
    int64_t written;         // when the copy was written (seconds since 1970)
};

// state_dir ends with '/' ("" for none: then nothing is ever written).
void autosave_init(autosave* a, const char* state_dir);
// Writes a copy when the song has changes the last copy does not hold; 0, or
// the errno value of the failure (a failed copy is tried again next time).
int autosave_write(autosave* a, document* doc);
// Removes this run's copy (after a save, at a clean quit).
void autosave_remove(autosave* a);

// The newest copy a run that no longer runs left in state_dir; 1 when found.
int autosave_find_orphan(const char* state_dir, autosave_orphan* found);
// Removes an orphan's pair (restored into this run, or declined).
void autosave_discard(const autosave_orphan* orphan);
