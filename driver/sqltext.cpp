// SQL text: literals, escaping, marker slots, lower-casing and statement recognition; and the
// growable buffer statement texts are built in.
#include "driver/datetime.h"
#include "driver/sqltext.h"

#include <cstdlib>
#include <cstring>

// An escaped character is taken before the quote test, so an escaped quote does not close the
// literal. A doubled quote needs no case of its own: in 'it''s' the second quote closes and the
// third opens again, and all seven characters still count as literal.
bool LiteralScanner::Step(char c) {
    if (fEscaped_) {
        fEscaped_ = false;
        return true;
    }
    if (cQuote_) {
        if (c == '\\') {
            fEscaped_ = true;
        } else if (c == cQuote_) {
            cQuote_ = 0;
        }
        return true;
    }
    // The comparison with the two quotes comes first because strchr also finds the terminator, and
    // a NUL fed here would otherwise open a literal.
    if ((c == '\'' || c == '"') && std::strchr(pszQuotes_, c)) {
        cQuote_ = c;
        return true;
    }
    return false;
}

// The comment state is checked before the literal scanner is fed, so an apostrophe in a comment
// cannot leave a literal open for the lines after it. The '#' test comes after it, so a '#' inside
// a literal stays literal.
SqlScanner::Part SqlScanner::Step(char c) {
    if (fComment_) {
        if (c != '\n') return Comment;
        fComment_ = false;
        return Code;
    }
    if (literal_.Step(c)) return Literal;
    if (c == '#') {
        fComment_ = true;
        return Comment;
    }
    return Code;
}

// Since the length is kept, an offset found in the result is valid in the original text. The
// filler is neither a name character nor a blank, so it also ends a word.
std::string CodeOnly(const char* text) {
    std::string code = text;
    SqlScanner scanner(kLiteralQuotes);
    for (char& c : code)
        if (scanner.Step(c) != SqlScanner::Code) c = '\x01';
    return code;
}

static bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The length is compared first, so a longer name that merely begins with the word does not match.
static bool SameWord(const std::string& code, std::size_t at, std::size_t n, const char* word) {
    return std::strlen(word) == n && code.compare(at, n, word) == 0;
}

// Walks the words with three flags. In "select x from t1 a, t2" FROM makes t1 expected, a is
// passed over as an alias, and the comma makes t2 expected, which gives (14,2) and (20,2).
std::vector<std::pair<std::size_t, std::size_t>> TableNamePlaces(const char* text) {
    const std::string code = CodeOnly(text);
    std::vector<std::pair<std::size_t, std::size_t>> places;
    bool fInFromList = false;  // between FROM and the next word that ends its list
    bool fExpectTable = false; // the next name is a table's
    bool fAfterTable = false;  // a table was named; an alias may follow
    for (std::size_t i = 0; i < code.size();) {
        const char c = code[i];
        if (!IsNameChar(c)) {
            if (c == ',' && fInFromList) {
                fExpectTable = true;
                fAfterTable = false;
            } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                fInFromList = fExpectTable = fAfterTable = false;
            }
            i++;
            continue;
        }
        std::size_t n = 0;
        // Dots belong to the word, so a qualified name is reported as one place.
        while (i + n < code.size() && (IsNameChar(code[i + n]) || code[i + n] == '.'))
            n++;
        std::string word = code.substr(i, n);
        for (char& w : word)
            if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
        if (word == "from") {
            fInFromList = fExpectTable = true;
            fAfterTable = false;
        } else if (word == "into" || word == "update") {
            // INTO and UPDATE name a single table, so a later comma, as in "update t set a=1,
            // b=2", must not make the next name a table.
            fInFromList = false;
            fExpectTable = true;
            fAfterTable = false;
        } else if (fExpectTable) {
            places.emplace_back(i, n);
            fExpectTable = false;
            fAfterTable = true;
        } else if (fAfterTable && fInFromList && !SameWord(word, 0, n, "where") &&
                   !SameWord(word, 0, n, "order") && !SameWord(word, 0, n, "group") &&
                   !SameWord(word, 0, n, "limit")) {
            fAfterTable = false; // an alias
        } else {
            fInFromList = fExpectTable = fAfterTable = false;
        }
        i += n;
    }
    return places;
}

// p must stand on the opening quote: the first character is stepped over without a check for the
// terminator.
const char* SkipLiteral(const char* p) {
    LiteralScanner scanner(kAnyQuotes);
    scanner.Step(*p++);
    while (*p && scanner.Open())
        scanner.Step(*p++);
    return p;
}

// Copies in runs. The quote or backslash that ends a run becomes the start of the next one, after
// its backslash: a'b is put as a, then \, then 'b.
void TextSink::PutEscaped(const char* s, std::size_t n) {
    std::size_t from = 0; // the first character not yet put
    for (std::size_t i = 0; i < n; i++) {
        if (s[i] != '\'' && s[i] != '\\') continue;
        Put(s + from, i - from);
        Put('\\');
        from = i;
    }
    Put(s + from, n - from);
}

// ---- Marker slots ----

bool IsMarkerLetter(char c) {
    return c == '?' || c == 's' || c == 'd' || c == 'g';
}

bool IsSlotAt(const char* q, std::size_t i) {
    const char d = q[i];
    return (d == '\'' || d == ' ') && q[i + 1] == '%' && q[i + 2] && IsMarkerLetter(q[i + 2]) &&
           q[i + 3] == d;
}

char* FindMarker(char* pszQuery, int ipar) {
    if (!pszQuery || ipar < 1) return nullptr;
    int n = 0;
    for (char* p = pszQuery; *p; p++) {
        if (*p != '%') continue;
        // Both signs are skipped together; otherwise the second one in "%%s" would be read with
        // the s as a marker.
        if (p[1] == '%') { // a doubled percent sign of the application's text
            p++;
            continue;
        }
        if (IsMarkerLetter(p[1]) && ++n == ipar) return p;
        // Skips the character after the sign, but not the terminator, which the loop still has to
        // see.
        if (p[1]) p++;
    }
    return nullptr;
}

int CountMarkers(const char* pszQuery) {
    if (!pszQuery) return 0;
    int n = 0;
    // Has to pair percent signs just as FindMarker does, because UnbindMarkers uses this count as
    // the range of its indexes and does not test for NULL.
    for (const char* p = pszQuery; (p = std::strchr(p, '%')) != nullptr; p += p[1] ? 2 : 1)
        if (IsMarkerLetter(p[1])) n++;
    return n;
}

void UnbindMarkers(char* pszQuery) {
    int n = CountMarkers(pszQuery);
    for (int i = 1; i <= n; i++) {
        char* p = FindMarker(pszQuery, i);
        // Writes one character before the percent sign, so each marker must have its delimiter, as
        // PutPreparedText puts it. The '?' is a marker letter too, so the numbering of the later
        // slots holds while the loop runs.
        p[-1] = '\'';
        p[1] = '?';
        p[2] = '\'';
    }
}

bool LowerPreparedText(const char* pszQuery, char* pszLower) {
    // The same walk as SQLExecute's substitution: a slot is found at its delimiter, and a doubled
    // percent sign stands for the one character the built text has there.
    SqlScanner scanner(kLiteralQuotes);
    std::size_t i = 0;
    while (pszQuery[i]) {
        if (IsSlotAt(pszQuery, i)) {
            // Preparation honours double quotes and this scanner does not. In "it's" ? the
            // apostrophe opens a literal here that still holds the slot, so the caller must
            // lower-case later. pszLower is then left partly written and unterminated.
            if (!scanner.AtCode()) return false;
            std::memcpy(pszLower + i, pszQuery + i, 4);
            i += 4;
            continue;
        }
        const char c = pszQuery[i];
        pszLower[i] = scanner.Step(c) == SqlScanner::Code && c >= 'A' && c <= 'Z'
                          ? static_cast<char>(c - 'A' + 'a')
                          : c;
        // The second sign is copied without being fed to the scanner, which keeps both texts the
        // same length.
        if (c == '%' && pszQuery[i + 1] == '%') pszLower[++i] = '%';
        i++;
    }
    pszLower[i] = '\0';
    return true;
}

// p[0..n) at '{': an escape {d '...'}, {t '...'} or {ts '...'} with a value in ODBC's form is put
// as an mSQL literal; returns the characters it took, 0 (nothing put) for anything else.
static std::size_t PutDateTimeEscape(TextSink& out, const char* p, std::size_t n) {
    std::size_t i = 1;
    while (i < n && p[i] == ' ')
        i++;
    char cKind = 0;
    // The two-letter kind is tried first; read as a plain t, the s after it would fail the test
    // for a blank.
    if (i + 1 < n && (p[i] == 't' || p[i] == 'T') && (p[i + 1] == 's' || p[i + 1] == 'S')) {
        cKind = 's';
        i += 2;
    } else if (i < n && (p[i] == 'd' || p[i] == 'D' || p[i] == 't' || p[i] == 'T')) {
        cKind = static_cast<char>(p[i] | 0x20);
        i++;
    } else {
        return 0;
    }
    if (i >= n || p[i] != ' ') return 0;
    while (i < n && p[i] == ' ')
        i++;
    if (i >= n || p[i] != '\'') return 0;
    const std::size_t start = ++i;
    while (i < n && p[i] != '\'')
        i++;
    if (i >= n) return 0;
    std::string text;
    if (!IsoToMsqlText(p + start, i - start, cKind, &text)) return 0;
    i++;
    while (i < n && p[i] == ' ')
        i++;
    if (i >= n || p[i] != '}') return 0;
    // Nothing is put until the closing brace has been seen, so a refused escape leaves the sink
    // untouched and the caller can copy the text as it stands.
    out.Put('\'');
    out.Put(text.c_str());
    out.Put('\'');
    return i + 1;
}

int PutPreparedText(TextSink& out, const char* src, std::size_t cb) {
    SqlScanner scanner(kAnyQuotes);
    int ciMarkers = 0;
    for (std::size_t i = 0; i < cb; i++) {
        const char c = src[i];
        const bool fCode = scanner.Step(c) == SqlScanner::Code;
        std::size_t cbEscape = 0;
        if (c == '{' && fCode && (cbEscape = PutDateTimeEscape(out, src + i, cb - i)) > 0) {
            // The loop adds the last one itself: {d '1997-03-01'} takes 16 characters, so i moves
            // by 15 here. The scanner saw just the brace and is still at code afterwards.
            i += cbEscape - 1;
            continue;
        }
        if (c == '%') {
            // Percent signs are doubled inside literals and comments too, since the marker
            // functions look for them without regard to either.
            out.Put("%%", 2);
        } else if (c == '?' && fCode) {
            out.Put("'%?'", 4);
            ciMarkers++;
        } else {
            out.Put(c);
        }
    }
    return ciMarkers;
}

// ---- Reading statements ----

void LowerCaseOutsideLiterals(char* text) {
    SqlScanner scanner(kLiteralQuotes);
    // The scanner is called first in the condition so that it sees every character, not just the
    // capitals.
    for (char* p = text; *p; p++)
        if (scanner.Step(*p) == SqlScanner::Code && *p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
}

// A second point or any foreign character stops the digit loop, and the final comparison with n
// then refuses the text. "-1.5e3" and "5." pass; ".", "1e" and "1.2.3" do not.
bool IsNumberText(const char* text, std::size_t n) {
    std::size_t i = 0;
    if (i < n && (text[i] == '+' || text[i] == '-')) i++;
    std::size_t digits = 0, points = 0;
    for (; i < n; i++) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits++;
        } else if (text[i] == '.' && points == 0) {
            points++;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < n && (text[i] == '+' || text[i] == '-')) i++;
        std::size_t expDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            i++;
            expDigits++;
        }
        if (expDigits == 0) return false;
    }
    return i == n;
}

// Skips spaces alone, unlike IsBlankChar, which also accepts tabs and line ends.
const char* SkipBlanks(const char* p) {
    while (*p == ' ')
        p++;
    return p;
}


// ---- The growable buffer ----

bool ReserveText(TextBuffer* buffer, std::size_t cb) {
    if (cb <= buffer->cbAlloc) return true;
    char* p = static_cast<char*>(std::realloc(buffer->pszText, cb));
    if (!p) return false;
    buffer->pszText = p;
    buffer->cbAlloc = cb;
    return true;
}

// Leaves a valid empty buffer, which can be filled or freed again.
void FreeTextBuffer(TextBuffer* buffer) {
    std::free(buffer->pszText);
    buffer->pszText = nullptr;
    buffer->cbAlloc = 0;
}

bool AssignText(TextBuffer* buffer, const char* s, std::size_t n) {
    if (!ReserveText(buffer, n + 1)) return false;
    // memmove allows s to lie inside this buffer, provided n + 1 bytes already fit; growing could
    // free the text s points to. With n zero, s is not read.
    if (n) std::memmove(buffer->pszText, s, n);
    buffer->pszText[n] = '\0';
    return true;
}

std::string WithoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    SqlScanner scanner(kLiteralQuotes);
    for (char c : text)
        if (scanner.Step(c) != SqlScanner::Comment) out.push_back(c);
    return out;
}

// Semicolons inside a literal are already filler in CodeOnly's text, so they are not trimmed.
// "commit ;; " gives 6.
std::size_t CodeEnd(const std::string& code) {
    std::size_t end = code.size();
    while (end > 0 && (IsBlankChar(code[end - 1]) || code[end - 1] == ';'))
        end--;
    return end;
}

// The comparison is case-sensitive, so code and word must agree in case. In "select (a from b)
// from c" the from at 10 is at depth 1 and is passed over; the result is 18.
std::size_t FindWord(const std::string& code, const char* word, std::size_t from, std::size_t to) {
    const std::size_t n = std::strlen(word);
    int depth = 0;
    for (std::size_t i = from; i < to; i++) {
        const char c = code[i];
        if (c == '(') depth++;
        if (c == ')') depth--;
        if (depth != 0 || c != word[0] || i + n > to || code.compare(i, n, word) != 0) continue;
        if (i > 0 && IsNameChar(code[i - 1])) continue;
        // Looks beyond to, up to the end of the code, so a longer name cut by the range is not
        // taken for the word.
        if (i + n < code.size() && IsNameChar(code[i + n])) continue;
        return i;
    }
    return std::string::npos;
}

// *at must not exceed the code's size. It moves past the blanks even when no word follows, so a
// caller that loops has to stop on "" or step over the sign itself.
std::string NextWord(const std::string& code, std::size_t* at) {
    std::size_t i = *at;
    while (i < code.size() && IsBlankChar(code[i]))
        i++;
    const std::size_t start = i;
    while (i < code.size() && IsNameChar(code[i]))
        i++;
    *at = i;
    return code.substr(start, i - start);
}

bool IsPlainName(const std::string& s) {
    if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
    // IsNameChar accepts '$', which a plain name may not contain.
    for (char c : s)
        if (!IsNameChar(c) || c == '$') return false;
    return true;
}

std::size_t HeadWords(const char* text, std::string* words, int n) {
    std::size_t i = 0, end = 0;
    for (int k = 0; k < n; k++) {
        words[k].clear();
        // Repeats because a comment may be followed by blanks or another comment. The newline that
        // ends one is skipped as a blank in the next round.
        for (;;) {
            while (IsBlankChar(text[i]))
                i++;
            if (text[i] != '#') break;
            while (text[i] && text[i] != '\n')
                i++;
        }
        const std::size_t start = i;
        while (IsNameChar(text[i]))
            i++;
        if (i == start) { // no word here, nor after it
            for (int rest = k + 1; rest < n; rest++)
                words[rest].clear();
            break;
        }
        words[k].assign(text + start, i - start);
        // Taken after a word has been read, so blanks and comments after the last word are not
        // counted: "# c\nselect *" with n = 2 gives "select", "" and 10, where \n is one newline.
        end = i;
    }
    return end;
}
