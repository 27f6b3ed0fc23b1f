// SPDX-License-Identifier: MIT
// The network's document commands, judged by the bytes saving gives: each
// does what it says in the song and in the playing copy, its undo gives the
// song as it was byte for byte (the module table's size, the free entries of
// link arrays and every record of a removed module included), its redo the
// song as the command left it. Then the refusals (a cycle, the network's
// limit, the output module) and commands short of memory.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/mem.h"
#include "modnet/filter_data.h"
#include "modnet/types.h"
#include "studio/commands.h"
#include "studio_fixture.h"

namespace {

// The commands name a type by its index in modnet_types, while the tests know the handler; this
// finds the one from the other, or -1 when the table lacks it.
int type_index(modnet_handler handler) {
    for (int i = 0; i < MODNET_TYPES_NUM; i++)
        if (modnet_types[i] == handler) return i;
    return -1;
}

// The network every case starts from, saved in folder:
//   slot 0: the output, fed by the Filter and the Echo
//   slot 1: a Generator, feeding the Filter
//   slot 2: a Filter with its Frequency at 1234, feeding the output
//   slot 3: an Echo, feeding the output
// Four records fill the table's first step (of four slots) exactly, so a new
// module grows it.
std::string small_network(const scratch_folder& folder) {
    test_document t;
    modnet_net* net = t.doc.song->net;
    int g = modnet_add_synth(generator_handler, nullptr, 0, 100, 200, 0, net);
    int f = modnet_add_synth(filter_handler, nullptr, 0, 300, 200, 0, net);
    int e = modnet_add_synth(echo_handler, nullptr, 0, 300, 400, 0, net);
    // The cases write slots as plain numbers, so modules added in another order would make them
    // test the wrong ones.
    EXPECT_EQ(g, 1);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(e, 3);
    *net->modules[f].ctls[filter::CTL_FREQ].value = 1234;
    for (int m : {g, f, e}) modnet_setup_finished(m, net);
    // modnet_make_link takes the module that is fed first and its source second. link_modules in
    // the cases below goes the other way, source first: 3, 2 there means the Echo into the Filter.
    modnet_make_link(f, g, net);
    modnet_make_link(0, f, net);
    modnet_make_link(0, e, net);
    return save_song(t, folder, "network.zarnow");
}

// The sources that feed module m (free entries left out).
std::vector<int> sources(const zarnow_engine* e, int m) {
    // The order of the entries is kept, so comparing with {1, 3} also checks which link came
    // first. A module may have no link array at all, hence the test of the pointer.
    std::vector<int> list;
    const modnet_module& mod = e->net->modules[m];
    for (int32_t k = 0; mod.links && k < mod.links_num; k++)
        if (mod.links[k] >= 0) list.push_back(mod.links[k]);
    return list;
}

bool exists(const zarnow_engine* e, int m) {
    // The bound comes first because undoing an added module makes the table smaller again: a slot
    // past its end counts as absent and is not read. Inside the table a removed module leaves its
    // slot behind, and only the flag tells.
    return m < e->net->modules_num && (e->net->modules[m].flags & MODNET_FLAG_EXISTS);
}

void expect_mirrored(test_document& t, const char* when) {
    // The saved bytes of both engines are compared, so any saved part of a module that a command
    // sets in only one of them shows up here.
    EXPECT_TRUE(song_bytes(t.doc.song) == song_bytes(t.doc.sound)) << "the playing copy follows the song " << when;
}

// At namespace scope for two reasons: the lambdas below capture nothing, and remove_modules gets a
// pointer to the slots, which here stays valid however long a command keeps it.
const int kGeneratorAndEcho[] = {1, 3};
const int kFilter[] = {2};
const int kOutput[] = {0};

// A case builds its command through make because applying writes into the command (an added
// module's slot, for one), so each run needs a new one. expect runs twice, after the command and
// after the redo, and so may only look at the document.
struct network_case {
    const char* what;
    std::function<document_command()> make;
    std::function<void(test_document&)> expect;  // the song (and copy) after the command
};

}  // namespace

TEST(NetworkCommands, EachCommandItsUndoAndItsRedo) {
    scratch_folder folder;
    const std::string path = small_network(folder);
    const network_case cases[] = {
        {"a Filter added in the table's next step", [] { return add_module(type_index(filter_handler), -50, 700); },
         [](test_document& t) {
             for (zarnow_engine* e : {t.doc.song, t.doc.sound}) {
                 // Guards the reading of slot 4 below. The ASSERT leaves only this lambda, and the
                 // test goes on with its other checks.
                 ASSERT_TRUE(exists(e, 4));
                 EXPECT_EQ(e->net->modules_num, 8) << "four slots, then a step of four more";
                 const modnet_module& m = e->net->modules[4];
                 EXPECT_EQ(m.handler, filter_handler);
                 EXPECT_STREQ(m.name, "Filter2") << "the second Filter";
                 EXPECT_EQ(m.x, -50);
                 EXPECT_EQ(m.y, 700);
                 EXPECT_TRUE(sources(e, 4).empty());
             }
             EXPECT_EQ(t.doc.marks.selected_module, 4);
         }},
        {"the Filter removed with its links in and out", [] { return remove_modules(kFilter, 1); },
         [](test_document& t) {
             for (zarnow_engine* e : {t.doc.song, t.doc.sound}) {
                 EXPECT_FALSE(exists(e, 2));
                 // The output had the Filter and the Echo as sources. Only the Echo is left,
                 // whether the Filter's entry was freed or taken out, since sources() skips free
                 // entries.
                 EXPECT_EQ(sources(e, 0), std::vector<int>{3});
                 EXPECT_TRUE(exists(e, 1) && exists(e, 3));
             }
         }},
        {"two modules removed at once", [] { return remove_modules(kGeneratorAndEcho, 2); },
         [](test_document& t) {
             // One module is looked for in the song and the other in the playing copy;
             // expect_mirrored covers the remaining two.
             EXPECT_FALSE(exists(t.doc.song, 1));
             EXPECT_FALSE(exists(t.doc.sound, 3));
             EXPECT_TRUE(sources(t.doc.song, 2).empty());
             EXPECT_EQ(sources(t.doc.song, 0), std::vector<int>{2});
         }},
        {"the Echo linked into the Filter", [] { return link_modules(DOC_LINK_MODULES, 3, 2); },
         [](test_document& t) {
             // The new source stands after the one that was there, in both engines.
             EXPECT_EQ(sources(t.doc.song, 2), (std::vector<int>{1, 3}));
             EXPECT_EQ(sources(t.doc.sound, 2), (std::vector<int>{1, 3}));
         }},
        {"the Filter unlinked from the output", [] { return link_modules(DOC_UNLINK_MODULES, 2, 0); },
         [](test_document& t) {
             EXPECT_EQ(sources(t.doc.song, 0), std::vector<int>{3});
             EXPECT_EQ(sources(t.doc.sound, 0), std::vector<int>{3});
         }},
        {"a link named the other way round goes as well", [] { return link_modules(DOC_UNLINK_MODULES, 2, 1); },
         [](test_document& t) { EXPECT_TRUE(sources(t.doc.song, 2).empty()); }},
        {"the Generator renamed", [] { return rename_module(1, "Lead"); },
         [](test_document& t) {
             EXPECT_STREQ(t.doc.song->net->modules[1].name, "Lead");
             EXPECT_STREQ(t.doc.sound->net->modules[1].name, "Lead");
         }},
        {"the Generator solo", [] { return module_flags(1, MODNET_FLAG_SOLO); },
         [](test_document& t) {
             EXPECT_TRUE(t.doc.sound->net->modules[1].flags & MODNET_FLAG_SOLO);
             EXPECT_FALSE(t.doc.sound->net->modules[1].flags & MODNET_FLAG_MUTE);
         }},
        {"the Echo muted", [] { return module_flags(3, MODNET_FLAG_MUTE); },
         [](test_document& t) { EXPECT_TRUE(t.doc.song->net->modules[3].flags & MODNET_FLAG_MUTE); }},
        {"the Filter moved", [] { return move_module(2, 333, -44); },
         [](test_document& t) { EXPECT_EQ(t.doc.sound->net->modules[2].y, -44); }},
    };
    for (const network_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case opens the file anew, so none depends on what an earlier one left in the table
        // or the history.
        test_document t;
        open_song(t, path);
        const std::string before = song_bytes(t.doc.song);
        document_command command = c.make();
        ASSERT_EQ(document_apply(&t.doc, &command), 0);
        c.expect(t);
        expect_mirrored(t, "after the command");
        EXPECT_EQ(t.doc.changed, 1);
        const std::string after = song_bytes(t.doc.song);
        // Without this a command that did nothing would pass, as its undo and redo would trivially
        // give the same bytes.
        EXPECT_FALSE(after == before) << "the command changed the song";
        ASSERT_NE(document_undo_label(&t.doc), nullptr);

        ASSERT_EQ(document_undo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == before) << "undo gives the song as it was";
        expect_mirrored(t, "after the undo");
        // Undoing back to the state that was opened clears the changed mark, so it follows the
        // history and does not just record that something was once done.
        EXPECT_EQ(t.doc.changed, 0);

        ASSERT_EQ(document_redo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == after) << "redo gives the song as the command left it";
        c.expect(t);
        expect_mirrored(t, "after the redo");
        // The redo must leave an entry that can be undone in its turn, with the same bytes as the
        // first undo gave.
        ASSERT_EQ(document_undo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == before);
    }
}

TEST(NetworkCommands, RefusedCommandsChangeNothingAndSayWhy) {
    scratch_folder folder;
    const std::string path = small_network(folder);
    struct refusal {
        const char* what;
        std::function<document_command()> make;
        const char* said;  // the refusal's words, null when the command just does nothing
    };
    // Two kinds of refusal: with words, for what a user should be told, and with null, for
    // commands that would change nothing or name something that cannot be changed. Both end in 1
    // from document_apply.
    const refusal cases[] = {
        // Generator -> Filter already: Filter -> Generator closes the ring.
        {"a cycle of two", [] { return link_modules(DOC_LINK_MODULES, 2, 1); },
         "A link from Filter to Generator would close a cycle"},
        {"a module into itself", [] { return link_modules(DOC_LINK_MODULES, 3, 3); },
         "A link from Echo to Echo would close a cycle"},
        {"a link there is", [] { return link_modules(DOC_LINK_MODULES, 1, 2); }, "Generator and Filter are linked already"},
        {"the output as a source", [] { return link_modules(DOC_LINK_MODULES, 0, 3); },
         "The output module feeds no other module"},
        {"the output removed", [] { return remove_modules(kOutput, 1); }, nullptr},
        {"a link that is not there removed", [] { return link_modules(DOC_UNLINK_MODULES, 1, 3); }, nullptr},
        {"a name as it is", [] { return rename_module(2, "Filter"); }, nullptr},
        {"the output muted", [] { return module_flags(0, MODNET_FLAG_MUTE); }, nullptr},
        {"a type that is not there", [] { return add_module(MODNET_TYPES_NUM, 0, 0); }, nullptr},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        test_document t;
        open_song(t, path);
        const std::string before = song_bytes(t.doc.song);
        document_command command = c.make();
        char why[160] = "";
        // Asked before applying, as it only looks at the document. Null does not promise that the
        // command will work: the cases without words get null here and are still turned down
        // below.
        const char* said = network_command_refusal(&t.doc, &command, why, sizeof why);
        if (c.said) EXPECT_STREQ(said, c.said);
        else EXPECT_EQ(said, nullptr);
        EXPECT_EQ(document_apply(&t.doc, &command), 1);
        EXPECT_TRUE(song_bytes(t.doc.song) == before);
        EXPECT_EQ(document_undo_label(&t.doc), nullptr) << "no history entry";
    }
}

TEST(NetworkCommands, TheNetworksLimitRefusesOneModuleMore) {
    scratch_folder folder;
    test_document t;
    open_song(t, small_network(folder));
    // 4 modules, then 252 more fill the 256 slots.
    const int generator = type_index(generator_handler);
    // Starts at 4, the first slot small_network leaves free, and runs to 255: 252 modules. Each
    // must land in slot i, so the table fills without gaps.
    for (int i = 4; i < MODNET_MAX_MODULES; i++) {
        document_command add = add_module(generator, i, 0);
        ASSERT_EQ(document_apply(&t.doc, &add), 0) << i;
        ASSERT_EQ(add.module, i);
    }
    EXPECT_EQ(t.doc.song->net->modules_num, MODNET_MAX_MODULES);
    const std::string full = song_bytes(t.doc.song);
    // This one command is used three times: refused here, allowed once a slot is free, then
    // applied. A refusal must leave it fit to be applied later.
    document_command more = add_module(generator, 0, 0);
    char why[160];
    EXPECT_STREQ(network_command_refusal(&t.doc, &more, why, sizeof why), "The network holds 256 modules at most");
    EXPECT_EQ(document_apply(&t.doc, &more), 1);
    EXPECT_TRUE(song_bytes(t.doc.song) == full);
    // A removed module frees its slot for the next one, which takes it.
    const int slot = 100;
    document_command remove = remove_modules(&slot, 1);
    ASSERT_EQ(document_apply(&t.doc, &remove), 0);
    // The answer depends on the document as it is now, so the same command that was refused above
    // passes with 255 modules.
    EXPECT_EQ(network_command_refusal(&t.doc, &more, why, sizeof why), nullptr);
    ASSERT_EQ(document_apply(&t.doc, &more), 0);
    EXPECT_EQ(more.module, 100);
    expect_mirrored(t, "after filling the network");
}

TEST(NetworkCommands, MuteAndSoloSilenceThePlayingCopy) {
    scratch_folder folder;
    test_document t;
    open_song(t, small_network(folder));
    // The Generator feeds the output through the Filter; a note on it is
    // heard unless it is muted, or another module is solo.
    auto sounds = [&] {
        zarnow_cell note{49, 0, 2, 0, 0, 0};  // module numbers in cells count from 1
        zarnow_send_event(&note, 0, t.doc.sound);
        std::vector<int16_t> buffer(8192 * 2);
        zarnow_render(0, buffer.data(), 8192, 2, 44100, 0, t.doc.sound);
        int peak = 0;
        // Widened to int first: the absolute value of -32768 is 32768, which does not fit in 16
        // bits.
        for (int16_t v : buffer) peak = std::max(peak, std::abs(static_cast<int>(v)));
        zarnow_cell off{128, 0, 2, 0, 0, 0};
        zarnow_send_event(&off, 0, t.doc.sound);
        std::vector<int16_t> tail(44100 * 2);
        zarnow_render(0, tail.data(), 44100, 2, 44100, 0, t.doc.sound);
        return peak;
    };
    const int open_peak = sounds();
    // Shows that the note is heard at all; otherwise the checks for silence below would pass on a
    // network that makes no sound.
    EXPECT_GT(open_peak, 1000);
    document_command mute = module_flags(1, MODNET_FLAG_MUTE);
    ASSERT_EQ(document_apply(&t.doc, &mute), 0);
    EXPECT_LT(sounds(), 10) << "muted";
    ASSERT_EQ(document_undo(&t.doc), 0);
    // Half the first peak is enough, as the question is only whether the sound is back, not
    // whether it is the same to the sample.
    EXPECT_GT(sounds(), open_peak / 2) << "heard again";
    // The note still goes to the Generator. Only the flag on another module, one that plays
    // nothing here, can make it silent.
    document_command solo = module_flags(3, MODNET_FLAG_SOLO);
    ASSERT_EQ(document_apply(&t.doc, &solo), 0);
    EXPECT_LT(sounds(), 10) << "the Echo solo silences the Generator";
}

// The playing copy renders between the commands, as the audio thread would
// while the song plays: a Generator added and linked is heard, removed it
// is silent, and its removal undone it is heard again through its links.
TEST(NetworkCommands, ThePlayingCopySoundsAsTheNetworkBecomes) {
    scratch_folder folder;
    test_document t;
    open_song(t, small_network(folder));
    std::vector<int16_t> buffer(4096 * 2);
    // Like the measurement in the test above, but for any module and in blocks: four of 4096
    // frames for the peak, about 0.37 s, then twenty, about 1.9 s, for the note to die away. Each
    // block overwrites the buffer, so the peak is gathered block by block.
    auto peak_of_note = [&](int module) {
        zarnow_cell note{49, 0, static_cast<uint8_t>(module + 1), 0, 0, 0};
        zarnow_send_event(&note, 1, t.doc.sound);
        int peak = 0;
        for (int block = 0; block < 4; block++) {
            zarnow_render(0, buffer.data(), 4096, 2, 44100, 0, t.doc.sound);
            for (int16_t v : buffer) peak = std::max(peak, std::abs(static_cast<int>(v)));
        }
        zarnow_cell off{128, 0, static_cast<uint8_t>(module + 1), 0, 0, 0};
        zarnow_send_event(&off, 1, t.doc.sound);
        for (int block = 0; block < 20; block++) zarnow_render(0, buffer.data(), 4096, 2, 44100, 0, t.doc.sound);
        return peak;
    };
    document_command add = add_module(type_index(generator_handler), 0, 0);
    ASSERT_EQ(document_apply(&t.doc, &add), 0);
    // Applying the command filled in the slot the new module got; before that the number means
    // nothing.
    const int g = add.module;
    EXPECT_LT(peak_of_note(g), 10) << "not linked yet";
    document_command link = link_modules(DOC_LINK_MODULES, g, 0);
    ASSERT_EQ(document_apply(&t.doc, &link), 0);
    const int heard = peak_of_note(g);
    EXPECT_GT(heard, 1000) << "linked into the output";
    // Outlives the command and its undo, as remove_modules is given a pointer and not the numbers
    // themselves.
    const int gone[] = {g};
    document_command remove = remove_modules(gone, 1);
    ASSERT_EQ(document_apply(&t.doc, &remove), 0);
    // The note is sent to a slot whose module is gone, which the playing copy has to bear without
    // a sound.
    EXPECT_LT(peak_of_note(g), 10) << "removed";
    ASSERT_EQ(document_undo(&t.doc), 0);
    // Exactly the same peak, not just a loud one: the module must come back with the settings it
    // had and linked as before.
    EXPECT_EQ(peak_of_note(g), heard) << "back, with its link";
    // The history now holds the adding and the linking, so this undo takes the link away and
    // leaves the module in place, silent as it was before.
    ASSERT_EQ(document_undo(&t.doc), 0);
    EXPECT_LT(peak_of_note(g), 10) << "the link undone";
}

TEST(NetworkCommands, ACommandShortOfMemoryLeavesTheSongAsItWas) {
    scratch_folder folder;
    const std::string path = small_network(folder);
    const network_case cases[] = {
        {"adding", [] { return add_module(type_index(echo_handler), 0, 0); }, nullptr},
        {"removing", [] { return remove_modules(kFilter, 1); }, nullptr},
        {"linking", [] { return link_modules(DOC_LINK_MODULES, 3, 2); }, nullptr},
    };
    for (const network_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes the first allocation fail, then the second, and so on until the command gets
        // through. A command with three allocations is refused for fail = 1, 2 and 3 and works at
        // 4. There is no upper limit: a command that never succeeded would keep the loop running.
        for (int64_t fail = 1;; fail++) {
            test_document t;
            open_song(t, path);
            const std::string before = song_bytes(t.doc.song);
            document_command command = c.make();
            // Set only after the document is open and the command is made, so the count covers the
            // command's own allocations.
            mem_fail_allocations(fail, 1);
            const int result = document_apply(&t.doc, &command);
            // Switched off before anything else runs, since the comparisons below save both
            // engines and need memory themselves.
            mem_fail_allocations(0, 0);
            // Checked whatever the result: a command that fails halfway must not have reached one
            // engine and not the other.
            expect_mirrored(t, "after the failure");
            if (result == 1) {
                EXPECT_TRUE(song_bytes(t.doc.song) == before) << "failing allocation " << fail;
                continue;
            }
            // The round in which the command works is undone as well, to show that counting its
            // allocations did not disturb its history entry.
            ASSERT_EQ(document_undo(&t.doc), 0);
            EXPECT_TRUE(song_bytes(t.doc.song) == before);
            // At least one round must have failed first, or the loop has tested no shortage at
            // all.
            EXPECT_GT(fail, 1) << "the command allocates";
            break;
        }
    }
}
