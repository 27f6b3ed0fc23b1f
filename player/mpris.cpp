// SPDX-License-Identifier: MIT
// The media-player interface on the session bus through libdbus-1: the
// object /org/mpris/MediaPlayer2 with the interfaces org.mpris.MediaPlayer2
// (the program) and org.mpris.MediaPlayer2.Player (what it plays), their
// properties through org.freedesktop.DBus.Properties, and an introspection
// text for tools that ask.
//
// Every property is one row of a table (interface, name, how its value is
// written), so that Get, GetAll and the change signals write the same
// values. Calls only ask the track control for changes, as keys do; the
// main loop carries them out. Each serve compares what the properties say
// with what was last announced and sends PropertiesChanged for what
// differs, and Seeked when the position jumped.
#include "player/mpris.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/dprint.h"
#include "player/album.h"
#include "player/keys.h"
#include "player/player.h"
#include "player/resume_state.h"
#include "player/screen.h"
#include "player/track_control.h"
#include "player/tracks.h"
#include "wm/device.h"
#include "wm/window_manager.h"

namespace {

// Puts the player on the session bus and keeps it there through one shared state, g_mpris.
// mpris_start opens a private connection, claims a name and registers handle_call for the object
// path. Each mpris_serve then reads the socket, dispatches waiting calls to handle_call, which
// routes them by interface, and afterwards compares the player with the last snapshot to send
// signals. Replies and signals are only queued by send and leave with the next read_write or
// flush. A null bus turns mpris_serve and mpris_stop into no-ops, so a failed start needs no
// handling by the caller.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";
constexpr const char* kBusName = "org.mpris.MediaPlayer2.velmora";
// A jump of the position by more than this between two serves is a seek.
constexpr int32_t kSeekedMs = 500;

// What the properties said when they were last announced.
struct announced {
    // Points at one of playback_status's string literals, so the snapshot can be kept between
    // serves without a copy.
    const char* status;
    int track;
    int32_t length_ms;
    float volume;
    int32_t position_ms;
    int32_t at;  // time_ms of that position
};

// Main thread only.
struct mpris_state {
    // Owned here: a private connection, which mpris_stop closes and releases.
    DBusConnection* bus;  // null when not on the bus
    // Borrowed, like wm: both are used by calls and serves as long as bus is set, so they must
    // outlive it.
    player_screen* screen;
    window_manager* wm;
    bool stopped;  // Stop was asked and playing has not resumed since
    announced last;
};

// Its address is registered with the object path and comes back to handle_call as data; send takes
// the bus straight from here.
mpris_state g_mpris;

// --- the values ------------------------------------------------------------

const char* playback_status(const mpris_state* m) {
    const track_control& c = m->screen->control;
    // Tested before the pause, so that a player with no song loaded and no change under way says
    // Stopped whether or not a pause is wanted.
    if (!c.track_playing && c.phase == TRACK_IDLE && c.loaded_row < 0) return "Stopped";
    // The wanted pause counts, so the status does not wait for the fade to end. The stopped flag
    // only chooses the word for a pause and has no effect while playing.
    if (c.pause_wanted) return m->stopped ? "Stopped" : "Paused";
    return "Playing";
}

// A row counted from 0: it indexes track_table and goes into the track's object path, while
// xesam:trackNumber adds 1.
int heard_track(const mpris_state* m) { return m->screen->control.track_index; }

// Row 3 gives "/org/velmora/track/3". SetPosition compares a client's id with text built here, so
// both directions must use this one function. The callers' 64 bytes are ample for the 19
// characters of prefix and an int.
void track_id(int row, char* out, size_t size) { std::snprintf(out, size, "/org/velmora/track/%d", row); }

// Widened before multiplying: in 32 bits the product would overflow from 2,147,484 ms on, which is
// under 36 minutes.
int64_t microseconds(int32_t ms) { return static_cast<int64_t>(ms) * 1000; }

// --- writing values ----------------------------------------------------------

void append_basic_variant(DBusMessageIter* into, int type, const char* signature, const void* value) {
    // The signature must describe the same type as `type`, and value is the address of the value,
    // for a string the address of the char pointer. Until the variant is closed nothing else may
    // be appended to `into`.
    DBusMessageIter variant;
    dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(into, &variant);
}

void append_bool(DBusMessageIter* into, bool value) {
    // libdbus reads a boolean as a 32-bit dbus_bool_t, so the address of a C++ bool would not do.
    dbus_bool_t b = value;
    append_basic_variant(into, DBUS_TYPE_BOOLEAN, DBUS_TYPE_BOOLEAN_AS_STRING, &b);
}

void append_string(DBusMessageIter* into, const char* value) {
    append_basic_variant(into, DBUS_TYPE_STRING, DBUS_TYPE_STRING_AS_STRING, &value);
}

void append_double(DBusMessageIter* into, double value) {
    append_basic_variant(into, DBUS_TYPE_DOUBLE, DBUS_TYPE_DOUBLE_AS_STRING, &value);
}

void append_int64(DBusMessageIter* into, int64_t value) {
    dbus_int64_t v = value;
    append_basic_variant(into, DBUS_TYPE_INT64, DBUS_TYPE_INT64_AS_STRING, &v);
}

// With count 0 the values are not touched and may be null; the array still carries its element
// type, so the empty lists of URI schemes and MIME types are valid "as" values.
void append_string_array(DBusMessageIter* into, const char* const* values, int count) {
    DBusMessageIter variant, array;
    dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
    for (int i = 0; i < count; i++) dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &values[i]);
    dbus_message_iter_close_container(&variant, &array);
    dbus_message_iter_close_container(into, &variant);
}

// One "name": value entry of an a{sv} dictionary; `write` puts the variant.
template <typename Write>
void append_entry(DBusMessageIter* dict, const char* name, Write write) {
    DBusMessageIter entry;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
    // The key comes first, and write must then append exactly one variant, since an {sv} entry
    // holds one key and one value. It runs before this returns, so lambdas may capture the
    // caller's locals by reference.
    write(&entry);
    dbus_message_iter_close_container(dict, &entry);
}

// Needs track_index to be a row of track_table even while the status is Stopped, as the title is
// read from that row without a check.
void append_metadata(DBusMessageIter* into, const mpris_state* m) {
    int row = heard_track(m);
    char id[64];
    track_id(row, id, sizeof id);
    DBusMessageIter variant, dict;
    dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, "a{sv}", &variant);
    // The variant is opened with the whole signature "a{sv}", but the array with that of its
    // elements, "{sv}". The closes below run in the reverse order.
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "{sv}", &dict);
    append_entry(&dict, "mpris:trackid", [&](DBusMessageIter* e) {
        const char* path = id;
        // Sent as an object path, the type SetPosition asks for when a client hands the id back.
        // libdbus copies the text into the message, so the local buffer is enough.
        append_basic_variant(e, DBUS_TYPE_OBJECT_PATH, DBUS_TYPE_OBJECT_PATH_AS_STRING, &path);
    });
    append_entry(&dict, "mpris:length", [&](DBusMessageIter* e) { append_int64(e, microseconds(track_length_ms(m->screen))); });
    append_entry(&dict, "xesam:title", [&](DBusMessageIter* e) { append_string(e, track_table[row].title); });
    append_entry(&dict, "xesam:album", [&](DBusMessageIter* e) { append_string(e, "Velmora"); });
    // The artist field is a list of strings by its format, so even a single artist goes out as an
    // array.
    static const char* const kArtists[] = {"Hollowtide"};
    append_entry(&dict, "xesam:artist", [&](DBusMessageIter* e) { append_string_array(e, kArtists, 1); });
    // The album's place of the track, counted from 1.
    append_entry(&dict, "xesam:trackNumber", [&](DBusMessageIter* e) {
        dbus_int32_t number = row + 1;
        append_basic_variant(e, DBUS_TYPE_INT32, DBUS_TYPE_INT32_AS_STRING, &number);
    });
    dbus_message_iter_close_container(&variant, &dict);
    dbus_message_iter_close_container(into, &variant);
}

// --- the properties ------------------------------------------------------------

struct property {
    const char* interface;
    const char* name;
    // Must append exactly one variant: Get puts it straight into the reply, and append_entry uses
    // it as the value of a dictionary entry. A plain function pointer, so the table's lambdas
    // cannot capture and take what they need from m or from globals.
    void (*append)(DBusMessageIter* into, const mpris_state* m);
};

// A row added here is served by Get and GetAll at once, but kIntrospection has to be extended by
// hand, and so does announce_changes if its changes are to be signalled. Row order is the order of
// the entries in a reply.
const property kPropertyTable[] = {
    {kRoot, "CanQuit", [](DBusMessageIter* i, const mpris_state*) { append_bool(i, true); }},
    {kRoot, "CanRaise", [](DBusMessageIter* i, const mpris_state*) { append_bool(i, true); }},
    {kRoot, "HasTrackList", [](DBusMessageIter* i, const mpris_state*) { append_bool(i, false); }},
    {kRoot, "Identity", [](DBusMessageIter* i, const mpris_state*) { append_string(i, "Velmora"); }},
    {kRoot, "DesktopEntry", [](DBusMessageIter* i, const mpris_state*) { append_string(i, PLAYER_PROGRAM_NAME); }},
    {kRoot, "SupportedUriSchemes", [](DBusMessageIter* i, const mpris_state*) { append_string_array(i, nullptr, 0); }},
    {kRoot, "SupportedMimeTypes", [](DBusMessageIter* i, const mpris_state*) { append_string_array(i, nullptr, 0); }},
    {kPlayer, "PlaybackStatus", [](DBusMessageIter* i, const mpris_state* m) { append_string(i, playback_status(m)); }},
    {kPlayer, "Rate", [](DBusMessageIter* i, const mpris_state*) { append_double(i, 1.0); }},
    {kPlayer, "MinimumRate", [](DBusMessageIter* i, const mpris_state*) { append_double(i, 1.0); }},
    {kPlayer, "MaximumRate", [](DBusMessageIter* i, const mpris_state*) { append_double(i, 1.0); }},
    {kPlayer, "Metadata", append_metadata},
    {kPlayer, "Volume",
     [](DBusMessageIter* i, const mpris_state*) { append_double(i, master_volume.load(std::memory_order_relaxed)); }},
    {kPlayer, "Position",
     [](DBusMessageIter* i, const mpris_state* m) { append_int64(i, microseconds(track_position_ms(m->screen))); }},
    {kPlayer, "CanGoNext", [](DBusMessageIter* i, const mpris_state*) { append_bool(i, true); }},
    {kPlayer, "CanGoPrevious", [](DBusMessageIter* i, const mpris_state*) { append_bool(i, true); }},
    {kPlayer, "CanPlay", [](DBusMessageIter* i, const mpris_state*) { append_bool(i, true); }},
    {kPlayer, "CanPause", [](DBusMessageIter* i, const mpris_state*) { append_bool(i, true); }},
    {kPlayer, "CanSeek", [](DBusMessageIter* i, const mpris_state*) { append_bool(i, true); }},
    {kPlayer, "CanControl", [](DBusMessageIter* i, const mpris_state*) { append_bool(i, true); }},
};

// Interface and name must both match, so a Player property asked for under the root interface is
// not found.
const property* find_property(const char* interface, const char* name) {
    for (const property& p : kPropertyTable)
        if (std::strcmp(p.interface, interface) == 0 && std::strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

// Appends an a{sv} of the interface's properties (all of them, or those
// named in `names`, ended by null).
void append_properties(DBusMessageIter* into, const char* interface, const char* const* names, const mpris_state* m) {
    // An interface without rows gives an empty dictionary, which is also what GetAll then answers,
    // not an error.
    DBusMessageIter dict;
    dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const property& p : kPropertyTable) {
        if (std::strcmp(p.interface, interface) != 0) continue;
        // Without a list everything is wanted; with one, the loop below turns this true at the
        // first match and stops. Names that match no row are passed over, and the entries keep the
        // table's order, not that of the list.
        bool wanted = !names;
        for (const char* const* n = names; n && *n && !wanted; n++) wanted = std::strcmp(*n, p.name) == 0;
        if (wanted) append_entry(&dict, p.name, [&](DBusMessageIter* e) { p.append(e, m); });
    }
    dbus_message_iter_close_container(into, &dict);
}

// --- calls -----------------------------------------------------------------------

constexpr const char* kIntrospection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg name=\"xml\" type=\"s\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"out\"/></method>\n"
    "  <method name=\"Set\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"in\"/></method>\n"
    "  <signal name=\"PropertiesChanged\"><arg type=\"s\"/><arg type=\"a{sv}\"/><arg type=\"as\"/></signal>\n"
    " </interface>\n"
    " <interface name=\"org.mpris.MediaPlayer2\">\n"
    "  <method name=\"Raise\"/><method name=\"Quit\"/>\n"
    "  <property name=\"CanQuit\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanRaise\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"HasTrackList\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Identity\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"DesktopEntry\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>\n"
    "  <property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/>\n"
    " </interface>\n"
    " <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
    "  <method name=\"Next\"/><method name=\"Previous\"/><method name=\"Pause\"/>\n"
    "  <method name=\"PlayPause\"/><method name=\"Stop\"/><method name=\"Play\"/>\n"
    "  <method name=\"Seek\"><arg name=\"Offset\" type=\"x\" direction=\"in\"/></method>\n"
    "  <method name=\"SetPosition\"><arg name=\"TrackId\" type=\"o\" direction=\"in\"/>"
    "<arg name=\"Position\" type=\"x\" direction=\"in\"/></method>\n"
    "  <method name=\"OpenUri\"><arg name=\"Uri\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"Seeked\"><arg name=\"Position\" type=\"x\"/></signal>\n"
    "  <property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Rate\" type=\"d\" access=\"readwrite\"/>\n"
    "  <property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>\n"
    "  <property name=\"Volume\" type=\"d\" access=\"readwrite\"/>\n"
    "  <property name=\"Position\" type=\"x\" access=\"read\"/>\n"
    "  <property name=\"MinimumRate\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"MaximumRate\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"CanGoNext\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanPlay\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanPause\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanSeek\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanControl\" type=\"b\" access=\"read\"/>\n"
    " </interface>\n"
    "</node>\n";

// Takes over the caller's reference: libdbus holds its own while the message is queued, so ours is
// dropped here and the message must not be used afterwards. Null, from a failed allocation, is
// skipped, which lets callers pass a constructor's result directly.
void send(DBusMessage* message) {
    if (!message) return;
    dbus_connection_send(g_mpris.bus, message, nullptr);
    dbus_message_unref(message);
}

// Returns HANDLED although the call failed: the error is the answer, and any other result would
// have libdbus treat the call as unanswered.
DBusHandlerResult reply_error(DBusMessage* call, const char* name, const char* text) {
    send(dbus_message_new_error(call, name, text));
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Also the answer to calls that are accepted but change nothing, such as OpenUri or a SetPosition
// for another track.
DBusHandlerResult reply_empty(DBusMessage* call) {
    send(dbus_message_new_method_return(call));
    return DBUS_HANDLER_RESULT_HANDLED;
}

// A volume from the desktop, within 0 and the loudest a kept place brings
// back (beyond it a double does not even fit a float).
void set_volume(mpris_state* m, double volume) {
    // NaN would slip through the clamp below, since both comparisons are false for it. Infinities
    // are dropped too, not clamped, and the volume stays as it was.
    if (!std::isfinite(volume)) return;
    double kept = volume < 0 ? 0 : volume > RESUME_MAX_VOLUME ? RESUME_MAX_VOLUME : volume;
    master_volume.store(static_cast<float>(kept), std::memory_order_relaxed);
    m->screen->volume_text_alpha = 1;  // the picture shows the change as for a key
}

// The arguments are read in step with the method: an interface name for all, then a property name,
// then for Set a variant. GetAll has to branch off before the second read, as it carries only the
// first.
DBusHandlerResult properties_call(mpris_state* m, DBusMessage* call, const char* method) {
    DBusMessageIter args;
    const char* interface = nullptr;
    const char* name = nullptr;
    if (!dbus_message_iter_init(call, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING)
        return reply_error(call, DBUS_ERROR_INVALID_ARGS, "an interface name is wanted");
    // The strings read here belong to the call message and are neither freed nor kept beyond this
    // call.
    dbus_message_iter_get_basic(&args, &interface);
    if (std::strcmp(method, "GetAll") == 0) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        // Asks libdbus to dispatch the same call again later; nothing has been changed by this
        // point, so a repeat does no harm.
        if (!reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
        DBusMessageIter out;
        dbus_message_iter_init_append(reply, &out);
        append_properties(&out, interface, nullptr, m);
        send(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING)
        return reply_error(call, DBUS_ERROR_INVALID_ARGS, "a property name is wanted");
    dbus_message_iter_get_basic(&args, &name);
    // Looked up before Get and Set part ways, so an unknown name gets the same error from both,
    // and Set below can go by the name alone: Volume and Rate occur only under the Player
    // interface.
    const property* p = find_property(interface, name);
    if (!p) return reply_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    if (std::strcmp(method, "Get") == 0) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        if (!reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
        DBusMessageIter out;
        dbus_message_iter_init_append(reply, &out);
        p->append(&out, m);
        send(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    // Set: the volume, and the rate, which stays 1.
    bool volume = std::strcmp(name, "Volume") == 0;
    if (!volume && std::strcmp(name, "Rate") != 0)
        return reply_error(call, DBUS_ERROR_PROPERTY_READ_ONLY, "the property cannot be set");
    DBusMessageIter variant;
    if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT)
        return reply_error(call, DBUS_ERROR_INVALID_ARGS, "a value is wanted");
    // Set's value arrives wrapped in a variant, so its real type shows only one level down.
    dbus_message_iter_recurse(&args, &variant);
    // Must precede the read: get_basic writes whatever type is there into the address given, and
    // only a double fits `value`. An integer is refused, not converted.
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_DOUBLE)
        return reply_error(call, DBUS_ERROR_INVALID_ARGS, "the value is a double");
    double value = 0;
    dbus_message_iter_get_basic(&variant, &value);
    // A new Rate is answered as a success but dropped; clients keep reading 1.0.
    if (volume) set_volume(m, value);
    return reply_empty(call);
}

// Reads the int64 argument (and the object path before it, for
// SetPosition); false when they are not there.
bool position_arguments(DBusMessage* call, const char** track, int64_t* us) {
    // Stays 0 when the arguments do not match. No error object is passed, so the result is the
    // only sign of failure. A null track picks Seek's form with the number alone; otherwise *track
    // points into the call message.
    dbus_int64_t value = 0;
    bool ok = track ? dbus_message_get_args(call, nullptr, DBUS_TYPE_OBJECT_PATH, track, DBUS_TYPE_INT64, &value,
                                            DBUS_TYPE_INVALID)
                    : dbus_message_get_args(call, nullptr, DBUS_TYPE_INT64, &value, DBUS_TYPE_INVALID);
    *us = value;
    return ok;
}

// Methods that succeed fall out of the chain to the shared empty reply; wrong arguments and
// unknown methods return from inside it.
DBusHandlerResult player_call(mpris_state* m, DBusMessage* call, const char* method) {
    player_screen* s = m->screen;
    if (std::strcmp(method, "Next") == 0) {
        track_step(s, 1);
    } else if (std::strcmp(method, "Previous") == 0) {
        track_step(s, -1);
    } else if (std::strcmp(method, "Pause") == 0) {
        // Leaves the stopped flag alone, so a Pause after Stop still shows Stopped.
        track_set_paused(s, 1);
    } else if (std::strcmp(method, "Play") == 0) {
        // mpris_serve clears the flag too, but only after all waiting calls are dispatched. With
        // Stop, Play and Pause in one batch it would still see a wanted pause, and the status
        // would read Stopped instead of Paused.
        m->stopped = false;
        track_set_paused(s, 0);
    } else if (std::strcmp(method, "PlayPause") == 0) {
        m->stopped = false;
        track_set_paused(s, !s->control.pause_wanted);
    } else if (std::strcmp(method, "Stop") == 0) {
        // The flag needs the pause beside it, since playback_status looks at it only while a pause
        // is wanted. The seek makes a later Play begin the same track from its start.
        m->stopped = true;
        track_set_paused(s, 1);
        track_seek_to(s, 0);
    } else if (std::strcmp(method, "Seek") == 0) {
        int64_t offset = 0;
        if (!position_arguments(call, nullptr, &offset))
            return reply_error(call, DBUS_ERROR_INVALID_ARGS, "an offset in microseconds is wanted");
        // At 170,000 ms of a 180,000 ms track, an offset of 15,000,000 gives 185,000,000, past
        // 180,000,000, so the next track is asked for. An offset of -200,000,000 gives a negative
        // target and seeks to 0. The narrowing cast is reached only for targets below the track's
        // length.
        int64_t target = microseconds(track_position_ms(s)) + offset;
        // Past the end is the next track; before the start is the start.
        if (target >= microseconds(track_length_ms(s))) track_step(s, 1);
        else track_seek_to(s, target < 0 ? 0 : static_cast<int32_t>(target / 1000));
    } else if (std::strcmp(method, "SetPosition") == 0) {
        const char* track = nullptr;
        int64_t at = 0;
        if (!position_arguments(call, &track, &at))
            return reply_error(call, DBUS_ERROR_INVALID_ARGS, "a track and a position are wanted");
        char id[64];
        // Built from the track of this moment, so a request a client made for the previous track
        // does not move the new one. Unlike Seek, a position equal to the length is accepted and
        // stays in this track.
        track_id(heard_track(m), id, sizeof id);
        // A position for another track, or outside this one, is ignored.
        if (std::strcmp(track, id) == 0 && at >= 0 && at <= microseconds(track_length_ms(s)))
            track_seek_to(s, static_cast<int32_t>(at / 1000));
    } else if (std::strcmp(method, "OpenUri") != 0) {
        // Leaves the answer to libdbus, which replies with an unknown-method error. OpenUri is let
        // past this branch and gets an empty reply.
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;  // the album plays no other files
    }
    return reply_empty(call);
}

DBusHandlerResult handle_call(DBusConnection*, DBusMessage* call, void* data) {
    auto* m = static_cast<mpris_state*>(data);
    // Anything but a method call expects no reply and is passed on.
    if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* interface = dbus_message_get_interface(call);
    const char* method = dbus_message_get_member(call);
    if (!method) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // The interface is optional in a D-Bus method call, and strcmp must not be given null.
    if (!interface) interface = "";
    if (std::strcmp(interface, kIntrospectable) == 0 && std::strcmp(method, "Introspect") == 0) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        if (!reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &kIntrospection, DBUS_TYPE_INVALID);
        send(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (std::strcmp(interface, kProperties) == 0) return properties_call(m, call, method);
    if (std::strcmp(interface, kPlayer) == 0) return player_call(m, call, method);
    if (std::strcmp(interface, kRoot) == 0) {
        if (std::strcmp(method, "Raise") == 0) device_raise(m->wm);
        else if (std::strcmp(method, "Quit") == 0) m->wm->exit_request = 1;
        else return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        // Quit has only set the flag that Escape sets as well, so its reply can still be queued
        // here and written by the serve under way.
        return reply_empty(call);
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// --- announcing changes ------------------------------------------------------------

announced now_showing(const mpris_state* m) {
    // Filled by position, so the order must follow the fields of announced. Braces evaluate left
    // to right: the clock is read right after the position it belongs to.
    return {playback_status(m), heard_track(m), track_length_ms(m->screen),
            master_volume.load(std::memory_order_relaxed), track_position_ms(m->screen), time_ms()};
}

void announce_changes(mpris_state* m) {
    announced now = now_showing(m);
    // A reference, not a copy: m->last may be replaced only after the position check below has
    // used it.
    const announced& was = m->last;
    // At most three names go in, so a null remains at the end, which append_properties needs to
    // stop.
    const char* changed[4] = {};
    int n = 0;
    if (std::strcmp(now.status, was.status) != 0) changed[n++] = "PlaybackStatus";
    // A new length on the same track also resends the metadata, as mpris:length is part of it.
    if (now.track != was.track || now.length_ms != was.length_ms) changed[n++] = "Metadata";
    // Exact comparison works because the value is copied, not computed. Changes by key arrive here
    // in the same way as those from the bus.
    if (now.volume != was.volume) changed[n++] = "Volume";
    // Position is never among the names: clients count it on by themselves from the status, and
    // only a jump is told, by Seeked.
    DBusMessage* signal = n > 0 ? dbus_message_new_signal(kPath, kProperties, "PropertiesChanged") : nullptr;
    if (signal) {
        DBusMessageIter out, invalidated;
        dbus_message_iter_init_append(signal, &out);
        dbus_message_iter_append_basic(&out, DBUS_TYPE_STRING, &kPlayer);
        // The snapshot only decides which names go out; the values are read again through the
        // property table.
        append_properties(&out, kPlayer, changed, m);
        // The signal's third argument lists properties that changed without their value. All
        // values are sent, so it is empty, but it must be there for the signature to match.
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &invalidated);
        dbus_message_iter_close_container(&out, &invalidated);
        send(signal);
    }
    // Where the position would be had nothing jumped: on by the time passed
    // while playing, still while paused.
    int32_t expected = was.position_ms;
    // The old status counts, as it held during the time that passed. From 30,000 ms, 16 ms of
    // playing expect 30,016; a seek 10 s onward shows about 40,016 instead, 10,000 off and well
    // over the limit.
    if (std::strcmp(was.status, "Playing") == 0) expected += clock_diff(now.at, was.at);
    // On a track change the position starts anew and Metadata has told of it, so no Seeked is
    // sent. A difference of exactly 500 ms is still let pass.
    if (now.track == was.track && std::abs(now.position_ms - expected) > kSeekedMs) {
        if (DBusMessage* seeked = dbus_message_new_signal(kPath, kPlayer, "Seeked")) {
            dbus_int64_t us = microseconds(now.position_ms);
            dbus_message_append_args(seeked, DBUS_TYPE_INT64, &us, DBUS_TYPE_INVALID);
            send(seeked);
        }
    }
    // Replaced on each call, signal or not, so a jump is measured between two neighbouring serves
    // and small deviations do not add up.
    m->last = now;
}

// The session bus the desktop runs: the one its address names, or the
// socket in the user's runtime folder. None is started here (libdbus would
// start a bus of its own for the display when it finds none, which no
// desktop component would listen to). Null, with the reason, when there is
// no bus.
DBusConnection* session_bus(DBusError* error) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    char runtime_bus[256];
    if (!address || !address[0]) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat st;
        // Unset or relative folders give -1 and so share the failure branch with a path that was
        // cut off.
        int n = runtime && runtime[0] == '/'
                    ? std::snprintf(runtime_bus, sizeof runtime_bus, "%s/bus", runtime)
                    : -1;
        // The length tests come first because runtime_bus is unwritten when n is -1, and stat must
        // not read it then.
        if (n < 0 || n >= static_cast<int>(sizeof runtime_bus) || stat(runtime_bus, &st) != 0 ||
            !S_ISSOCK(st.st_mode)) {
            dbus_set_error_const(error, DBUS_ERROR_NO_SERVER, "no DBUS_SESSION_BUS_ADDRESS and no bus socket");
            return nullptr;
        }
        // Room for the 10 characters of "unix:path=" and the 255 that runtime_bus can hold.
        char unix_address[300];
        std::snprintf(unix_address, sizeof unix_address, "unix:path=%s", runtime_bus);
        DBusConnection* bus = dbus_connection_open_private(unix_address, error);
        // A connection opened by address has not introduced itself to the bus yet, and without
        // that it can neither own a name nor get calls. dbus_bus_get_private, used below, does
        // this by itself.
        if (bus && !dbus_bus_register(bus, error)) {
            // A private connection must be closed before its last reference is dropped.
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
            return nullptr;
        }
        return bus;
    }
    return dbus_bus_get_private(DBUS_BUS_SESSION, error);
}

bool take_name(DBusConnection* bus, const char* name) {
    DBusError error;
    dbus_error_init(&error);
    // Without DO_NOT_QUEUE a second player would wait in line and be given the name later, when
    // the first one ends. A name already owned and a failed request both count as not taken, and
    // the caller tries its next choice.
    int result = dbus_bus_request_name(bus, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    dbus_error_free(&error);
    return result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

}  // namespace

// Must not run again before mpris_stop: the state is reset without closing a connection it may
// hold. On each failure bus stays null and the player goes on without media controls.
void mpris_start(player_screen* s, window_manager* wm) {
    mpris_state* m = &g_mpris;
    *m = mpris_state{};
    m->screen = s;
    m->wm = wm;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = session_bus(&error);
    if (!bus) {
        dprint("MPRIS: no session bus (%s), the desktop's media controls do not see the player\n",
               error.message ? error.message : "no address");
        dbus_error_free(&error);
        return;
    }
    // For connections from dbus_bus_get_private libdbus would otherwise end the whole process when
    // the bus goes away, past the program's own teardown.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // A second player takes a name of its own, as the interface allows.
    char name[128];
    // Process 4242 would ask for org.mpris.MediaPlayer2.velmora.instance4242.
    std::snprintf(name, sizeof name, "%s.instance%d", kBusName, static_cast<int>(getpid()));
    const char* taken = take_name(bus, kBusName) ? kBusName : take_name(bus, name) ? name : nullptr;
    // Only the message function is set; m, given at registration, is handed to it as data.
    static const DBusObjectPathVTable kTable = {nullptr, handle_call, nullptr, nullptr, nullptr, nullptr};
    if (!taken || !dbus_connection_try_register_object_path(bus, kPath, &kTable, m, &error)) {
        // take_name keeps its errors to itself, so an unset message here means that neither name
        // could be had.
        dprint("MPRIS: cannot serve on the session bus (%s)\n", error.message ? error.message : "name taken");
        dbus_error_free(&error);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        return;
    }
    m->bus = bus;
    // The baseline for the first serve, which then signals only what changed since. It also gives
    // last.status a string, which announce_changes compares without a null check.
    m->last = now_showing(m);
    dprint("MPRIS: serving as %s\n", taken);
}

void mpris_serve() {
    mpris_state* m = &g_mpris;
    if (!m->bus) return;
    // Reads and writes what the socket takes now, without waiting.
    if (!dbus_connection_read_write(m->bus, 0)) {
        dprint("MPRIS: the session bus went away\n");
        // Clears bus, so later serves return at once; no new connection is tried.
        mpris_stop();
        return;
    }
    // Each dispatch handles one message. The loop ends when the queue is empty and also when
    // memory runs short, so it does not spin on a call that cannot be answered now.
    while (dbus_connection_dispatch(m->bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    // After the calls and before the comparison: a resume by key clears the flag as well, and the
    // status announced next is already the right one.
    if (!m->screen->control.pause_wanted) m->stopped = false;
    announce_changes(m);
    // Sends off the replies and signals queued above now instead of at the next serve.
    dbus_connection_read_write(m->bus, 0);
}

void mpris_stop() {
    mpris_state* m = &g_mpris;
    if (!m->bus) return;
    // Waits until everything queued is written, so that a last reply is not lost with the
    // connection.
    dbus_connection_flush(m->bus);
    dbus_connection_close(m->bus);
    dbus_connection_unref(m->bus);
    // Makes a second stop, or a serve after it, return at once.
    m->bus = nullptr;
}
