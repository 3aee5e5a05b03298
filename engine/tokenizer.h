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
    int literal = -1;       // Number, String: the literal's place among the statement's literals (from 0)
    bool IsSymbol(const char* s) const { return kind == Symbol && text == s; }
};

// Splits statement into tokens ending with an End token. False with error set for a character that
// cannot start a token or an unterminated literal.
bool Tokenize(const std::string& statement, std::vector<Token>* tokens, std::string* error);

// A literal of a statement as Shape lifts it out: a number as written, or a string's decoded value.
struct ShapeLiteral {
    bool string = false;
    std::string text;
};

// The shape of statement: its text with each number and string literal replaced by a marker byte
// and the literal's kind, and the literals in the order Tokenize numbers them. Two statements of one
// shape differ only in their literals' values. False when Tokenize would refuse the statement or the
// statement holds the marker byte itself; the shape is then not to be used.
bool Shape(const std::string& statement, std::string* shape, std::vector<ShapeLiteral>* literals);

// ASCII lower case of s.
std::string Lower(const std::string& s);

} // namespace engine

#endif
