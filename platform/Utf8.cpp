// UTF-8 decoding of typed text, one code point at a time.
#include "platform/Internal.h"

char32_t NextCodePoint(const char*& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned lead = *p++;
    // The range the second byte must fall in depends on the lead byte: that is
    // what shuts out overlong forms (E0, F0), surrogates (ED) and values past
    // U+10FFFF (F4). Every later byte is a plain continuation byte.
    int extra = 0;
    unsigned low = 0x80, high = 0xBF;
    char32_t cp = lead;
    if (lead < 0x80) {
        text = reinterpret_cast<const char*>(p);
        return cp;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5..FF: never valid.
        text = reinterpret_cast<const char*>(p);
        return kReplacementCharacter;
    }
    for (; extra > 0; --extra) {
        // A byte out of range (the terminating NUL included) ends the sequence
        // short; it is not consumed, so it starts the next one.
        if (*p < low || *p > high) {
            text = reinterpret_cast<const char*>(p);
            return kReplacementCharacter;
        }
        cp = (cp << 6) | (*p++ & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    text = reinterpret_cast<const char*>(p);
    return cp;
}
