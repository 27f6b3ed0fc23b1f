// SPDX-License-Identifier: MIT
// The pattern properties dialog: the selected pattern's name, lines and
// tracks (a clone's are those of the pattern whose cells it shares); an
// accepted change is one step of the history.
#pragma once

struct studio;

// Runs the dialog for the first selected pattern; 1 when the song changed.
// Without a selected pattern it says so in the status line.
int pattern_properties_run(studio* s);
