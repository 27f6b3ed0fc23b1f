// SPDX-License-Identifier: MIT
// The Sample window: the samples of the selected Sampler, one at a time
// (Previous, Next), with a picture of the waves and the loop marks; import
// a WAV file through the file dialog or by typing (or pasting) its name into
// the File field and pressing Enter; the loop (Off, Forward, Ping-pong) with
// its start and length, the relative note and the finetune typed into
// fields (Enter takes them); export the sample back to a WAV file. It runs
// as a dialog of its own until Close or Escape; the song keeps playing and
// every change is heard at once and can be undone.
#pragma once

struct studio;

// Opens the window for the module selected in the network; says in the
// status line why not when that is no Sampler.
void sample_view_run(studio* s);
