// SPDX-License-Identifier: MIT
// Where a render goes. A regular file is written as a hidden temporary beside
// it (".zarnow-render-XXXXXX") and renamed to its name only when complete,
// and never over a file that appeared meanwhile unless --force was given; a
// character device or a named pipe is written to directly; "-" is standard
// output. The song file itself is never an output.
#pragma once
#include <cstdint>
#include <string>
#include <sys/stat.h>

enum output_kind { OUTPUT_FILE, OUTPUT_DEVICE, OUTPUT_STDOUT };

struct render_output {
    std::string name;  // for messages: the name given, or "standard output"
    std::string path;  // the file to create or replace (a symbolic link followed)
    output_kind kind = OUTPUT_FILE;
    bool replace = false;  // a regular file is there and is to be replaced
    mode_t mode = 0;       // that file's permissions, which the new one keeps
    std::string temp;      // the hidden temporary while it exists
    bool created = false;  // commit_output put the file at a name that was free
    int fd = -1;
};

// true when the two are one file (the same device and inode).
bool same_file(const struct stat& a, const struct stat& b);
// Decides where name goes; 0, or 1 after a message: it exists and force is
// off, it is the song file itself, it is a folder or another kind of file.
int plan_output(const std::string& name, const struct stat& song, bool force, render_output* out);
// Makes the temporary, opens the device, or takes standard output (nothing
// when the temporary was made already); 0, or 1 after a message (none when
// a stop signal ended the wait for a pipe's reader). A terminal is refused.
int open_output(render_output* out);
// The export's writer into an open output (target: the render_output).
int write_output(const void* bytes, int32_t size, void* target);
// Closes the output after an export that answered result; answers result,
// or the error of flushing a regular file to the disk or of closing when the
// export succeeded. A failed output's temporary is removed.
int close_output(render_output* out, int result);
// The message for a failed output; empty when a stop signal ended it (the
// command reports that once).
std::string output_failure(const render_output& out, int result);
// Moves a closed, complete file into place; 0, or 1 after a message (a file
// that appeared at its name is kept and the render removed).
int commit_output(render_output* out, bool force);
// Removes the file commit_output put in place when the name was free before
// (a file it replaced stays): for a run of several outputs that fails after
// this one was committed.
void remove_created(render_output* out);
// Closes the output if open and removes its temporary.
void discard_output(render_output* out);
