// The scroll codes of a vertical-scroll notification, with their Windows
// numbers, which handlers compare against.
#pragma once

namespace ui {

inline constexpr int SB_LINEUP = 0;         // upper arrow
inline constexpr int SB_LINEDOWN = 1;       // lower arrow
inline constexpr int SB_PAGEUP = 2;         // trough above the thumb
inline constexpr int SB_PAGEDOWN = 3;       // trough below the thumb
inline constexpr int SB_THUMBPOSITION = 4;  // thumb released after a drag
inline constexpr int SB_THUMBTRACK = 5;     // thumb dragged
inline constexpr int SB_TOP = 6;            // Home key
inline constexpr int SB_BOTTOM = 7;         // End key
inline constexpr int SB_ENDSCROLL = 8;      // the mouse button let go after any of these

}  // namespace ui
