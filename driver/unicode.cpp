// UTF-16 and UTF-8: the conversions the wide entry points and SQL_C_WCHAR data make.
#include "driver/unicode.h"

#include <dlfcn.h>

#include <cstring>

// The lookup runs once, at the first call, and its answer holds for the rest of the process: an
// iODBC library loaded later does not change the unit size, so the conversions here all agree on
// it.
std::size_t WideUnitSize() {
    // iODBC's library defines iodbc_version; its wide calls pass wchar_t.
    static const std::size_t cbUnit = dlsym(RTLD_DEFAULT, "iodbc_version") ? sizeof(wchar_t) : 2;
    return cbUnit;
}

namespace {

// The i-th wide unit at p, and storing one: the buffers may not be aligned for the unit.
std::uint32_t UnitAt(const void* p, std::size_t i) {
    // The offset is counted in WideUnitSize() bytes, not by indexing an SQLWCHAR pointer, whose
    // step is fixed when the driver is built.
    const char* at = static_cast<const char*>(p) + i * WideUnitSize();
    if (WideUnitSize() == 2) {
        std::uint16_t u;
        std::memcpy(&u, at, sizeof u);
        return u;
    }
    std::uint32_t u;
    std::memcpy(&u, at, sizeof u);
    return u;
}

void SetUnit(void* p, std::size_t i, std::uint32_t value) {
    char* at = static_cast<char*>(p) + i * WideUnitSize();
    if (WideUnitSize() == 2) {
        // The cast loses nothing for PutWide: with 2-byte units it splits a value of 0x10000 or
        // more into two halves before it comes here.
        const std::uint16_t u = static_cast<std::uint16_t>(value);
        std::memcpy(at, &u, sizeof u);
    } else {
        std::memcpy(at, &value, sizeof value);
    }
}

// Appends c in one to four bytes, the lead byte carrying the high bits: U+20AC becomes E2 82 AC. c
// is not checked here; AppendUtf8FromUtf16 has replaced surrogates and values past U+10FFFF before
// it calls.
void PutUtf8(std::string* out, std::uint32_t c) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one character of the UTF-8 text s[0..n) (n > 0): its code point in *pc and the bytes it
// takes. A byte that starts no valid sequence (overlong forms, surrogates and values past U+10FFFF
// included) gives U+FFFD and 1.
std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, std::uint32_t* pc) {
    const unsigned char b = s[0];
    std::size_t len;
    std::uint32_t c;
    // The smallest value that needs len bytes. It exposes overlong forms: C0 AF decodes to 0x2F,
    // which is below 0x80.
    std::uint32_t min;
    if (b < 0x80) {
        *pc = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        *pc = 0xFFFD;
        return 1;
    }
    // The sequence runs past the end of the text, so its continuation bytes must not be read.
    if (len > n) {
        *pc = 0xFFFD;
        return 1;
    }
    for (std::size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *pc = 0xFFFD;
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh: E2 41 gives U+FFFD and then "A".
            return 1;
        }
        c = (c << 6) | (s[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        *pc = 0xFFFD;
        return 1;
    }
    *pc = c;
    return len;
}

} // namespace

bool AppendUtf8FromUtf16(std::string* out, const SQLWCHAR* src, std::size_t n, bool fStrict) {
    for (std::size_t i = 0; i < n; i++) {
        std::uint32_t c = UnitAt(src, i);
        // The test of i + 1 comes before the reads of the next unit: a high surrogate in the last
        // place is unpaired, and nothing past n is looked at.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && UnitAt(src, i + 1) >= 0xDC00 &&
            UnitAt(src, i + 1) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (UnitAt(src, i + 1) - 0xDC00u);
            i++;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            // A value past U+10FFFF, which only 4-byte units can hold, is treated like an unpaired
            // surrogate.
            if (fStrict) return false;
            c = 0xFFFD;
        }
        PutUtf8(out, c);
    }
    return true;
}

WideArgument ReadWideArgument(const SQLWCHAR* pwsz, SQLINTEGER cch) {
    WideArgument arg{std::string(), pwsz == nullptr, true, false};
    // NULL is a valid argument whatever its length says; cch is not looked at.
    if (!pwsz) return arg;
    std::size_t n = 0;
    if (cch == SQL_NTS) {
        // No bound is known here, so the caller's text must have its zero unit.
        n = WideTextLength(pwsz, SIZE_MAX);
    } else if (cch < 0) {
        arg.fValid = false;
        arg.fBadLength = true;
        return arg;
    } else {
        n = static_cast<std::size_t>(cch);
    }
    arg.fValid = AppendUtf8FromUtf16(&arg.text, pwsz, n, true);
    return arg;
}

std::size_t WideTextLength(const SQLWCHAR* p, std::size_t cchMax) {
    std::size_t n = 0;
    // The bound is tested first, so the unit at cchMax is never read.
    while (n < cchMax && UnitAt(p, n))
        n++;
    return n;
}

std::size_t WideLength(const char* s, std::size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    std::size_t cch = 0;
    for (std::size_t i = 0; i < n;) {
        std::uint32_t c;
        i += DecodeUtf8(p + i, n - i, &c);
        // The same count per character as in PutWide, so the whole length and the units written
        // can be compared.
        cch += c >= 0x10000 && WideUnitSize() == 2 ? 2 : 1;
    }
    return cch;
}

std::size_t PutWide(const char* s, std::size_t n, SQLWCHAR* out, std::size_t cchMax, std::size_t* pcbUsed) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    std::size_t i = 0;
    std::size_t cch = 0;
    if (cchMax > 0) {
        while (i < n) {
            std::uint32_t c;
            const std::size_t len = DecodeUtf8(p + i, n - i, &c);
            const std::size_t units = c >= 0x10000 && WideUnitSize() == 2 ? 2 : 1;
            // One unit is kept for the terminator. With cchMax 4 and 2-byte units, "ab" followed
            // by U+1F600 stops after "ab": 2 + 2 is more than 3, and *pcbUsed is 2.
            if (cch + units > cchMax - 1) break;
            if (units == 2) {
                SetUnit(out, cch++, 0xD800 + ((c - 0x10000) >> 10));
                SetUnit(out, cch++, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                SetUnit(out, cch++, c);
            }
            i += len;
        }
        SetUnit(out, cch, 0);
    }
    if (pcbUsed) *pcbUsed = i;
    return cch;
}

SQLSMALLINT ShortLength(const WideArgument& arg) {
    return arg.text.size() <= 32767 ? static_cast<SQLSMALLINT>(arg.text.size())
                                    : static_cast<SQLSMALLINT>(SQL_NTS);
}

const SQLCHAR* TextOf(const WideArgument& arg) {
    // The pointer is into arg.text, so arg must outlive its use and stay unchanged.
    return arg.fNull ? nullptr : reinterpret_cast<const SQLCHAR*>(arg.text.c_str());
}

bool PutWideText(const char* psz, SQLWCHAR* out, std::size_t cchMax, std::size_t* pcchWhole) {
    const std::size_t cb = std::strlen(psz);
    // Starting at cb makes a call without a buffer count as not cut.
    std::size_t cbUsed = cb;
    if (out) PutWide(psz, cb, out, cchMax, &cbUsed);
    *pcchWhole = WideLength(psz, cb);
    // The cut is judged by the bytes of psz consumed, so a buffer of 0 characters counts as cut
    // unless the text is empty.
    return out ? cbUsed < cb : false;
}
