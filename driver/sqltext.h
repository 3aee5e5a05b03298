// SQL text as the driver reads and writes it: literals, escaped values, marker slots, lower-casing
// outside literals and recognising the statements the driver handles itself. Every scan of
// statement text in the driver goes through here, so a rule (what a literal is, what a marker is)
// is written once.
#ifndef QUELMINT_SQLTEXT_H
#define QUELMINT_SQLTEXT_H

#include "driver/driver.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// ---- Literals ----

// Follows literals through a text fed one character at a time. A literal opens with one of the
// quote characters given and closes only with the same one; inside it a backslash takes the next
// character as it is (mSQL reads 'it\'s' as one literal).
class LiteralScanner {
  public:
    explicit LiteralScanner(const char* pszQuotes) : pszQuotes_(pszQuotes) {}
    // Feeds c; true when c belongs to a literal (its quotes included).
    bool Step(char c);
    // True while a literal is open.
    bool Open() const { return cQuote_ != 0 || fEscaped_; }

  private:
    const char* pszQuotes_;
    char cQuote_ = 0;
    bool fEscaped_ = false;
};

// mSQL's string literals: single quotes only. Preparation also treats double-quoted text as a
// literal, so a question mark inside one is never a marker.
constexpr const char* kLiteralQuotes = "'";
constexpr const char* kAnyQuotes = "'\"";

// Follows literals and comments through a text fed one character at a time. A comment opens with
// '#' outside a literal and runs to the end of the line (the newline itself is code again); a quote
// inside a comment opens nothing.
class SqlScanner {
  public:
    enum Part { Code, Literal, Comment };
    explicit SqlScanner(const char* pszQuotes) : literal_(pszQuotes) {}
    // Feeds c; what c belongs to.
    Part Step(char c);
    // True between literals and outside comments: the next character is read as code.
    bool AtCode() const { return !fComment_ && !literal_.Open(); }

  private:
    LiteralScanner literal_;
    bool fComment_ = false;
};

// The text with every character of a literal or a comment replaced by '\x01', same length, so that
// a search for words or names finds only the statement's own code.
std::string CodeOnly(const char* text);

// The places (offset, length) of the names that stand where a statement names its tables: after
// FROM (and the commas of its list), INTO and UPDATE, outside literals and comments.
std::vector<std::pair<std::size_t, std::size_t>> TableNamePlaces(const char* text);

// p at an opening quote: the character just after the literal that starts there (either quote
// character), or the terminator when it does not close.
const char* SkipLiteral(const char* p);

// ---- Writing text ----

// Text written into dst, at most cap bytes (no room is kept for a terminator). Every character is
// counted whether it was written or not, so a pass with cap 0 (dst may be NULL) measures what a
// second pass writes, and Overflowed tells that something did not fit.
struct TextSink {
    char* dst;
    std::size_t cap;
    std::size_t len;

    void Put(char c) {
        if (len < cap) dst[len] = c;
        len++;
    }
    void Put(const char* s, std::size_t n) {
        if (len < cap) std::memcpy(dst + len, s, n < cap - len ? n : cap - len);
        len += n;
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }
    // s[0..n) as the inside of an mSQL string literal: a backslash before every quote and backslash.
    void PutEscaped(const char* s, std::size_t n);
    bool Overflowed() const { return len > cap; }
    // The characters written.
    std::size_t Written() const { return len < cap ? len : cap; }
};

// ---- Marker slots ----

// A marker slot is four characters of the prepared text: delimiter, '%', conversion letter,
// delimiter. The unbound form is '%?'; SQLSetParam writes the delimiters and the letter (s, d, g).
// The application's own percent signs are doubled, so a '%' followed by a letter is always a slot.
bool IsMarkerLetter(char c);
// True when q[i] starts a marker slot: a delimiter (quote or blank), '%', the letter, the same delimiter.
bool IsSlotAt(const char* q, std::size_t i);
// The ipar-th marker slot (1-based) of a prepared text: the address of the slot's percent sign.
// NULL when ipar is below 1 or the text has fewer markers. A doubled percent sign is never a marker.
char* FindMarker(char* pszQuery, int ipar);
// The number of marker slots in a prepared text (0 for NULL).
int CountMarkers(const char* pszQuery);
// Turns every slot of a prepared text back into its unbound form.
void UnbindMarkers(char* pszQuery);
// Writes into pszLower (as long as pszQuery, terminator included) the prepared text lower-cased as
// LowerCaseOutsideLiterals lowers the text SQLExecute builds from it, and returns true, when that can
// be done ahead: every slot stands where neither a literal nor a comment holds it, so that a value
// put in its place (a whole literal, or a bare number, NULL or question mark) leaves the rest of
// the text read as before. The slots' own characters are copied as they are. False otherwise; the
// text is then lower-cased after substitution.
bool LowerPreparedText(const char* pszQuery, char* pszLower);
// Puts the application's text src[0..cb) in prepared form: percent signs doubled, every question
// mark outside a literal (either quote character) and outside a comment an unbound slot. Returns the markers
// put.
int PutPreparedText(TextSink& out, const char* src, std::size_t cb);

// ---- Reading statements ----

// Lower-cases A to Z outside mSQL's string literals and comments, in place.
void LowerCaseOutsideLiterals(char* text);
// True when text[0..n) reads as a number: an optional sign, digits with at most one decimal point
// and at least one digit, and optionally an exponent with an optional sign and at least one digit.
bool IsNumberText(const char* text, std::size_t n);
// p past its blanks.
const char* SkipBlanks(const char* p);
// A blank, tab, carriage return or newline.
inline bool IsBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// A name as tables are named: an ASCII letter, then letters, digits and underscores.
bool IsPlainName(const std::string& s);
// The statement's first n words (letters, digits, '_', '$') into words[0..n), read past the blanks
// and comments before and between them; a word that is not there (the code goes on with a literal,
// a parenthesis or any other sign, or ends) is "". Returns the offset just past the last word read.
// Reads no further than those words: it costs the same for a long statement as for a short one.
std::size_t HeadWords(const char* text, std::string* words, int n);
// The text without its comments (the newline that ends one stays).
std::string WithoutComments(const std::string& text);
// Where a statement's own code (CodeOnly) ends: before trailing blanks and semicolons.
std::size_t CodeEnd(const std::string& code);
// The first place in code[from, to) (CodeOnly) where word stands whole, outside any parentheses
// opened after from; npos when none.
std::size_t FindWord(const std::string& code, const char* word, std::size_t from, std::size_t to);
// The word (letters, digits, '_', '$') that starts at *at after blanks, *at moved past it; "" when
// none starts there.
std::string NextWord(const std::string& code, std::size_t* at);

#endif
