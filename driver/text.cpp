// Texts across the ODBC boundary: reading a text argument (pointer and length), copying into a
// caller's fixed buffer, and lengths written to SQLSMALLINT outputs.
#include "driver/driver.h"

#include <cstring>

TextArgument ReadTextArgument(const SQLCHAR* psz, SQLINTEGER cb) {
    const char* p = reinterpret_cast<const char*>(psz);
    if (!p) return {"", 0, true};
    if (cb == SQL_NTS) return {p, std::strlen(p), true};
    if (cb < 0) return {p, 0, false};
    const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(cb));
    return {p,
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : static_cast<std::size_t>(cb),
            true};
}

void CopyBounded(char* dst, std::size_t size, const char* src) {
    if (size == 0) return;
    std::size_t n = 0;
    if (src) {
        const void* end = std::memchr(src, '\0', size - 1);
        n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - src) : size - 1;
        std::memcpy(dst, src, n);
    }
    dst[n] = '\0';
}

void CopyArgument(char* dst, std::size_t size, const SQLCHAR* arg, SQLINTEGER cb) {
    if (size == 0) return;
    // The bound keeps the scan for the terminator within what fits.
    const SQLINTEGER cbLimit = static_cast<SQLINTEGER>(size - 1 < 0x7fffffff ? size - 1 : 0x7fffffff);
    const TextArgument text = ReadTextArgument(arg, cb >= 0 && cb < cbLimit ? cb : cbLimit);
    std::memcpy(dst, text.p, text.cb);
    dst[text.cb] = '\0';
}

SQLSMALLINT ClampToSmallInt(std::size_t n) {
    return n > 32767 ? static_cast<SQLSMALLINT>(32767) : static_cast<SQLSMALLINT>(n);
}
