// The tokenizer of the mSQL 2 dialect.
#include "engine/tokenizer.h"

#include <cctype>

namespace engine {
namespace {

bool IsNameStart(unsigned char c) {
    return std::isalpha(c) || c == '_';
}
bool IsNameChar(unsigned char c) {
    return std::isalnum(c) || c == '_';
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string Lower(const std::string& s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool Tokenize(const std::string& text, std::vector<Token>* tokens, std::string* error) {
    tokens->clear();
    const std::size_t n = text.size();
    std::size_t i = 0;
    int line = 1;
    while (true) {
        while (i < n) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\n') {
                line++;
                i++;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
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
        if (i >= n) {
            token.end = i;
            tokens->push_back(token);
            return true;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsNameStart(c)) {
            std::size_t start = i;
            while (i < n && IsNameChar(static_cast<unsigned char>(text[i])))
                i++;
            token.kind = Token::Name;
            token.text = text.substr(start, i - start);
        } else if (IsDigit(c) ||
                   (c == '.' && i + 1 < n && IsDigit(static_cast<unsigned char>(text[i + 1])))) {
            std::size_t start = i;
            while (i < n && IsDigit(static_cast<unsigned char>(text[i])))
                i++;
            if (i < n && text[i] == '.') {
                i++;
                while (i < n && IsDigit(static_cast<unsigned char>(text[i])))
                    i++;
            }
            if (i < n && (text[i] == 'e' || text[i] == 'E')) {
                std::size_t j = i + 1;
                if (j < n && (text[j] == '+' || text[j] == '-')) j++;
                if (j < n && IsDigit(static_cast<unsigned char>(text[j]))) {
                    i = j;
                    while (i < n && IsDigit(static_cast<unsigned char>(text[i])))
                        i++;
                }
            }
            if (i < n && IsNameStart(static_cast<unsigned char>(text[i]))) {
                *error = "Parse error at line " + std::to_string(line) + " near \"" +
                         text.substr(start, i - start + 1) + "\"";
                return false;
            }
            token.kind = Token::Number;
            token.text = text.substr(start, i - start);
        } else if (c == '\'') {
            token.kind = Token::String;
            i++;
            bool closed = false;
            while (i < n) {
                char ch = text[i++];
                if (ch == '\'') {
                    closed = true;
                    break;
                }
                if (ch == '\n') line++;
                if (ch == '\\' && i < n) {
                    char esc = text[i++];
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
                    default:
                        ch = esc;
                        break;
                    }
                }
                token.text.push_back(ch);
            }
            if (!closed) {
                *error = "Unterminated string at line " + std::to_string(token.line);
                return false;
            }
        } else {
            static const char* const twoChar[] = {"<>", "<=", ">=", "!=", "||", "=="};
            token.kind = Token::Symbol;
            for (const char* sym : twoChar) {
                if (i + 1 < n && text[i] == sym[0] && text[i + 1] == sym[1]) {
                    token.text = sym;
                    break;
                }
            }
            if (token.text.empty()) {
                if (std::string("=<>(),.*+-/%;").find(static_cast<char>(c)) == std::string::npos) {
                    std::size_t end = i + 1;
                    while (end < n && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                        end++;
                    *error = "Parse error at line " + std::to_string(line) + " near \"" +
                             text.substr(i, end - i) + "\"";
                    return false;
                }
                token.text = std::string(1, static_cast<char>(c));
            }
            i += token.text.size();
            if (token.text == "!=") token.text = "<>";
            if (token.text == "==") token.text = "=";
        }
        token.end = i;
        tokens->push_back(std::move(token));
    }
}

} // namespace engine
