// SPDX-License-Identifier: MIT
// The module network, drawn in network view units: a module's stored
// position, less the field's centre and plus the centring offset, divided by
// 1024, and the whole view scaled by 1.6, so that a network 1024 units wide
// spans 1.6 half-screen heights. Each box is 0.08 units square on its module.
#include "player/network_view.h"

#include <GL/gl.h>

#include <cmath>

#include "player/picture.h"
#include "player/screen.h"

namespace {

constexpr float kViewScale = 1.6f;
constexpr float kBoxHalf = 0.04f;
// The module's name sits just above its box.
constexpr float kNameLift = 2 * kBoxHalf + 0.002f;
// A level is the module's amplitude (16-bit range) times the network volume
// (256 = unity), scaled so that about 42 % of full scale (1 / 2.4) at unity
// lights the box fully.
constexpr float kLevelGain = 2.4f;
// A lit box's bar reaches the box's full height at level 1 / 1.3.
constexpr float kBarGain = 1.3f;
// Each frame a lit box's texture scrolls by level / 34 of its width.
constexpr float kPhasePerLevel = 1.0f / 34;
// Lit boxes pulse: alpha 0.5 +- 1/20 at 4 radians a second, offset by the
// module number so that neighbours differ.
constexpr double kPulseRate = 4, kPulseDepth = 1.0 / 20, kPulseBase = 0.5;
constexpr float kOutlineLitAlpha = 0.08f, kOutlineDarkAlpha = 0.02f;
// The ridge repeats ten times along each link.
constexpr float kLinkRepeats = 10;
// The glow around a box: a halo turning at 8 degrees a second that widens
// with the level, a counter-turning core, a spark and a thin horizontal flare
// (the spark's sprite stretched 8 times wide and to a tenth of its height).
constexpr double kGlowTurn = 8;
constexpr float kHaloHalf = 0.28f, kHaloGrowth = 0.1f, kHaloAlpha = 0.6f;
constexpr float kCoreHalf = 0.1f, kSparkHalf = 0.025f;
constexpr float kFlareHalf = 0.1f, kFlareWidth = 8, kFlareHeight = 0.1f, kFlareAlpha = 0.35f;

float to_view(float units) { return units / PLAYER_FIELD_UNITS; }

void draw_links(const player_screen& s, int n) {
    const modnet_net* net = s.engine->net;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s.textures[TEX_LINK]);
    glBegin(GL_LINES);
    for (int i = 0; i < n; i++) {
        const module_record& r = s.module_records[i];
        const modnet_module& m = net->modules[i];
        if (!r.present || !m.links) continue;
        for (int k = 0; k < m.links_num; k++) {
            int source = m.links[k];
            if (source < 0 || source >= n || !s.module_records[source].present) continue;
            const module_record& src = s.module_records[source];
            glColor4f(1, 1, 1, src.level);
            glTexCoord2f(src.phase, src.phase);
            glVertex2f(to_view(r.x), to_view(r.y));
            glTexCoord2f(src.phase + kLinkRepeats, src.phase + kLinkRepeats);
            glVertex2f(to_view(src.x), to_view(src.y));
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// A sprite of no opacity leaves the picture as it is; it is not drawn (a
// silent module's glow would cost the renderer its whole area for nothing).
void glow_sprite(const player_screen& s, float cx, float cy, float angle, float half, float alpha) {
    if (alpha <= 0) return;
    glPushMatrix();
    glTranslatef(cx, cy, 0);
    glRotatef(angle, 0, 0, 1);
    glColor4f(1, 1, 1, alpha);
    picture_textured_square(s.textures[TEX_GLOW], half);
    glPopMatrix();
}

void draw_glow(const player_screen& s, const module_record& r, float cx, float cy, double seconds) {
    float angle = static_cast<float>(kGlowTurn * seconds);
    glow_sprite(s, cx, cy, angle, r.level * kHaloGrowth + kHaloHalf, r.level * kHaloAlpha);
    glow_sprite(s, cx, cy, -angle, kCoreHalf, r.level);
    glow_sprite(s, cx, cy, 0, kSparkHalf, r.level);
    if (r.level <= 0) return;
    glPushMatrix();
    glTranslatef(cx, cy, 0);
    glScalef(kFlareWidth, kFlareHeight, 1);
    glColor4f(1, 1, 1, r.level * kFlareAlpha);
    picture_textured_square(s.textures[TEX_GLOW], kFlareHalf);
    glPopMatrix();
}

// A textured quad from (x0, y0) to (x1, y1), texture s0 .. s1 across, its
// top row at the top.
void textured_quad(float x0, float y0, float x1, float y1, float s0, float s1) {
    glTexCoord2f(s0, 1);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, 1);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, 0);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, 0);
    glVertex2f(x0, y1);
}

// The output module's box shows the glow picture whole; any other lit box a
// bar of its code picture, as high as its level, scrolling with its phase.
void draw_lit_box(player_screen* s, module_record& r, float cx, float cy, double seconds) {
    float left = cx - kBoxHalf, bottom = cy - kBoxHalf;
    bool output = r.number == 0;
    player_texture tex = output ? TEX_GLOW : r.number % 2 == 0 ? TEX_CODE0 : TEX_CODE1;
    float alpha = static_cast<float>(std::sin(kPulseRate * seconds + r.number) * kPulseDepth + kPulseBase);
    r.phase += r.level * kPhasePerLevel;
    glColor4f(1, 1, 1, alpha);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s->textures[tex]);
    glBegin(GL_QUADS);
    if (output) {
        textured_quad(left, bottom, left + 2 * kBoxHalf, bottom + 2 * kBoxHalf, 0, 1);
    } else {
        float bar = r.level * kBarGain;
        float half = (bar < 1 ? bar : 1) * kBoxHalf;
        textured_quad(left, cy - half, left + 2 * kBoxHalf, cy + half, r.phase, r.phase + 1);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    picture_text(*s, s->engine->net->modules[r.number].name, left, bottom + kNameLift, PICTURE_NAME_CELL,
                 PICTURE_NAME_CELL);
}

void draw_box(player_screen* s, module_record& r, double seconds) {
    float cx = to_view(r.x), cy = to_view(r.y);
    float left = cx - kBoxHalf, bottom = cy - kBoxHalf, right = cx + kBoxHalf, top = cy + kBoxHalf;
    bool lit = r.level > 0 || r.number == 0;
    if (lit) draw_lit_box(s, r, cx, cy, seconds);
    glColor4f(1, 1, 1, lit ? kOutlineLitAlpha : kOutlineDarkAlpha);
    glBegin(GL_LINE_STRIP);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
    glVertex2f(left, top);
    glVertex2f(left, bottom);
    glEnd();
    draw_glow(*s, r, cx, cy, seconds);
}

}  // namespace

void network_update_records(player_screen* s, int n) {
    const modnet_net* net = s->engine->net;
    for (int i = 0; i < n; i++) {
        module_record& r = s->module_records[i];
        const modnet_module& m = net->modules[i];
        if (!(m.flags & MODNET_FLAG_EXISTS)) {
            r.present = 0;
            continue;
        }
        r.number = i;
        // In 64 bits: a song may put its modules anywhere in the 32-bit range.
        r.x = static_cast<float>(s->net_offset_x + m.x - PLAYER_FIELD_CENTRE);
        r.y = static_cast<float>(PLAYER_FIELD_CENTRE - s->net_offset_y - m.y);
        r.present = 1;
        // Paused, the levels of the last sound heard would stand still: the
        // boxes go dark instead.
        float v = s->control.paused ? 0.0f : static_cast<float>(zarnow_get_visual(VISUAL_MODULE + i, s->engine));
        float level = net->global_volume * (v / 32768.0f) / 256.0f * kLevelGain;
        r.level = r.level_copy = level < 1 ? level : 1;
        if (s->new_track) r.phase = 0;
    }
    s->new_track = 0;
}

void network_draw(player_screen* s, double seconds) {
    const modnet_net* net = s->engine->net;
    if (!net) return;
    int n = static_cast<int>(s->typed_chars);
    int slots = net->modules_num < ZARNOW_SNAP_MODULES ? net->modules_num : ZARNOW_SNAP_MODULES;
    if (n > slots) n = slots;
    if (n < 1) return;
    network_update_records(s, n);
    glPushMatrix();
    glScalef(kViewScale, kViewScale, 1);
    draw_links(*s, n);
    glDisable(GL_LINE_SMOOTH);
    for (int i = 0; i < n; i++)
        if (s->module_records[i].present) draw_box(s, s->module_records[i], seconds);
    glPopMatrix();
}
