// Error kinds: the machine-readable class of each error text, beside mSQL's words.
#include <cstring>

#include "engine/engine.h"

namespace engine {

// Sorts failures into MSQL_ERR_ kinds, from the words of an error text or from the code of a
// backend's Status. The text form takes the first phrase of its table that fits and answers
// MSQL_ERR_OTHER when none does, so a message reworded elsewhere loses its kind unless its phrase
// here changes too. The Status form looks at the code alone and leaves the undecided codes to its
// caller.
int ErrorKindOf(const std::string& text) {
    static const struct {
        const char* words;
        bool prefix; // the text starts with words; otherwise it contains them
        int kind;
    } kinds[] = {
        {"Parse error", true, MSQL_ERR_SYNTAX},
        {"Unterminated string", true, MSQL_ERR_SYNTAX},
        {"Invalid name", true, MSQL_ERR_SYNTAX},
        {"Bad order column", true, MSQL_ERR_SYNTAX},
        {"Query too deeply nested", true, MSQL_ERR_SYNTAX},
        {"_seq is only valid", true, MSQL_ERR_SYNTAX},
        {"Unknown function", true, MSQL_ERR_SYNTAX},
        {"Wrong number of arguments to function", true, MSQL_ERR_SYNTAX},
        {"Unknown table", true, MSQL_ERR_UNKNOWN_TABLE},
        {"Unknown index", true, MSQL_ERR_UNKNOWN_TABLE},
        {"Unknown field", true, MSQL_ERR_UNKNOWN_FIELD},
        {"Unknown system variable", true, MSQL_ERR_UNKNOWN_FIELD},
        {"\" is ambiguous", false, MSQL_ERR_UNKNOWN_FIELD},
        {"Non unique value", true, MSQL_ERR_CONSTRAINT},
        {"\" cannot be null", false, MSQL_ERR_CONSTRAINT},
        {"' is wrong type", false, MSQL_ERR_WRONG_TYPE},
        {"Incompatible types", true, MSQL_ERR_WRONG_TYPE},
        {"Can't perform", true, MSQL_ERR_WRONG_TYPE},
        {"\" is out of range", false, MSQL_ERR_OUT_OF_RANGE},
        {"\" is too large", false, MSQL_ERR_OUT_OF_RANGE},
        {"Invalid date format", true, MSQL_ERR_BAD_DATETIME},
        {"Invalid time format", true, MSQL_ERR_BAD_DATETIME},
        {"Access to database denied", true, MSQL_ERR_ACCESS_DENIED},
        {"Permission denied", true, MSQL_ERR_ACCESS_DENIED},
        {"MSQL server has gone away", true, MSQL_ERR_CONNECTION_LOST},
        {"Can't connect", true, MSQL_ERR_CANNOT_CONNECT},
        {"Unknown MSQL Server Host", true, MSQL_ERR_CANNOT_CONNECT},
    };
    // Phrases sought anywhere in the text begin with the quote that closes a name, because the
    // name before them varies: Field "a" cannot be null is found by its last words. A text shorter
    // than a prefix simply does not match.
    for (const auto& k : kinds) {
        bool match = k.prefix ? text.compare(0, std::strlen(k.words), k.words) == 0
                              : text.find(k.words) != std::string::npos;
        if (match) return k.kind;
    }
    return MSQL_ERR_OTHER;
}

int ErrorKindOf(const Status& status) {
    switch (status.code) {
    case Status::Ok:
        return MSQL_ERR_NONE;
    case Status::Unique:
    case Status::NotNull:
        return MSQL_ERR_CONSTRAINT;
    case Status::Range:
        return MSQL_ERR_OUT_OF_RANGE;
    case Status::Lost:
        return MSQL_ERR_CONNECTION_LOST;
    case Status::Cancelled:
        return MSQL_ERR_CANCELLED;
    case Status::Timeout:
        return MSQL_ERR_TIMEOUT;
    case Status::Denied:
        return MSQL_ERR_ACCESS_DENIED;
    case Status::Connect:
        return MSQL_ERR_CANNOT_CONNECT;
    case Status::ReadOnly:
        return MSQL_ERR_READ_ONLY;
    // The code alone decides nothing here, as for NoDatabase. FailServer in database.cpp, for one,
    // replaces this 0 with MSQL_ERR_OTHER.
    default:
        return 0;
    }
}

} // namespace engine
