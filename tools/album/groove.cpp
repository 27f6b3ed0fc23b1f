// SPDX-License-Identifier: MIT
// Reading the parts' style texts (see part_score in album.h): per section
// kind, per bar (variants and fills) and, for the drums, per step.
#include "tools/album/groove.h"

#include <cstring>

// Narrows a style string in two steps: first to the token for a section kind, then to the span one
// bar plays, a fill or the variant whose turn it is. The spans point into the caller's string
// without copying or terminating it, so the string must outlive them and readers must go by the
// length.
style_text style_for(const char* style, char kind) {
    style_text own{style, 0};
    while (style[own.n] && style[own.n] != ' ') own.n++;
    for (const char* s = style + own.n; *s;) {
        while (*s == ' ') s++;
        const char* end = s;
        while (*end && *end != ' ') end++;
        // Only a character before the '=' counts as a key: in "x... AB=o..." kind 'B' gets "o...".
        const char* eq = static_cast<const char*>(std::memchr(s, '=', end - s));
        if (eq && std::memchr(s, kind, eq - s)) return {eq + 1, static_cast<int>(end - eq - 1)};
        s = end;
    }
    return own;
}

fill_kind fill_at(const section& s, int bar, char next) {
    if (s.ending != END_NONE && s.ending != END_FADE) return FILL_NONE;
    // Tested before the 8-bar rule, so bar 7 of an 8-bar section gets the section's fill, not a
    // short one. The check on next is needed because strchr would find the terminator for 0.
    if (bar == s.bars - 1) return s.kind == 'U' || (next && std::strchr("UDC", next)) ? FILL_LONG : FILL_SECTION;
    return bar % 8 == 7 ? FILL_SHORT : FILL_NONE;
}

// Searches the whole span, so for a variant of several bars a hit in another bar counts too.
bool bar_text::has(char k) const { return n && std::memchr(s, k, n) != nullptr; }

bar_text style_bar(style_text st, const section& s, int bar, fill_kind fill) {
    const char* end = st.s + st.n;
    const char* bar_fill = static_cast<const char*>(std::memchr(st.s, '|', st.n));
    const char* body_end = bar_fill ? bar_fill : end;
    if (bar_fill && fill != FILL_NONE) {
        // Fills in order; the one asked for, or the last one written.
        const char* from = bar_fill + 1;
        // The fill's value is the number of separators to skip: with fills "a|b|c", FILL_LONG (2)
        // ends on "c"; with "a|b" it stops at "b".
        for (int k = 0; k < fill; k++) {
            const char* next = static_cast<const char*>(std::memchr(from, '|', end - from));
            if (!next) break;
            from = next + 1;
        }
        const char* to = static_cast<const char*>(std::memchr(from, '|', end - from));
        return {from, static_cast<int>((to ? to : end) - from), true, 0};
    }
    int variants = 1;
    for (const char* c = st.s; c < body_end; c++) variants += *c == ';';
    // With three variants, block 1 of section 2 takes variant (1 + 2) % 3 = 0.
    int pick = (bar / BLOCK_BARS + s.index) % variants;
    const char* from = st.s;
    while (pick-- > 0) from = static_cast<const char*>(std::memchr(from, ';', body_end - from)) + 1;
    const char* to = from;
    while (to < body_end && *to != ';') to++;
    return {from, static_cast<int>(to - from), false, (bar % BLOCK_BARS) * STEPS};
}

int drum_velocity(char k) {
    switch (k) {
    case 'X': return DRUM_ACCENT;
    case 'x': return DRUM_HIT;
    case 'o': return DRUM_SOFT;
    case 'g': return DRUM_GHOST;
    default: return 0;
    }
}
