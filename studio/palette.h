// SPDX-License-Identifier: MIT
// The studio's colours (0xAABBGGRR) and the sizes its screen is built from:
// dark views in the window system's light grey frames, one accent per role.
#pragma once
#include "wm/window_manager.h"

namespace palette {

constexpr wm_color kDesktop = 0xFF5A5048;      // behind the views
constexpr wm_color kBar = 0xFFD3D3D3;          // tool bar and status line, as the frames
constexpr wm_color kBarText = 0xFF000000;
constexpr wm_color kBarDim = 0xFF606060;
constexpr wm_color kBarRule = 0xFF9A9A9A;      // separators between fields and button groups

constexpr wm_color kView = 0xFF2A2420;         // a view's background
constexpr wm_color kViewAlt = 0xFF322B26;      // every other bar of the timeline
constexpr wm_color kRuler = 0xFF423A34;
constexpr wm_color kRulerText = 0xFFD8D0C8;
constexpr wm_color kGridBar = 0xFF58504A;
constexpr wm_color kGridBeat = 0xFF3A332E;
constexpr wm_color kText = 0xFFE8E4E0;
constexpr wm_color kTextDim = 0xFF9C948C;

constexpr wm_color kPattern = 0xFF8A5A2E;      // a pattern box (a muted blue)
constexpr wm_color kPatternEdge = 0xFFD09A64;
constexpr wm_color kClone = 0xFF6A6A3A;        // a clone's box (teal)
constexpr wm_color kCloneEdge = 0xFFB4B468;
constexpr wm_color kSelected = 0xFF30B0F0;     // outline and tint of selected boxes (amber)
constexpr wm_color kTrackLine = 0xFF000000;    // between a pattern's tracks, drawn with alpha
constexpr wm_color kCursor = 0xFF50E0FF;       // the cursor line (yellow)
constexpr wm_color kPlay = 0xFF60E060;         // the play position (green)
constexpr wm_color kLoop = 0xFFB070D0;         // the marked lines (pink)
constexpr wm_color kBand = 0xFFF0C080;         // the rubber band
constexpr wm_color kGhost = 0xFFFFFFFF;        // where a dragged pattern lands
constexpr wm_color kComplaint = 0xFF1818A0;    // a dialog's word on a value it cannot take (red)

constexpr wm_color kModule = 0xFF4A4038;       // a module box, dark
constexpr wm_color kModuleLit = 0xFF40C8FF;    // a module at full level (warm yellow)
constexpr wm_color kModuleEdge = 0xFF9C9088;
constexpr wm_color kOutput = 0xFF405A30;       // the output module's box
constexpr wm_color kLink = 0xFFA09890;

// The pattern grid: a colour per kind of field, so that the columns read
// apart at a glance.
constexpr wm_color kGridNote = 0xFFF0ECE8;
constexpr wm_color kGridVelocity = 0xFF80D890;  // green
constexpr wm_color kGridModule = 0xFF60C0F0;    // amber
constexpr wm_color kGridEffect = 0xFFE0A0D0;    // violet
constexpr wm_color kGridValue = 0xFFF0C890;     // light blue
constexpr wm_color kGridEmpty = 0xFF6A625C;     // the dots of an empty field
constexpr wm_color kEditCursor = 0xFF4060F0;    // the cursor while typing writes (red)

}  // namespace palette
