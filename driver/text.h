// Texts and buffers across the ODBC boundary (text.cpp): the growable text buffer the records
// keep, reading a text argument, copying into a caller's fixed buffer, lengths for SQLSMALLINT
// outputs, and values stored into a caller's buffer.
#ifndef QUELMINT_TEXT_H
#define QUELMINT_TEXT_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstring>

// A growable text buffer (malloc): empty and valid when zero-filled. Released by FreeTextBuffer.
struct TextBuffer {
    char* pszText;       // NULL until the first Reserve
    std::size_t cbAlloc; // bytes allocated
};
// Makes room for cb bytes; false (the buffer unchanged) when memory runs out.
bool ReserveText(TextBuffer* buffer, std::size_t cb);
void FreeTextBuffer(TextBuffer* buffer);
// Makes the buffer hold s[0..n) and a terminator; false (the buffer unchanged) when memory runs out.
bool AssignText(TextBuffer* buffer, const char* s, std::size_t n);
// The text the buffer holds; the empty text while it holds none.
inline const char* BufferText(const TextBuffer& buffer) {
    return buffer.pszText ? buffer.pszText : "";
}

// An ODBC text argument read by the one rule every entry point uses: SQL_NTS takes the text up to
// its terminator; a length of 0 or more takes at most that many characters and also ends at an
// earlier NUL; a NULL pointer is the empty text. Any other negative length is no length: fValid is
// false (and the text empty), and the entry point refuses it or reads it as it documents.
struct TextArgument {
    const char* p;  // the first character (never NULL)
    std::size_t cb; // the characters taken
    bool fValid;    // false for a negative length other than SQL_NTS
};
TextArgument ReadTextArgument(const SQLCHAR* psz, SQLINTEGER cb);

// Copies at most size-1 bytes of src (up to its NUL) into dst and terminates it. size 0 writes nothing.
void CopyBounded(char* dst, std::size_t size, const char* src);
// Copies the text argument arg of length cb (read as ReadTextArgument reads it; any negative
// length as SQL_NTS) into dst, cut to size-1 characters and terminated.
void CopyArgument(char* dst, std::size_t size, const SQLCHAR* arg, SQLINTEGER cb);
// A length for an SQLSMALLINT output: n, or 32767 when n is larger.
SQLSMALLINT ClampToSmallInt(std::size_t n);

// Writes value into a caller's buffer that may not be aligned for T.
template <typename T> void Store(SQLPOINTER rgbValue, T value) {
    std::memcpy(rgbValue, &value, sizeof value);
}

#endif
