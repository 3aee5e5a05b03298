// LIKE, CLIKE and SLIKE matching. RLIKE is matched by RE2 in the SQLite backend, by PostgreSQL on a server.
#include "engine/match.h"

#include <vector>

namespace engine {
namespace {

enum : int { kAnyRun = -1, kAnyOne = -2 };

unsigned char Fold(unsigned char c, bool caseless) {
    return caseless && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

} // namespace

bool LikeMatch(const char* value, std::size_t valueLen, const char* pattern, std::size_t patternLen,
               bool caseless) {
    // Compile the pattern into bytes and wildcards; a trailing lone backslash stands for itself.
    std::vector<int> pat;
    pat.reserve(patternLen);
    for (std::size_t i = 0; i < patternLen; i++) {
        unsigned char c = static_cast<unsigned char>(pattern[i]);
        if (c == '\\' && i + 1 < patternLen) {
            pat.push_back(Fold(static_cast<unsigned char>(pattern[++i]), caseless));
        } else if (c == '%') {
            if (pat.empty() || pat.back() != kAnyRun) pat.push_back(kAnyRun);
        } else if (c == '_') {
            pat.push_back(kAnyOne);
        } else {
            pat.push_back(Fold(c, caseless));
        }
    }
    // Greedy matching with one backtracking point: the last '%' seen.
    std::size_t v = 0, p = 0;
    std::size_t starP = SIZE_MAX, starV = 0;
    while (v < valueLen) {
        if (p < pat.size() && pat[p] == kAnyRun) {
            starP = p++;
            starV = v;
        } else if (p < pat.size() &&
                   (pat[p] == kAnyOne || pat[p] == Fold(static_cast<unsigned char>(value[v]), caseless))) {
            p++;
            v++;
        } else if (starP != SIZE_MAX) {
            p = starP + 1;
            v = ++starV;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == kAnyRun)
        p++;
    return p == pat.size();
}

std::string Soundex(const char* text, std::size_t len) {
    // Codes of the letters a..z; 0 for vowels and h, w, y.
    static const char codes[] = "01230120022455012623010202";
    std::string out;
    char last = 0;
    for (std::size_t i = 0; i < len && out.size() < 4; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') continue;
        char code = codes[c - 'A'];
        if (out.empty()) {
            out.push_back(static_cast<char>(c));
            last = code;
            continue;
        }
        if (code != '0' && code != last) out.push_back(code);
        if (c != 'H' && c != 'W') last = code;
    }
    if (!out.empty())
        while (out.size() < 4)
            out.push_back('0');
    return out;
}

} // namespace engine
