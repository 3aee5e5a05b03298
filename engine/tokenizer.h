// The tokenizer of the mSQL 2 dialect: names, numbers, string literals (escapes decoded), operators.
// Everything the translation sees passes through it, so a literal can never be read as SQL.
#ifndef QUELMINT_ENGINE_TOKENIZER_H
#define QUELMINT_ENGINE_TOKENIZER_H

#include <string>
#include <vector>

namespace engine {

struct Token {
    enum Kind { Name, Number, String, Symbol, End } kind = End;
    std::string text; // Name: as written; Number: as written; String: the decoded value; Symbol: the operator
    std::size_t offset = 0; // where the token starts in the statement
    std::size_t end = 0;    // where it ends (one past its last character)
    int line = 1;           // line of the statement it starts on
    bool IsSymbol(const char* s) const { return kind == Symbol && text == s; }
};

// Splits statement into tokens ending with an End token. False with error set for a character that
// cannot start a token or an unterminated literal.
bool Tokenize(const std::string& statement, std::vector<Token>* tokens, std::string* error);

// ASCII lower case of s.
std::string Lower(const std::string& s);

} // namespace engine

#endif
