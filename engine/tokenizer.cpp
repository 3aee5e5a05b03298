// The tokenizer of the mSQL 2 dialect.
#include "engine/tokenizer.h"

#include <cctype>
#include <cstring>

namespace engine {
namespace {

// Splits mSQL text into names, numbers, strings and symbols, in two ways. Tokenize yields tokens
// with their offsets and lines, while Shape yields the text with each literal replaced by a mark,
// and the literals beside it. Both find the end of a number, string or symbol with the same
// helpers and take literals in order of appearance, so a token's literal number is also its index
// in Shape's list. Where Tokenize sets an error text, Shape just returns false.
bool IsNameStart(unsigned char c) {
    return std::isalpha(c) || c == '_';
}
bool IsNameChar(unsigned char c) {
    return std::isalnum(c) || c == '_';
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Newline is left out because Tokenize has to count it as a line; both scanners test for it
// separately.
bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
// The character tests of <cctype> need a value in the range of unsigned char, and a plain char
// above 127 may be negative.
unsigned char At(const std::string& text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// A dot starts a number only with a digit right after it: .5 is a number, while the dot in a.b is
// a symbol.
bool StartsNumber(const std::string& text, std::size_t i) {
    return IsDigit(At(text, i)) || (text[i] == '.' && i + 1 < text.size() && IsDigit(At(text, i + 1)));
}

// One past the end of the number starting at text[i]: digits, a fraction, an exponent.
std::size_t NumberEnd(const std::string& text, std::size_t i) {
    const std::size_t n = text.size();
    while (i < n && IsDigit(At(text, i)))
        i++;
    if (i < n && text[i] == '.') {
        i++;
        while (i < n && IsDigit(At(text, i)))
            i++;
    }
    // The exponent is taken only if a digit follows: 1e5 and 1e+5 are read whole, but 1e ends
    // after the 1, and the callers then refuse the e as a name stuck to a number.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) j++;
        if (j < n && IsDigit(At(text, j))) {
            i = j;
            while (i < n && IsDigit(At(text, i)))
                i++;
        }
    }
    return i;
}

// Decodes the string literal whose opening quote is at text[*i] into *out; *i moves past the closing
// quote and *line counts the newlines inside. False when the literal is not closed.
bool ReadString(const std::string& text, std::size_t* i, std::string* out, int* line) {
    const std::size_t n = text.size();
    std::size_t at = *i + 1;
    while (at < n) {
        // The plain run up to the next quote, backslash or newline is taken whole.
        std::size_t run = at;
        while (run < n && text[run] != '\'' && text[run] != '\\' && text[run] != '\n')
            run++;
        out->append(text, at, run - at);
        at = run;
        if (at >= n) break;
        char ch = text[at++];
        if (ch == '\'') {
            *i = at;
            return true;
        }
        if (ch == '\n') (*line)++;
        // A backslash that is the last character of the text has nothing to escape; it is kept as
        // it is, and the literal then counts as not closed.
        if (ch == '\\' && at < n) {
            char esc = text[at++];
            switch (esc) {
            case 'n':
                ch = '\n';
                break;
            case 't':
                ch = '\t';
                break;
            case 'r':
                ch = '\r';
                break;
            case 'b':
                ch = '\b';
                break;
            case '0':
                ch = '\0';
                break;
            // Any other character stands for itself, which is how a quote or a backslash gets into
            // a string.
            default:
                ch = esc;
                break;
            }
        }
        out->push_back(ch);
    }
    *i = at;
    return false;
}

// The operator at text[i] (the two-character ones first), NULL when none starts there.
const char* SymbolAt(const std::string& text, std::size_t i) {
    // The operator returned is spelled as in the text, so both callers can move on by its length.
    // A lone ! or | starts no operator and gives NULL.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (text[i]) {
    case '<':
        return next == '>' ? "<>" : next == '=' ? "<=" : "<";
    case '>':
        return next == '=' ? ">=" : ">";
    case '!':
        return next == '=' ? "!=" : nullptr;
    case '|':
        return next == '|' ? "||" : nullptr;
    case '=':
        return next == '=' ? "==" : "=";
    case '(':
        return "(";
    case ')':
        return ")";
    case ',':
        return ",";
    case '.':
        return ".";
    case '*':
        return "*";
    case '+':
        return "+";
    case '-':
        return "-";
    case '/':
        return "/";
    case '%':
        return "%";
    case ';':
        return ";";
    default:
        return nullptr;
    }
}

// Stands before N or S where a literal was lifted out. Shape refuses a text that holds this byte
// itself, so written text can't pass for a lifted literal.
constexpr char kMarker = '\x01';

} // namespace

std::string Lower(const std::string& s) {
    std::string out(s);
    // Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters stay as
    // they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool Tokenize(const std::string& text, std::vector<Token>* tokens, std::string* error) {
    tokens->clear();
    const std::size_t n = text.size();
    std::size_t i = 0;
    int line = 1, literals = 0;
    while (true) {
        while (i < n) {
            unsigned char c = At(text, i);
            if (c == '\n') {
                line++;
                i++;
            } else if (IsBlank(c)) {
                i++;
            } else if (c == '#') {
                while (i < n && text[i] != '\n')
                    i++;
            } else {
                break;
            }
        }
        Token token;
        token.offset = i;
        token.line = line;
        // The list ends with a token of empty text whose offset and end are both the text's
        // length, so even an empty statement gives one token.
        if (i >= n) {
            token.end = i;
            tokens->push_back(token);
            return true;
        }
        unsigned char c = At(text, i);
        if (IsNameStart(c)) {
            std::size_t start = i;
            while (i < n && IsNameChar(At(text, i)))
                i++;
            token.kind = Token::Name;
            token.text = text.substr(start, i - start);
        } else if (StartsNumber(text, i)) {
            std::size_t start = i;
            i = NumberEnd(text, i);
            // 12ab is refused, not split into 12 and ab; the message quotes the number and one
            // character more, here 12a.
            if (i < n && IsNameStart(At(text, i))) {
                *error = "Parse error at line " + std::to_string(line) + " near \"" +
                         text.substr(start, i - start + 1) + "\"";
                return false;
            }
            token.kind = Token::Number;
            token.text = text.substr(start, i - start);
            token.literal = literals++;
        } else if (c == '\'') {
            token.kind = Token::String;
            // ReadString moves line past the newlines inside the string, so the error takes
            // token.line, the line where the string opened.
            if (!ReadString(text, &i, &token.text, &line)) {
                *error = "Unterminated string at line " + std::to_string(token.line);
                return false;
            }
            token.literal = literals++;
        } else {
            const char* sym = SymbolAt(text, i);
            if (!sym) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character; they are taken along so
                // that the message quotes the whole character and not a broken piece.
                std::size_t end = i + 1;
                while (end < n && (At(text, end) & 0xC0) == 0x80)
                    end++;
                *error = "Parse error at line " + std::to_string(line) + " near \"" +
                         text.substr(i, end - i) + "\"";
                return false;
            }
            token.kind = Token::Symbol;
            token.text = sym;
            i += token.text.size();
            // Done after i has moved on by the length as written: != and <> have two characters
            // each, but == becomes the shorter =.
            if (token.text == "!=") token.text = "<>";
            if (token.text == "==") token.text = "=";
        }
        token.end = i;
        tokens->push_back(std::move(token));
    }
}

bool Shape(const std::string& text, std::string* shape, std::vector<ShapeLiteral>* literals) {
    shape->clear();
    // The literals' strings are reused, so that a statement repeated with other values of about
    // the same lengths allocates nothing here.
    std::size_t count = 0;
    // The reference returned holds only until the next call, since emplace_back may move the
    // elements.
    auto next = [&]() -> ShapeLiteral& {
        if (count == literals->size()) literals->emplace_back();
        ShapeLiteral& literal = (*literals)[count++];
        literal.string = false;
        literal.text.clear();
        return literal;
    };
    if (std::memchr(text.data(), kMarker, text.size())) return false;
    shape->reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::size_t copied = 0; // the text before it is in the shape: all but the literals, as written
    // Needed just as ReadString's argument; Shape reports no lines.
    int line = 1;
    while (i < n) {
        unsigned char c = At(text, i);
        std::size_t start = i;
        if (c == '\n' || IsBlank(c)) {
            i++;
        } else if (c == '#') {
            while (i < n && text[i] != '\n')
                i++;
        } else if (IsNameStart(c)) {
            while (i < n && IsNameChar(At(text, i)))
                i++;
        } else if (StartsNumber(text, i)) {
            i = NumberEnd(text, i);
            if (i < n && IsNameStart(At(text, i))) return false;
            next().text.assign(text, start, i - start);
            // For a = 5 and b = 'x' the shape is a =, marker N, and b =, marker S, with the
            // literals 5 and x. The letter keeps 5 and '5' apart. Blanks, comments and letter case
            // are copied as written, so texts that differ in them have different shapes.
            shape->append(text, copied, start - copied);
            *shape += kMarker;
            *shape += 'N';
            copied = i;
        } else if (c == '\'') {
            ShapeLiteral& literal = next();
            literal.string = true;
            if (!ReadString(text, &i, &literal.text, &line)) return false;
            shape->append(text, copied, start - copied);
            *shape += kMarker;
            *shape += 'S';
            copied = i;
        } else {
            const char* sym = SymbolAt(text, i);
            if (!sym) return false;
            i += std::strlen(sym);
        }
    }
    shape->append(text, copied, n - copied);
    // Drops what a statement with more literals left behind. The returns of false above skip this,
    // so shape and literals mean something only after true.
    literals->resize(count);
    return true;
}

} // namespace engine
