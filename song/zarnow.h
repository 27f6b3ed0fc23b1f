// SPDX-License-Identifier: MIT
// Song engine: one song (patterns of note cells placed on a timeline, tempo,
// module network) with its playback state, the event queue from the main
// thread to the renderer, and the snapshot tables the player screen reads.
// Loading, saving, WAV export and the pattern editing operations work on it.
#pragma once
#include <atomic>
#include <cstdint>

#include "modnet/modnet.h"

// One pattern cell; the same 8 bytes are stored in song files.
//   note: 0 nothing, 1..127 note (event note = note - 1), 128 note off,
//         129 all notes off, 130 clean all modules; 131 stop, 132 play and
//         133 play from the beginning exist only on the event queue.
//   velocity: 0 not given, 1..129 map to 0..256 as 2v - 2.
//   module: module slot + 1, 0 = the module that last played on this track.
//   ctl_effect: high byte controller number + 1, low byte effect code.
struct zarnow_cell {
    uint8_t note;
    uint8_t velocity;
    uint8_t module;
    uint8_t reserved;
    uint16_t ctl_effect;
    uint16_t value;
};
static_assert(sizeof(zarnow_cell) == 8, "cells are stored byte for byte in song files");

// The two halves of a cell's ctl_effect column.
inline int zarnow_cell_controller(const zarnow_cell& c) { return c.ctl_effect >> 8; }  // number + 1, 0 = none
inline int zarnow_cell_effect(const zarnow_cell& c) { return c.ctl_effect & 0xFF; }

enum {
    ZARNOW_NOTE_OFF = 128,
    ZARNOW_ALL_NOTES_OFF = 129,
    ZARNOW_CLEAN = 130,
    ZARNOW_STOP = 131,
    ZARNOW_PLAY = 132,
    // A play that starts the song anew: first every module's note-start
    // state and the shared denormal noise go back to where they are in a
    // new engine (MODNET_CMD_SONG_START), so that every start from line 0
    // renders alike, whatever was rendered before.
    ZARNOW_PLAY_FROM_START = 133,
};

enum {
    ZARNOW_EFFECT_SLIDE_UP = 1,
    ZARNOW_EFFECT_SLIDE_DOWN = 2,
    ZARNOW_EFFECT_SLIDE_TO_NOTE = 3,
    ZARNOW_EFFECT_ARPEGGIO = 8,
    ZARNOW_EFFECT_SAMPLE_OFFSET = 9,
    ZARNOW_EFFECT_VOLUME_SLIDE = 10,
    ZARNOW_EFFECT_TEMPO = 15,
};

constexpr int ZARNOW_TRACK_STATE_TRACKS = 8;   // tracks of a pattern that own voice and effect state
constexpr int ZARNOW_TRACK_STATE_BLOCKS = 64;  // patterns that can hold effect state at once
constexpr int ZARNOW_MAX_PLAYING = 63;
constexpr int ZARNOW_EVENTS = 64;
// Level snapshots: slots used in turn, one per rendered buffer; entries per
// slot, one per 1/64 s of output; module slots that have a level.
constexpr int ZARNOW_SNAP_SLOTS = 4;
constexpr int ZARNOW_SNAP_ENTRIES = 64;
constexpr int ZARNOW_SNAP_MODULES = 256;

enum { ZARNOW_INFO_CLONE = 1, ZARNOW_INFO_SELECTED = 2 };

// A track's voice byte: the voice its module answered for the track's last
// note, ZARNOW_VOICE_OFF set once that voice no longer plays (released, or
// none yet). Its module byte: the module slot of that note.
constexpr uint8_t ZARNOW_VOICE_OFF = 0x80;
constexpr uint8_t ZARNOW_NO_VOICE = 0xFF;   // before the first note (ZARNOW_VOICE_OFF set too)
constexpr uint8_t ZARNOW_NO_MODULE = 0xFF;  // no note played on the track yet

// zarnow_engine_init's flags: a first pattern (32 lines, 4 tracks), and the
// network's starter modules.
enum { ZARNOW_INIT_PATTERN = 1, ZARNOW_INIT_STARTER_NETWORK = 2 };

// A pattern's name: NUL-terminated text in a fixed field, so that copying a
// record copies its name; "" for none (song files then store no "PNAM").
constexpr int ZARNOW_PATTERN_NAME_SIZE = 32;

// Heap block tagged "zarnow_new_pattern". Invariants kept by every writer:
// lines <= data_lines, channels <= data_channels, and data (when present)
// holds data_lines x data_channels cells.
struct zarnow_pattern {
    zarnow_cell* data;
    int32_t data_channels;
    int32_t data_lines;
    int32_t channels;
    int32_t lines;
    int32_t ysize;
    uint16_t icon[16];
    char name[ZARNOW_PATTERN_NAME_SIZE];
};

struct zarnow_pattern_info {
    int32_t flags;
    int32_t parent;
    int32_t x;
    int32_t y;
    int32_t cur_line;
    uint8_t voice[ZARNOW_TRACK_STATE_TRACKS];   // ZARNOW_VOICE_OFF set = no active voice
    uint8_t module[ZARNOW_TRACK_STATE_TRACKS];  // ZARNOW_NO_MODULE = none
    int32_t slot;
    // The pattern number the note ids of its voices carry: its slot when it
    // started playing. Closing up empty slots may move a playing pattern;
    // its voices keep the ids they were started with.
    int32_t note_slot;
};

// A track state's flags: a pitch slide runs; an arpeggio moved the pitch (so
// that the tick after it ends sends the plain pitch again).
enum { ZARNOW_TRACK_SLIDING = 1, ZARNOW_TRACK_ARPEGGIO = 2 };

struct zarnow_track_state {
    int32_t pitch;
    int16_t target;
    uint16_t slide_speed;
    uint8_t flags;  // ZARNOW_TRACK_SLIDING, ZARNOW_TRACK_ARPEGGIO
    int16_t velocity;
    int16_t volume_slide;
    uint16_t arpeggio;
};
static_assert(sizeof(zarnow_track_state) == 16, "track state block layout");

// A tempo: beats per minute and ticks per line.
struct zarnow_tempo {
    int32_t bpm;
    int32_t speed;
};

// The engine record is shared by two threads: the main thread, which runs
// every operation but zarnow_render, and the renderer, the thread in
// zarnow_render (the audio thread, or a WAV export's, which holds the audio
// thread off with the sound stream lock meanwhile). Each field says who
// writes it:
//   main:     the main thread. While the song plays, the main thread changes
//             what the renderer reads only with the renderer held off (the
//             song guard of song/song_internal.h, the sound stream lock).
//   renderer: the renderer. The main thread writes it only while the song is
//             stopped (the renderer then leaves it alone) or with the
//             renderer held off.
//   both:     either thread at any time: a std::atomic, which programs may
//             read and write like a plain field, or a field reached through
//             the acquire/release helpers of song/shared_fields.h.
// The play and stop requests order the rest: what one thread wrote before it
// queued a request, or before the renderer took one or changed `playing`, the
// other sees once it has seen that.
static_assert(std::atomic<int32_t>::is_always_lock_free, "the shared flags are plain 32-bit stores");
struct zarnow_engine {
    int32_t initialized;  // main, with the renderer held off
    std::atomic<int32_t> playing;  // both: the renderer writes it, carrying out the requests the main thread waits on
    int32_t start_time;    // main: time_ms when playback last started
    int32_t reserved;
    std::atomic<int32_t> pattern_loop;   // both: the main thread sets it, a stop clears it
    std::atomic<int32_t> stop_at_end;    // both: the main thread sets it, the renderer reads it
    std::atomic<int32_t> song_finished;  // both: the renderer sets it once stopped at the end, a start clears it
    int32_t tick_counter;  // renderer
    // Both: the renderer while playing, the main thread while stopped (play,
    // rewind), always through shared_poke, so that the other thread may read
    // it at any time through shared_peek (the snapshots do). Programs show
    // the line being heard: zarnow_get_visual(VISUAL_LINE).
    int32_t line;
    int32_t tick;  // renderer
    // Main: the song's tempo, as its file stores it. Playback starts from it
    // and leaves it alone; tempo effects change play_bpm and play_speed.
    int32_t bpm;
    int32_t speed;
    // Renderer: the tempo playback is at. Programs may read it at any time.
    std::atomic<int32_t> play_bpm;
    std::atomic<int32_t> play_speed;
    char* name;                // main
    int32_t* sorted_patterns;  // main
    int32_t sorted_count;      // main
    // Renderer: the playing patterns (indices into sorted_patterns, ended by
    // -1), the working copy for a new line, the last index looked at.
    int32_t playing_patterns[ZARNOW_TRACK_STATE_BLOCKS];
    int32_t next_playing[ZARNOW_TRACK_STATE_BLOCKS];
    int32_t last_scanned;
    int32_t song_lines;   // main (zarnow_sort_patterns)
    int32_t song_frames;  // main: the length of one pass, set when playback starts
    zarnow_track_state track_states[ZARNOW_TRACK_STATE_BLOCKS][ZARNOW_TRACK_STATE_TRACKS];  // renderer
    uint8_t slot_used[ZARNOW_TRACK_STATE_BLOCKS];                                            // renderer
    zarnow_pattern* clipboard_patterns;  // main, as the rest of the clipboard
    zarnow_pattern_info* clipboard_infos;
    int32_t clipboard_count;
    int32_t* clipboard_parents;  // per entry: the entry copied from a clone's parent slot, -1 = none
    // Main; of a playing pattern's info the renderer writes cur_line, voice,
    // module, slot and note_slot.
    zarnow_pattern** patterns;
    zarnow_pattern_info* pattern_infos;
    int32_t patterns_num;
    modnet_net* net;  // main; the renderer's while it renders (the modules' state)
    // The event queue: one producer, the main thread (an entry, then
    // events_write), one consumer, the renderer (events_read). Both
    // indices are shared_get/shared_set fields; the main thread advances
    // events_read itself only with the renderer held off.
    zarnow_cell events[ZARNOW_EVENTS];
    int32_t event_tracks[ZARNOW_EVENTS];
    zarnow_tempo event_tempos[ZARNOW_EVENTS];  // of a play request: the tempo it starts at
    int32_t events_read;
    int32_t events_write;
    zarnow_pattern_info live_info;  // renderer
    // Renderer: snapshots of the last four rendered buffers, one entry per
    // 1/64 s. zarnow_get_visual reads them at any time without a lock, all
    // through shared_peek and shared_poke (snap_count through shared_get and
    // shared_set); it may see an entry of the slot being written.
    int32_t snap_slot;
    int32_t snap_time[ZARNOW_SNAP_SLOTS];
    int32_t snap_count[ZARNOW_SNAP_SLOTS];
    uint8_t snap_level_left[ZARNOW_SNAP_SLOTS][ZARNOW_SNAP_ENTRIES];
    uint8_t snap_level_right[ZARNOW_SNAP_SLOTS][ZARNOW_SNAP_ENTRIES];
    int32_t snap_line[ZARNOW_SNAP_SLOTS][ZARNOW_SNAP_ENTRIES];
    int32_t snap_module_level[ZARNOW_SNAP_MODULES][ZARNOW_SNAP_SLOTS][ZARNOW_SNAP_ENTRIES];
    int32_t module_level[ZARNOW_SNAP_MODULES];
    // The range of lines zarnow_set_line_loop asked to repeat: the first line
    // in the low 32 bits, the line after the last in the high 32 bits; 0 =
    // none. Written only by the main thread, read by the renderer at each new
    // line, as one atomic 64-bit value.
    std::atomic<int64_t> line_loop;
};

// Lifetime and pattern slots. The engine is large (snapshot tables): keep it
// static or on the heap, never on a thread's stack.
void zarnow_engine_init(int32_t flags, zarnow_engine* engine);
void zarnow_engine_close(zarnow_engine* engine);
int zarnow_new_pattern(int32_t lines, int32_t channels, int32_t x, int32_t y, zarnow_engine* engine);
void zarnow_remove_pattern(int slot, zarnow_engine* engine);
void zarnow_sort_patterns(zarnow_engine* engine);
// The engine's sample rate: the sound stream's, 44100 while none is set.
int32_t zarnow_default_sample_rate();
// The sample rates the engine renders; a program refuses others before it
// creates an engine at them.
constexpr int32_t ZARNOW_MIN_RATE = 8000;
constexpr int32_t ZARNOW_MAX_RATE = 192000;

// Frames of one pass through the song from line 0 at the song's tempo (bpm,
// speed), as playback plays it: every tempo and speed effect, in the order
// playback carries them out, up to the frame at which it finishes the song;
// saturates at INT32_MAX.
int32_t zarnow_get_song_length(zarnow_engine* engine);
// Frames from line 0 to the start of `line` (0 for line 0 or less), counted
// as zarnow_get_song_length counts them: the time at which playing from the
// beginning reaches the line.
int32_t zarnow_get_line_frames(int32_t line, zarnow_engine* engine);

// Playback. zarnow_render runs on the audio thread (or the exporting one);
// the others on the main thread.
void zarnow_render(int float_output, void* buffer, int32_t frames, int32_t channels, int32_t sample_rate,
                   int32_t time, zarnow_engine* engine);
void zarnow_send_event(const zarnow_cell* event, int32_t track, zarnow_engine* engine);
void zarnow_play(zarnow_engine* engine);
void zarnow_rewind(int32_t line, zarnow_engine* engine);
void zarnow_play_from_beginning(zarnow_engine* engine);
void zarnow_stop(zarnow_engine* engine);
// Makes the playing song repeat lines first .. end - 1: once playback reaches
// line end (or any line beyond it) it goes on at line first, as the pattern
// loop does for one pattern. end <= first turns it off. Only while the song
// plays (otherwise nothing changes); every stop and start turns it off.
void zarnow_set_line_loop(int32_t first, int32_t end, zarnow_engine* engine);
// Renderer side: whether events wait in the queue for the next render (the
// main thread's requests among them).
bool zarnow_requests_queued(zarnow_engine* engine);
// The requests above wait for the renderer to take them from the queue.
// Without an audio thread they are carried out at once on the calling
// thread; with one they get a bounded wait, after which they are carried out
// on the calling thread under the sound stream lock (the audio thread may be
// rendering another engine, or none).
// A start plays at the tempo the song has on its first line (the song's
// bpm and speed changed by the tempo effects before it), whatever an earlier
// play left. Playing from the beginning also puts every module's note-start
// state and the shared denormal noise back where a new engine has them
// (ZARNOW_PLAY_FROM_START), so that it renders as an export does.

// What the listener hears now, read from the level snapshots (main thread):
// the output amplitudes (0..255), the song line, and module m's level at
// VISUAL_MODULE + m (m < ZARNOW_SNAP_MODULES). Other kinds give 0.
enum { VISUAL_LEFT = 0, VISUAL_RIGHT = 1, VISUAL_LINE = 8, VISUAL_MODULE = 16 };
int zarnow_get_visual(int kind, zarnow_engine* engine);
// The same for a given time now (time_ms units).
int zarnow_get_visual_at(int kind, zarnow_engine* engine, int32_t now);

// Song files and module files. A load takes every whole block the file
// holds and says what it found: a complete file; a damaged one, whose
// readable part is loaded all the same (a block running past the end of the
// file, a file ending inside a block's head or inside a record, zero bytes
// where a block should start, a song without a module network, a module
// file without its module record); or a failure: the file cannot be opened
// (the song is then empty, and no module is added), or reading or memory
// fails on the way (reading stops there). A file that cannot seek (a pipe)
// is read through to its end first.
enum zarnow_load_status {
    ZARNOW_LOAD_COMPLETE = 0,
    ZARNOW_LOAD_DAMAGED = 1,
    ZARNOW_LOAD_FAILED = 2,
};
struct zarnow_load_result {
    int32_t status;   // a zarnow_load_status
    int32_t marked;   // 1 when the first block is the file's mark: "ZARN" (song), "ZSYN" (module file)
    char reason[160];  // what is damaged or failed, in words; empty when complete
};
zarnow_load_result zarnow_load_song(const char* file_name, zarnow_engine* engine);
zarnow_load_result zarnow_load_synth(int32_t x, int32_t y, const char* file_name, zarnow_engine* engine);

// WAV export of one pass (format 1 = 32-bit float, else 16-bit). progress
// gets 0..256. Raising zarnow_export_abort stops it after the current chunk.
// Both exports answer 0 when the whole song was written, else the errno value
// of the first failure, at which they stop: EFBIG for a song longer than a
// WAV file holds (nothing is written then), ENOMEM, EINTR when aborted, or
// the failed open, write or close. The file is created at the first write.
typedef void (*zarnow_progress_callback)(void* user_data, int32_t progress);
// Takes the file's next bytes; answers 0, or an errno value to stop the export.
typedef int (*zarnow_wav_writer)(const void* bytes, int32_t size, void* target);
// Raised by any thread or a signal handler (a lock-free atomic), cleared by
// the export at its end.
extern std::atomic<int32_t> zarnow_export_abort;
int zarnow_export_to_wav(const char* file_name, int format, zarnow_progress_callback progress, void* user_data,
                         zarnow_engine* engine);
int zarnow_export_wav(zarnow_wav_writer write, void* target, int format, zarnow_progress_callback progress,
                      void* user_data, zarnow_engine* engine);
// The most frames a WAV file of the format can hold.
int32_t zarnow_wav_max_frames(int format);

// Writing song files and module files (main thread, while nothing else
// changes the song). zarnow_write_song and zarnow_write_synth hand the
// file's bytes to a writer of the WAV export's form; they answer 0, or the
// writer's first failure (at which they stop), EFBIG for a pattern too large
// for a block, EINVAL for no song or a module slot not in use.
// zarnow_save_song and zarnow_save_synth replace the file only with a
// complete copy: the bytes go to a hidden temporary in the same folder that
// is flushed and renamed over the file (base/safe_file.h), so that on any
// failure (disk full, folder read-only, the name taken by a folder) the old
// file stays as it was; a device, a named pipe or a link to an open file
// without a name (/proc/self/fd/N) is written in place. They answer 0 or the
// errno value of the failure.
int zarnow_write_song(zarnow_wav_writer write, void* target, zarnow_engine* engine);
int zarnow_save_song(const char* file_name, zarnow_engine* engine);
int zarnow_write_synth(int slot, zarnow_wav_writer write, void* target, zarnow_engine* engine);
int zarnow_save_synth(int slot, const char* file_name, zarnow_engine* engine);

// Pattern editing (main thread; none of them sorts). Safe while the song
// plays: the operations that change what playback uses (these, and
// creating, removing and sorting patterns above) keep the audio thread off
// the song while they work and leave the playing patterns and their voices
// consistent; a removed pattern stops at once, its voices released.
void zarnow_pattern_set_number_of_lines(int slot, int32_t lines, zarnow_engine* engine);
void zarnow_pattern_set_number_of_channels(int slot, int32_t channels, zarnow_engine* engine);
int zarnow_clone_pattern(int slot, int32_t x, int32_t y, zarnow_engine* engine);
void zarnow_copy_selected_patterns(zarnow_engine* engine);
void zarnow_paste_patterns(int32_t x, int32_t y, zarnow_engine* engine);
void zarnow_clear_clipboard(zarnow_engine* engine);
void zarnow_remove_empty_slots(zarnow_engine* engine);
void zarnow_print_patterns(zarnow_engine* engine);

// Operations for an editor's undo, which puts back exactly what a change
// replaced (main thread; none of them sorts either).
//
// zarnow_edit_begin holds the renderer off the song while it plays, until
// the zarnow_edit_end given its answer, so that a change made of several
// operations is heard whole (the operations hold it themselves as well;
// holds nest). Keep the hold short: the sound device gets a silent buffer
// if it asks for one meanwhile.
int zarnow_edit_begin(zarnow_engine* engine);
void zarnow_edit_end(int held);
// Writes a block of cells (rows of `tracks` cells, `lines` rows) with its
// top-left cell at line, track; the pattern grows (lines and tracks in use)
// to hold it. 0, or 1 for an empty slot, a block outside the pattern's first
// line or track, or no memory (nothing changes then).
int zarnow_pattern_write_cells(int slot, int32_t line, int32_t track, int32_t lines, int32_t tracks,
                               const zarnow_cell* cells, zarnow_engine* engine);
// The slot's pattern becomes a copy of source in everything (its whole data
// block too, rows and tracks beyond those in use included) while it stays
// the same pattern, so that the slot's clones show the copy. 0, or 1 for an
// empty slot, a source that breaks the pattern invariants, or no memory
// (nothing changes then).
int zarnow_pattern_match(int slot, const zarnow_pattern* source, zarnow_engine* engine);
// Puts a pattern into the empty slot (the slot arrays grow to reach it):
// with the clone flag in info, a clone of the ordinary slot info->parent;
// otherwise a copy of record, with a copy of its whole data block (rows and
// tracks beyond those in use too). The slot takes info's flags, parent, x
// and y; it has not played. 0, or 1 for a slot in use, a parent that holds
// no ordinary pattern, or no memory.
int zarnow_place_pattern(int slot, const zarnow_pattern* record, const zarnow_pattern_info* info,
                         zarnow_engine* engine);
// Moves an occupied slot's pattern on the timeline.
void zarnow_pattern_set_place(int slot, int32_t x, int32_t y, zarnow_engine* engine);
// Names the pattern (cut to ZARNOW_PATTERN_NAME_SIZE - 1 bytes); a clone
// names the pattern it shares.
void zarnow_pattern_set_name(int slot, const char* name, zarnow_engine* engine);
// Moves every occupied slot s < count to slot to[s] (the slot arrays grow to
// reach it), keeping clone parents, the sorted list, the pattern loop and
// the clipboard's parents pointing at the same patterns: the way back from
// zarnow_remove_empty_slots. The targets of the occupied slots must be
// distinct and not below 0, and every occupied slot must be below count;
// otherwise nothing moves and the answer is 1 (else 0, or 1 without memory).
int zarnow_move_slots(const int32_t* to, int32_t count, zarnow_engine* engine);
// The song's name becomes a copy of the size bytes at bytes (a text with its
// NUL, as a "NAME" block holds it); size 0 leaves the song without a name.
// 0, or 1 without memory (the name stays).
int zarnow_set_song_name(const char* bytes, int32_t size, zarnow_engine* engine);

// ---- module chunks and module files for an editor ----
// Chunk `chunk` of the module becomes a copy of size bytes at bytes with the
// chunk flags given, or goes when bytes is null. Safe while the song plays
// when called between zarnow_edit_begin and zarnow_edit_end. 0, or 1 for no
// such module, a chunk number the module's table cannot hold, or no memory
// (the chunk then stays as it was).
int zarnow_set_module_chunk(int module, int chunk, const void* bytes, int32_t size, int32_t flags,
                            zarnow_engine* engine);
// zarnow_load_synth for a module file held in size bytes at bytes (which
// stay the caller's).
zarnow_load_result zarnow_load_synth_bytes(int32_t x, int32_t y, const void* bytes, int32_t size,
                                           zarnow_engine* engine);

// Controllers set as a pattern's controller effect sets them (main thread).
// Controller ctl of the module, when it exists and a cell can address it
// (modules 0 .. 254, controllers 0 .. 254), else null.
modnet_ctl* zarnow_controller(int module, int ctl, const zarnow_engine* engine);
// The event value (what a cell's value column carries: 0 ..
// MODNET_CTL_EVENT_FULL across a scaled controller's range, the value itself
// for a direct one) that sets controller ctl of the module nearest to value,
// value first kept within the controller's registered range; -1 when the
// module has no such controller.
int32_t zarnow_controller_event(int module, int ctl, int32_t value, const zarnow_engine* engine);
// Carries such an event out at once on an engine that is not being rendered
// (an editor's own song): the module's type hears it as a global controller
// event first, and unless it takes the event itself the controller stores
// it by its own rule. 0, or 1 without such a controller.
int zarnow_apply_controller_event(int module, int ctl, int32_t event_value, zarnow_engine* engine);
// Queues the event for the engine's renderer on live track `track`, where
// playback carries it out as it would a pattern cell's.
void zarnow_send_controller_event(int module, int ctl, int32_t event_value, int32_t track, zarnow_engine* engine);
