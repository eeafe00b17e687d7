/*
 * Fits a string into a box, measured in the font selected into the device context. It first tries
 * plain wrapping at spaces, measured with DrawTextW. If that is still too wide or too tall, it
 * splits the text at spaces and lowers a width limit one average character width at a time,
 * cutting the middle out of every word wider than the limit until the wrapped result fits. When no
 * limit makes it fit, the last attempt is returned as it is.
 */
#include "gui_win32/fitted_text.h"

#include <algorithm>
#include <vector>

namespace ossaline::win32 {

namespace {

// DT_NOPREFIX keeps an ampersand as a plain character instead of turning it into an underline
// marker.
constexpr UINT kWrapping = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;

// With DT_CALCRECT the width stays fixed and DrawTextW grows the bottom to the wrapped height; a
// single word wider than width pushes right past it, which the caller's check catches.
SIZE Needed(HDC dc, const std::wstring& text, int width) {
    RECT rect{0, 0, width, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | kWrapping);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

int WidthOf(HDC dc, const std::wstring& text) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// The word cut in its middle to at most width, keeping its start and end.
std::wstring ElidedMiddle(HDC dc, const std::wstring& word, int width) {
    // keep counts the characters kept, from one fewer than the word down to none; testing keep-- >
    // 0 stops before the unsigned count wraps.
    for (std::size_t keep = word.size(); keep-- > 0;) {
        // The odd character goes to the head: for "ABCDEFG" and keep 6, head is 3 and the
        // candidate is "ABC…EFG".
        const std::size_t head = (keep + 1) / 2;
        std::wstring candidate = word.substr(0, head) + L"\u2026" + word.substr(word.size() - (keep - head));
        if (WidthOf(dc, candidate) <= width) {
            return candidate;
        }
    }
    // Reached only when even the bare ellipsis is too wide; it is returned anyway.
    return L"\u2026";
}

} // namespace

std::wstring FittedText(HDC dc, const std::wstring& text, SIZE box) {
    const auto fits = [&](const std::wstring& candidate) {
        const SIZE needed = Needed(dc, candidate, box.cx);
        return needed.cx <= box.cx && needed.cy <= box.cy;
    };
    if (fits(text)) {
        return text;
    }
    std::vector<std::wstring> words;
    // Consecutive spaces give empty words, which are rejoined with one space each; an empty word
    // has width 0 and is never cut.
    for (std::size_t start = 0;;) {
        const std::size_t blank = text.find(L' ', start);
        words.push_back(text.substr(start, blank == std::wstring::npos ? std::wstring::npos : blank - start));
        if (blank == std::wstring::npos) {
            break;
        }
        start = blank + 1;
    }
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    // At least one pixel, so the loop below ends even when the font reports a zero average width.
    const int step = std::max<int>(1, metrics.tmAveCharWidth);
    // Narrow the longest words (the paths) step by step, keeping their start and end.
    std::wstring shortened = text;
    // If box.cx is no more than one step, the loop never runs and the original text comes back
    // unfitted.
    for (int width = box.cx - step; width > 0; width -= step) {
        shortened.clear();
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i > 0) {
                shortened += L' ';
            }
            shortened += WidthOf(dc, words[i]) > width ? ElidedMiddle(dc, words[i], width) : words[i];
        }
        if (fits(shortened)) {
            break;
        }
    }
    return shortened;
}

} // namespace ossaline::win32
