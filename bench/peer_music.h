// SPDX-License-Identifier: MIT
// A simple piece of 8-voice music written twice: as a song of this engine
// (one Sampler, eight tracks) and as an 8-channel module file of the kind
// other trackers play (8-bit sample, period-based notes), so that both
// renderers can be timed on the same notes. Both hold the same looped
// 8-bit sample, the same tempo (125 beats per minute, 6 ticks per line),
// the same 32 patterns of 64 lines and the same note on every cell.
#pragma once
#include <string>

// Writes the song of this engine; false when the file was not written.
bool write_peer_song(const std::string& path);
// Writes the 8-channel module file; false when it was not written.
bool write_peer_module(const std::string& path);
// Seconds of music in the piece.
double peer_music_seconds();
