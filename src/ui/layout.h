// Placement rules of the launcher window, as pure functions of the configuration.
#pragma once

#include <QPoint>
#include <QRect>
#include <array>

#include "config/config.h"

// A caption whose text measures w × h in the window's own font, centred on button `b`. Integer
// division truncates toward zero, as the skins in use were laid out by.
inline QPoint CaptionPosition(const ConfigRect& b, int w, int h) {
    return {b.x + b.w / 2 - w / 2, b.y + b.h / 2 - h / 2};
}

// The 1-pixel frame just outside the progress bar.
inline QRect ProgressFrame(const ConfigRect& p) { return {p.x - 1, p.y - 1, p.w + 2, p.h + 2}; }

// The status line: above the bar by the height of a line of the window's font and a 4-pixel gap.
inline QPoint StatusLinePosition(const ConfigRect& p, int lineHeight) { return {p.x - 1, p.y - lineHeight - 4}; }

// The four 2-pixel strips over the news page's outer edge: left, top, right, bottom.
inline std::array<QRect, 4> NewsBorder(const ConfigRect& n) {
    return {QRect(n.x, n.y, 2, n.h), QRect(n.x, n.y, n.w, 2), QRect(n.x + n.w - 2, n.y, 2, n.h),
            QRect(n.x, n.y + n.h - 2, n.w, 2)};
}

inline constexpr int kBannerHeight = 88;
inline constexpr int kOffWindowLeft = -500;
