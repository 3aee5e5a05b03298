// The pattern operators of the mSQL 2 dialect, independent of the backend that calls them.
#ifndef QUELMINT_ENGINE_MATCH_H
#define QUELMINT_ENGINE_MATCH_H

#include <cstddef>
#include <string>

namespace engine {

// LIKE over the whole value: '%' any run, '_' one byte, a backslash takes the next pattern byte
// literally. caseless folds ASCII letters (CLIKE).
bool LikeMatch(const char* value, std::size_t valueLen, const char* pattern, std::size_t patternLen,
               bool caseless);
// The soundex code of text: its first letter and three digits ("" when text has no letter).
std::string Soundex(const char* text, std::size_t len);

} // namespace engine

#endif
