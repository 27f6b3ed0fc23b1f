// SPDX-License-Identifier: MIT
// Module network: the synthesis graph of one song. A table of module slots
// (slot 0 is the output module), links from source outputs into destination
// inputs, per-module float buffers of 4096 frames, controllers, data chunks,
// and the handler protocol through which the core drives every module type.
#pragma once
#include <cstdint>

constexpr int MODNET_MAX_FRAMES = 4096;
constexpr int MODNET_MAX_CHANNELS = 8;
constexpr int MODNET_MAX_CTLS = 17;
constexpr int MODNET_NAME_SIZE = 32;
// Module slots of a network, the output module's included: song files hold
// at most this many module records, and the level snapshots cover them.
constexpr int MODNET_MAX_MODULES = 256;

// Handler commands.
enum {
    MODNET_CMD_GET_DATA_SIZE = 1,
    MODNET_CMD_GET_NAME = 2,
    MODNET_CMD_GET_INFO = 3,
    MODNET_CMD_GET_INPUTS_NUM = 4,
    MODNET_CMD_GET_OUTPUTS_NUM = 5,
    MODNET_CMD_GET_FLAGS = 6,
    MODNET_CMD_INIT = 9,
    MODNET_CMD_SETUP_FINISHED = 10,
    MODNET_CMD_CLEAN = 11,
    MODNET_CMD_RENDER_REPLACE = 12,
    MODNET_CMD_NOTE_ON = 13,
    MODNET_CMD_SET_PITCH = 14,
    MODNET_CMD_SET_VELOCITY = 15,
    MODNET_CMD_SET_SAMPLE_OFFSET = 16,
    MODNET_CMD_NOTE_OFF = 17,
    MODNET_CMD_ALL_NOTES_OFF = 18,
    MODNET_CMD_SET_LOCAL_CONTROLLER = 19,
    MODNET_CMD_SET_GLOBAL_CONTROLLER = 20,
    MODNET_CMD_CLOSE = 21,
    // The song starts from its beginning (played or exported from line 0):
    // what decides where the next notes start (the voice search, a table
    // position) goes back to where a new module has it. Answer 1 when handled.
    MODNET_CMD_SONG_START = 22,
    // Rendering several modules of one type in one call (see modnet_batch).
    // The number of draws of the shared denormal noise (modnet/dsp.h) that
    // the module's next RENDER_REPLACE of `frames` frames, with the buffers
    // given, will make. Every type that draws the noise answers it; the
    // others answer 0, as to any command they do not know.
    MODNET_CMD_NOISE_DRAWS = 23,
    // Whether the module's next render of `frames` frames may run together
    // with others: 0 when it runs by itself, else its batch class. Modules of
    // one handler and one class may be rendered by one RENDER_BATCH.
    MODNET_CMD_BATCH_CLASS = 24,
    // Renders every module of net->batch (all of this handler and of one
    // class) as RENDER_REPLACE would render each of them alone, each drawing
    // the shared noise from its own place in the sequence, and writes each
    // one's answer. The shared noise state is left to the core.
    MODNET_CMD_RENDER_BATCH = 25,
};

// Module flags.
enum : uint32_t {
    MODNET_FLAG_EXISTS = 0x001,
    MODNET_FLAG_OUTPUT = 0x002,
    MODNET_FLAG_GENERATOR = 0x008,
    MODNET_FLAG_EFFECT = 0x010,
    MODNET_FLAG_RENDERED = 0x020,
    MODNET_FLAG_INITIALIZED = 0x040,
    MODNET_FLAG_MUTE = 0x080,
    MODNET_FLAG_SOLO = 0x100,
    // Set by the render on the modules whose render is in progress (the pull
    // path from slot 0), so that a cycle in loaded links cannot recurse.
    MODNET_FLAG_RENDERING = 0x200,
};

// Controller types.
enum { MODNET_CTL_SCALED = 0, MODNET_CTL_DIRECT = 1 };

struct modnet_net;

// The per-type handler. Answers that are texts (GET_NAME, GET_INFO) are
// returned as the text's address; this is why the result is pointer-sized.
typedef intptr_t (*modnet_handler)(void* data, int32_t module, float** inputs, float** outputs, int32_t frames,
                                   int32_t command, modnet_net* net);

struct modnet_event {
    int32_t note;
    int32_t velocity;
    int32_t id;
    int32_t channel;
    int32_t pitch;
    int32_t sample_offset;
    int32_t ctl_num;
    int32_t ctl_val;
};

struct modnet_ctl {
    const char* name;
    const char* label;
    int32_t min;
    int32_t max;
    int32_t def;  // the controller's default
    int32_t* value;
    int32_t type;
};

struct modnet_module {
    uint32_t flags;
    char name[MODNET_NAME_SIZE];
    int32_t instance_num;
    modnet_handler handler;
    void* data;
    float* in[MODNET_MAX_CHANNELS];
    float* out[MODNET_MAX_CHANNELS];
    int32_t in_empty[MODNET_MAX_CHANNELS];
    int32_t out_empty[MODNET_MAX_CHANNELS];
    int32_t x, y, z;
    int32_t cpu_usage;
    int32_t render_time;
    int32_t render_frames;
    int32_t finetune;
    int32_t relative_note;
    int32_t inputs_num;
    int32_t outputs_num;
    int32_t* links;
    int32_t links_num;
    modnet_ctl ctls[MODNET_MAX_CTLS];
    int32_t ctls_num;
    void** chunks;
    int32_t* chunk_flags;
};

// The modules of one MODNET_CMD_RENDER_BATCH, in the order in which the
// links would have rendered them one at a time.
struct modnet_batch {
    int32_t count;
    const int32_t* modules;
    const uint32_t* noise;  // per module: the shared noise state its draws start from
    intptr_t* answers;      // per module: written by the type, as its RENDER_REPLACE answer
};

struct modnet_net {
    modnet_module* modules;
    int32_t modules_num;
    int32_t sampling_freq;
    int32_t tick_size;
    int32_t ticks_per_line;
    int32_t global_volume;
    int32_t solo_mode;
    int32_t cpu_usage_enable;
    int32_t cpu_usage;
    modnet_event event;
    int32_t change_flag;
    const modnet_batch* batch;  // during MODNET_CMD_RENDER_BATCH only, else null
};

// modnet_init flags.
enum : int32_t {
    MODNET_INIT_STARTER = 0x1,  // add the starter network: a Generator into an Echo into the output
};
// Controller event values run 0 .. MODNET_CTL_EVENT_FULL (= 1 << 15); a
// scaled controller maps that range onto its own.
constexpr int32_t MODNET_CTL_EVENT_SHIFT = 15;
constexpr int32_t MODNET_CTL_EVENT_FULL = 1 << MODNET_CTL_EVENT_SHIFT;

void modnet_init(int32_t flags, int32_t sampling_freq, modnet_net* net);
int modnet_add_synth(modnet_handler handler, const char* name, uint32_t flags, int32_t x, int32_t y, int32_t z,
                     modnet_net* net);
void modnet_remove_synth(int module, modnet_net* net);
// An editor's undo takes a module out whole and puts it back as it was.
// modnet_detach_synth moves the module's record (its data, buffers, chunks
// and links) out of its slot into out and leaves the slot free; the links
// of other modules into it stay (the render skips free slots). 0, or 1 for
// the output module or a slot not in use.
int modnet_detach_synth(int module, modnet_module* out, modnet_net* net);
// Moves a detached record into the free slot module (the table grows to
// reach it); record is empty afterwards. 0, or 1 for slot 0, a slot in use,
// one beyond MODNET_MAX_MODULES or no memory (record is kept then).
int modnet_attach_synth(int module, modnet_module* record, modnet_net* net);
// Frees a detached record that was in slot module (net may be null: the
// network it came from may be gone).
void modnet_free_detached(int module, modnet_module* record, modnet_net* net);
// Whether modnet_make_link(dest, source) would close a cycle of links (a
// module feeding itself included): such a link is refused.
bool modnet_link_would_cycle(int dest, int source, modnet_net* net);
// The module table back to count slots (as it was before adding modules
// grew it), when every slot from count on is free: an editor's undo of an
// added module leaves the network as it was, with no trailing free slots
// that a saved song would record. 0, or 1 (a slot from count on in use, or
// count not below the table's size and above 0: nothing changes).
int modnet_shrink_table(int32_t count, modnet_net* net);
void modnet_clear(modnet_net* net);
void modnet_close(modnet_net* net);
void modnet_make_link(int dest, int source, modnet_net* net);
int modnet_remove_link(int a, int b, modnet_net* net);
void modnet_register_ctl(int module, const char* name, const char* label, int32_t min, int32_t max, int32_t def,
                         int32_t type, int32_t* value, modnet_net* net);
// One row of a type's controller table.
struct modnet_ctl_desc {
    const char* name;
    const char* label;
    int32_t min, max, def, type;
};
// Registers the n controllers of a table in order; the k-th one keeps its
// value in values[k].
void modnet_register_ctls(int module, const modnet_ctl_desc* table, int n, int32_t* values, modnet_net* net);
// The controller values of a module type whose table is Table (one
// constexpr array per type, its rows in controller order): value k is
// registered from row k, and every clamp of it takes row k's range. Values
// may come straight from a song file, so a render reads them through get().
// The layout is the count's int32 values and nothing else.
template <const auto& Table> struct modnet_ctl_values {
    static constexpr int count = static_cast<int>(sizeof(Table) / sizeof(Table[0]));
    int32_t raw[count];  // as stored
    int32_t get(int k) const {
        const modnet_ctl_desc& row = Table[k];
        return raw[k] < row.min ? row.min : raw[k] > row.max ? row.max : raw[k];
    }
    void register_all(int module, modnet_net* net) { modnet_register_ctls(module, Table, count, raw, net); }
};
int modnet_get_number_of_outputs(int module, modnet_net* net);
int modnet_get_number_of_inputs(int module, modnet_net* net);
void modnet_set_number_of_outputs(int count, int module, modnet_net* net);
void modnet_set_number_of_inputs(int count, int module, modnet_net* net);
void modnet_new_chunk(int module, int chunk, int32_t size, int32_t flags, modnet_net* net);
void* modnet_get_chunk(int module, int chunk, modnet_net* net);
int modnet_get_chunk_info(int module, int chunk, modnet_net* net, int32_t* size, int32_t* flags);
void modnet_clear_chunks(int module, modnet_net* net);
// Number of entries of the module's chunk table (its block size divided by
// the size of a pointer), 0 without a table.
int32_t modnet_get_chunks_num(int module, modnet_net* net);
void modnet_clear_chunk(int module, int chunk, modnet_net* net);
void* modnet_resize_chunk(int module, int chunk, int32_t size, modnet_net* net);
int modnet_get_synth_by_name(const char* name, modnet_net* net);
void modnet_setup_finished(int module, modnet_net* net);
void modnet_render_begin(int frames, modnet_net* net);
void modnet_render_module(int module, int frames, modnet_net* net);
void modnet_cpu_usage_clean(modnet_net* net);
void modnet_cpu_usage_recalc(modnet_net* net);

// Stores an event's controller value by the controller's own rule (scaled or
// direct), after the handler declined to handle it. Ignores unregistered
// controller numbers.
void modnet_store_ctl_value(int module, int ctl_num, int32_t value, modnet_net* net);
