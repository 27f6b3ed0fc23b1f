// SPDX-License-Identifier: MIT
// Renders the parts of a run (the stems of a song, the songs of an album) at
// once, each in a child process of its own. Processes rather than threads:
// the engine keeps process-wide state that two renders at once would share
// without a lock (the memory manager's block lists, the random generator the
// sound sources draw from, the effects' denormal noise, the file layer's
// slots, the export's abort flag, the sound stream's rate). A child starts
// from its parent's state as a single render starts from a fresh process's,
// so each part comes out byte for byte as its single render does.
#pragma once
#include <cstdint>
#include <vector>

#include "cli/output.h"

struct parallel_run {
    std::vector<render_output*> outputs;   // one per part, planned
    std::vector<int32_t> frames;           // each part's length, for the progress bar on a terminal
    // Renders part index into outputs[index], in the child; 0, or 1 after a
    // message. progress: the export's progress callback and its user data,
    // which bring the part's progress to the parent.
    int (*render_part)(int index, void* context, void (*progress)(void*, int32_t), void* progress_user) = nullptr;
    void* context = nullptr;
};

// Renders every part, jobs at once (0: one per usable core), when status is
// 0, then closes the engine and puts every output in place, or none: after a
// failure or a stop signal the temporaries go, and so do the files already
// renamed to names that were free (those that replaced a file with --force
// stay) and made_folder when it was made for the run. A part's temporary is
// made just before its child starts. After a failure no further part starts
// and those under way finish; a stop signal is passed on to the children.
// 0, or 1 after a message ("render interrupted" for a stop).
int render_parts(const parallel_run& run, int status, int jobs, bool force, const char* made_folder);
