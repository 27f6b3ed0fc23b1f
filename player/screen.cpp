// Player screen and track control: the textures, the desktop window, loading
// and starting tracks, the keys, and the animated picture drawn once per frame
// (background, credit block, progress, read-outs and the module network).
#include <GL/gl.h>
#include <cmath>
#include <sched.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/mem.h"
#include "base/random.h"
#include "player/player.h"
#include "player/player_font.h"
#include "player/readouts.h"
#include "player/tracks.h"
#include "song/zarnow.h"
#include "sound/sound_stream.h"
#include "wm/jpeg.h"
#include "wm/window_manager.h"

namespace {

// Fixed OpenGL texture names: no texture objects are created after start.
enum : GLuint { TEX_BACK = 2, TEX_LINK = 3, TEX_GLOW = 4, TEX_CODE0 = 5, TEX_CODE1 = 6, TEX_CODE2 = 7, TEX_FONT = 10 };

constexpr int kMaxRecords = ZARNOW_SNAP_MODULES;  // slots that have a level
constexpr float kCell = 6.0f / 580.0f * 3.2f;
constexpr float kNameCell = 6.0f / 580.0f;

struct module_record {
    int number;
    float x, y;
    float level;
    float level_copy;
    int present;
    float phase;
};

zarnow_engine* g_engine;
int track_index;
int net_offset_x, net_offset_y;
int new_track = 1;
int first_frame = 1;
int32_t start_time;
double prev_seconds;
float typed_chars;
int typing_done;
float volume_text_alpha;
module_record module_records[kMaxRecords];
void* texture_sources[6];  // the five pictures and the ridge
uint8_t* font_block;
window_manager* g_screen_wm;

void load_alpha_texture(GLuint name, int width, int height, const uint8_t* pixels) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels);
}

// Loads a picture into an alpha texture, one byte per pixel taken by pick
// from its R, G, B bytes (in place, at the start of the block). A picture
// that cannot be loaded leaves the texture empty.
template <typename Pick>
void load_picture(int source, const char* path, GLuint name, Pick pick) {
    auto* rgb = static_cast<uint8_t*>(load_jpeg_rgb24(path));
    texture_sources[source] = rgb;
    if (!rgb) return;
    int pixels = jpeg_width * jpeg_height;
    for (int i = 0; i < pixels; i++) rgb[i] = pick(rgb + 3 * i);
    load_alpha_texture(name, jpeg_width, jpeg_height, rgb);
}

void build_textures() {
    load_picture(0, "data/back.jpg", TEX_BACK,
                 [](const uint8_t* p) { return static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3); });
    auto* ridge = static_cast<uint8_t*>(mem_new(0, 16 * 16, "user_init"));
    texture_sources[1] = ridge;
    if (ridge) {
        static constexpr uint8_t kRow[16] = {0, 32, 64, 96, 128, 160, 192, 224, 255, 223, 191, 159, 127, 95, 63, 31};
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) ridge[y * 16 + x] = kRow[x];
        load_alpha_texture(TEX_LINK, 16, 16, ridge);
    }
    auto red = [](const uint8_t* p) { return p[0]; };
    load_picture(2, "data/glow.jpg", TEX_GLOW, red);
    load_picture(3, "data/code0.jpg", TEX_CODE0, red);
    load_picture(4, "data/code1.jpg", TEX_CODE1, red);
    load_picture(5, "data/code2.jpg", TEX_CODE2, red);
    font_block = static_cast<uint8_t*>(mem_new(0, 8192, "user_init"));
    if (font_block) {
        player_font_table font = build_player_font();
        for (int row = 0; row < 1024; row++)
            for (int bit = 0; bit < 8; bit++) font_block[row * 8 + bit] = (font.rows[row] >> (7 - bit)) & 1 ? 255 : 0;
        load_alpha_texture(TEX_FONT, 8, 1024, font_block);
    }
}

int desktop_handler(wm_event* event, window_manager*) {
    switch (event->type) {
    case WM_EVENT_CREATED:
    case WM_EVENT_CLOSING:
    case WM_EVENT_DRAW: return 1;
    default: return 0;
    }
}

void centre_network() {
    int xs[kMaxRecords], ys[kMaxRecords], count = 0;
    modnet_net* net = g_engine->net;
    for (int i = 0; net && i < net->modules_num && count < kMaxRecords; i++) {
        if (!(net->modules[i].flags & MODNET_FLAG_EXISTS)) continue;
        xs[count] = net->modules[i].x;
        ys[count] = net->modules[i].y;
        count++;
    }
    network_offset(xs, ys, count, &net_offset_x, &net_offset_y);
}

void load_track() {
    new_track = 1;
    const char* path = track_table[track_index].path;
    if (!path || !path[0]) return;
    zarnow_load_song(path, g_engine);
    centre_network();
    fade_out.store(0, std::memory_order_relaxed);
    zarnow_play_from_beginning(g_engine);
    g_engine->stop_at_end = 1;
}

void prev_track() {
    track_index--;
    if (track_index < 0) track_index = track_count() - 1;
    load_track();
}

// Fades the output to silence before the forward change. The wait follows
// the audio thread; when that thread no longer runs nothing would lower the
// gain, so the wait ends at once (and is bounded in any case).
void wait_for_fade() {
    fade_gain.store(1.0f, std::memory_order_relaxed);
    fade_out.store(1, std::memory_order_relaxed);
    int32_t start = time_ms();
    while (fade_gain.load(std::memory_order_relaxed) > 0 && sound_stream_running()) {
        if (clock_diff(time_ms(), start) > 2 * ticks_per_second()) break;
        usleep(500);
    }
}

void next_track() {
    track_index++;
    if (track_index >= track_count()) track_index = 0;
    wait_for_fade();
    load_track();
}

// Draws a text from (x0, y) with cells of w x h, at most typed_chars
// characters; letters are drawn as capitals, a byte of 128 or more ends it.
void draw_text(const char* text, float x0, float y, float w, float h) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, TEX_FONT);
    glBegin(GL_QUADS);
    float x = x0;
    int taken = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && *p < 128; p++) {
        if (taken >= typed_chars) break;
        taken++;
        int c = *p >= 'a' ? *p - 32 : *p;
        if (c == '\n') {
            x = x0;
            y -= h;
        } else if (c == '\r') {
        } else if (c == ' ') {
            x += w;
        } else {
            float t0 = (8.0f * c) / 1024.0f, t1 = (8.0f * c + 6.0f) / 1024.0f;
            glTexCoord2f(0, t1);
            glVertex2f(x, y);
            glTexCoord2f(0.75f, t1);
            glVertex2f(x + w, y);
            glTexCoord2f(0.75f, t0);
            glVertex2f(x + w, y + h);
            glTexCoord2f(0, t0);
            glVertex2f(x, y + h);
            x += w;
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void textured_square(GLuint texture, float half) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(-half, -half);
    glTexCoord2f(1, 1);
    glVertex2f(half, -half);
    glTexCoord2f(1, 0);
    glVertex2f(half, half);
    glTexCoord2f(0, 0);
    glVertex2f(-half, half);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void draw_background(double seconds, float xs, float ys) {
    glPushMatrix();
    glScalef(1.0f, ys < 1 ? 0.0f : xs / ys, 1.0f);
    glScalef(1.5f, 1.5f, 1.0f);
    glPushMatrix();
    glRotatef(static_cast<float>(2.0 * seconds), 0, 0, 1);
    glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
    textured_square(TEX_BACK, 1.0f);
    glPopMatrix();
    glRotatef(static_cast<float>(-seconds), 0, 0, 1);
    glColor4f(0, 0, 0, 1);
    textured_square(TEX_BACK, 1.0f);
    glPopMatrix();
}

void draw_credits(float L, float E) {
    glColor4f(1, 1, 1, 0.3f);
    draw_text("Hollowtide:", L, E, kCell, kCell);
    glColor4f(1, 1, 1, 1);
    draw_text("\nVelmora", L, E, kCell, kCell);
    glColor4f(1, 1, 1, 0.3f);
    draw_text("!\n!\n!", L + 20 * kCell, E, kCell, kCell);
    glColor4f(1, 1, 1, 1);
    char number[3];
    format_track_number(track_index, number);
    draw_text(number, L + 22 * kCell, E - kCell, kCell, kCell);
    const char* title = track_table[track_index].title;
    draw_text(title ? title : "", L + 25 * kCell, E - kCell, kCell, kCell);

    float p = g_engine->song_lines > 0 ? static_cast<float>(zarnow_get_visual(VISUAL_LINE, g_engine)) / g_engine->song_lines : 0;
    float x1 = L + p * 19 * kCell, top = E - kCell - kCell / 10, bottom = E - 2 * kCell + kCell / 10;
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, 0.7f);
    glVertex2f(L, top);
    glColor4f(1, 1, 1, 0.5f);
    glVertex2f(x1, top);
    glVertex2f(x1, bottom);
    glColor4f(1, 1, 1, 0.7f);
    glVertex2f(L, bottom);
    glEnd();
}

void draw_top_block(double seconds, float L, float T) {
    float a = static_cast<float>(1.0 - seconds / 32.0);
    if (a > 0) {
        glColor4f(1, 1, 1, a);
        draw_text("\n\n\nControl keys:\nLEFT/RIGHT - previous/next track\nUP/DOWN - volume up/down", L, T, kCell, kCell);
    }
    volume_text_alpha -= static_cast<float>(seconds - prev_seconds);
    if (volume_text_alpha < 0) volume_text_alpha = 0;
    if (volume_text_alpha > 0) {
        char text[32];
        format_volume(master_volume.load(std::memory_order_relaxed), text);
        glColor4f(1, 1, 1, volume_text_alpha);
        draw_text(text, L, T, kCell, kCell);
    }
    int rate = g_engine->net && g_engine->net->sampling_freq > 0 ? g_engine->net->sampling_freq : 44100;
    char total[8], elapsed[8], both[20];
    format_minutes(g_engine->song_frames / rate, total);
    format_minutes(clock_diff(time_ms(), g_engine->start_time) / ticks_per_second(), elapsed);
    sprint(both, "%s / %s", elapsed, total);
    glColor4f(1, 1, 1, 1);
    draw_text(both, L, T, kCell, kCell);
}

void update_records(int n) {
    modnet_net* net = g_engine->net;
    for (int i = 0; i < n; i++) {
        module_record& r = module_records[i];
        const modnet_module& m = net->modules[i];
        if (!(m.flags & MODNET_FLAG_EXISTS)) {
            r.present = 0;
            continue;
        }
        r.number = i;
        r.x = static_cast<float>(net_offset_x + m.x - 512);
        r.y = static_cast<float>(512 - net_offset_y - m.y);
        r.present = 1;
        float v = static_cast<float>(zarnow_get_visual(VISUAL_MODULE + i, g_engine));
        float level = net->global_volume * (v / 32768.0f) / 256.0f * 2.4f;
        r.level = r.level_copy = level < 1 ? level : 1;
        if (new_track) r.phase = 0;
    }
    new_track = 0;
}

void draw_links(int n) {
    modnet_net* net = g_engine->net;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, TEX_LINK);
    glBegin(GL_LINES);
    for (int i = 0; i < n; i++) {
        const module_record& r = module_records[i];
        const modnet_module& m = net->modules[i];
        if (!r.present || !m.links) continue;
        for (int k = 0; k < m.links_num; k++) {
            int s = m.links[k];
            if (s < 0 || s >= n || !module_records[s].present) continue;
            const module_record& src = module_records[s];
            glColor4f(1, 1, 1, src.level);
            glTexCoord2f(src.phase, src.phase);
            glVertex2f(r.x / 1024, r.y / 1024);
            glTexCoord2f(src.phase + 10, src.phase + 10);
            glVertex2f(src.x / 1024, src.y / 1024);
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void glow_sprite(float cx, float cy, float angle, float half, float alpha) {
    glPushMatrix();
    glTranslatef(cx, cy, 0);
    glRotatef(angle, 0, 0, 1);
    glColor4f(1, 1, 1, alpha);
    textured_square(TEX_GLOW, half);
    glPopMatrix();
}

void draw_box(module_record& r, double seconds) {
    const modnet_module& m = g_engine->net->modules[r.number];
    float cx = r.x / 1024, cy = r.y / 1024;
    float R = cx - 0.04f, B = cy - 0.04f;
    bool lit = r.level > 0 || r.number == 0;
    if (lit) {
        GLuint tex = r.number == 0 ? TEX_GLOW : (r.number % 2 == 0 ? TEX_CODE0 : TEX_CODE1);
        float alpha = static_cast<float>(std::sin(4 * seconds + r.number) / 20 + 0.5);
        r.phase += r.level / 34;
        glColor4f(1, 1, 1, alpha);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, tex);
        glBegin(GL_QUADS);
        if (r.number == 0) {
            glTexCoord2f(0, 1);
            glVertex2f(R, B);
            glTexCoord2f(1, 1);
            glVertex2f(R + 0.08f, B);
            glTexCoord2f(1, 0);
            glVertex2f(R + 0.08f, B + 0.08f);
            glTexCoord2f(0, 0);
            glVertex2f(R, B + 0.08f);
        } else {
            float h = (r.level * 1.3f < 1 ? r.level * 1.3f : 1) * 0.04f;
            glTexCoord2f(r.phase, 1);
            glVertex2f(R, cy - h);
            glTexCoord2f(r.phase + 1, 1);
            glVertex2f(R + 0.08f, cy - h);
            glTexCoord2f(r.phase + 1, 0);
            glVertex2f(R + 0.08f, cy + h);
            glTexCoord2f(r.phase, 0);
            glVertex2f(R, cy + h);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        draw_text(m.name, R, B + 0.082f, kNameCell, kNameCell);
    }
    glColor4f(1, 1, 1, lit ? 0.08f : 0.02f);
    glBegin(GL_LINE_STRIP);
    glVertex2f(R, B);
    glVertex2f(R + 0.08f, B);
    glVertex2f(R + 0.08f, B + 0.08f);
    glVertex2f(R, B + 0.08f);
    glVertex2f(R, B);
    glEnd();
    float angle = static_cast<float>(8 * seconds);
    glow_sprite(cx, cy, angle, r.level / 10 + 0.28f, r.level * 0.6f);
    glow_sprite(cx, cy, -angle, 0.1f, r.level);
    glow_sprite(cx, cy, 0, 0.025f, r.level);
    glPushMatrix();
    glTranslatef(cx, cy, 0);
    glScalef(8, 0.1f, 1);
    glColor4f(1, 1, 1, r.level * 0.35f);
    textured_square(TEX_GLOW, 0.1f);
    glPopMatrix();
}

void draw_network(double seconds) {
    modnet_net* net = g_engine->net;
    if (!net) return;
    int n = static_cast<int>(typed_chars);
    int slots = net->modules_num < kMaxRecords ? net->modules_num : kMaxRecords;
    if (n > slots) n = slots;
    if (n < 1) return;
    update_records(n);
    glPushMatrix();
    glScalef(1.6f, 1.6f, 1);
    draw_links(n);
    glDisable(GL_LINE_SMOOTH);
    for (int i = 0; i < n; i++)
        if (module_records[i].present) draw_box(module_records[i], seconds);
    glPopMatrix();
}

void draw_frame(window_manager* wm) {
    int32_t now = time_ms();
    if (first_frame) {
        start_time = now;
        first_frame = 0;
    }
    double seconds = static_cast<double>(clock_diff(now, start_time)) / ticks_per_second();
    if (!typing_done) {
        typed_chars = static_cast<float>(seconds * 20);
        if (typed_chars > 512) typing_done = 1;
    }
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    float xs = static_cast<float>(wm->screen_xsize), ys = static_cast<float>(wm->screen_ysize);
    draw_background(seconds, xs, ys);
    glPushMatrix();
    glScalef(xs > 0 ? ys / xs : 1, 1, 1);
    float X = ys > 0 ? xs / ys : 1;
    glEnable(GL_LINE_SMOOTH);
    float L = -X + 2 * kCell, E = -1 + 4 * kCell, T = 1 - 3 * kCell;
    draw_credits(L, E);
    glColor4f(1, 1, 1, 0.1f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(-X + kCell, 1 - kCell);
    glVertex2f(X - kCell, 1 - kCell);
    glVertex2f(X - kCell, kCell - 1);
    glVertex2f(-X + kCell, kCell - 1);
    glEnd();
    draw_top_block(seconds, L, T);
    draw_network(seconds);
    glPopMatrix();
    glPopMatrix();
    prev_seconds = seconds;
    glEnable(GL_DEPTH_TEST);
    if (g_engine->song_finished) next_track();
}

}  // namespace

void user_init(window_manager* wm) {
    g_screen_wm = wm;
    set_seed(2);
    pseudo_random();
    pseudo_random();
    build_textures();
    window* desktop = new_window("Desktop", 0, 0, wm->screen_xsize, wm->screen_ysize, 0xFFFFFFFF, nullptr,
                                 desktop_handler, wm);
    show_window(desktop);
    recalc_regions(wm);
    draw_window(desktop, wm);
    g_engine = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "user_init"));
    zarnow_engine_init(0, g_engine);
    g_sound_stream.user_data.store(g_engine, std::memory_order_release);
    load_track();
}

void user_close(window_manager* wm) {
    sound_stream_lock();
    zarnow_engine_close(g_engine);
    g_sound_stream.user_data.store(nullptr, std::memory_order_release);
    sound_stream_unlock();
    mem_free(g_engine);
    g_engine = nullptr;
    if (wm->desktop) remove_window(wm->desktop, wm);
    for (void*& block : texture_sources) {
        mem_free(block);
        block = nullptr;
    }
    mem_free(font_block);
    font_block = nullptr;
}

int app_event_handler(wm_event* event, window_manager* wm) {
    switch (event->type) {
    case WM_EVENT_KEY_DOWN:
        switch (event->key) {
        case KEY_UP:
            master_volume.store(static_cast<float>(master_volume.load() + 0.1), std::memory_order_relaxed);
            volume_text_alpha = 1;
            break;
        case KEY_DOWN:
            if (master_volume.load() > 0) master_volume.store(static_cast<float>(master_volume.load() - 0.1));
            volume_text_alpha = 1;
            break;
        case KEY_RIGHT: next_track(); break;
        case KEY_LEFT: prev_track(); break;
        case KEY_ESCAPE: wm->exit_request = 1; break;
        default: break;
        }
        return 1;
    case WM_EVENT_DISPLAY_CLOSED:
        wm->exit_request = 1;
        return 1;
    case WM_EVENT_FRAME:
        if (g_engine) draw_frame(wm);
        return 1;
    default: return 0;
    }
}
