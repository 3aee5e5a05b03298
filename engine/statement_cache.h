// The session's cache of translated statements. A SELECT, INSERT, UPDATE or DELETE is kept under its
// shape (its text with the literals lifted out, see Shape), with the neutral SQL it became and a
// recipe for each parameter, so that a statement repeated with other values is neither tokenized nor
// translated again: its literals are only converted as the translation would convert them.
#ifndef QUELMINT_ENGINE_STATEMENT_CACHE_H
#define QUELMINT_ENGINE_STATEMENT_CACHE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/backend.h"
#include "engine/engine.h"
#include "engine/tokenizer.h"

namespace engine {

// Where the value of a parameter of the neutral SQL comes from.
struct ParamSlot {
    enum Kind {
        Fixed,     // the value as translated (NULL for a column not given, the session's user)
        Literal,   // literal `literal` of the statement, converted for a value of `type` (see ConvertLiteral)
        Now,       // the time in seconds since 1970 (a row's timestamp)
        Today,     // _sysdate
        TimeOfDay, // _systime
    } kind = Fixed;
    int literal = -1;
    bool negative = false; // Literal: a number written after a minus sign
    int type = 0;
    int length = 0;
    bool strict = false;
    std::string field;
};

// A column of a SELECT's result.
struct OutColumn {
    std::string name;
    std::string table;
    bool hasTable = false;
    int type = 0; // 0: settled by the values
    int length = 0;
    int flags = 0;
};

// A translation as the cache keeps it.
struct CachedStatement {
    bool select = false;
    std::string sql;
    std::vector<Value> params;    // as translated: the Fixed slots' values
    std::vector<ParamSlot> slots; // one per parameter
    // Literals the translation read as text (a LIMIT, an ORDER BY position, a select-list item named
    // by its text, long IN lists written into the SQL): the cached translation serves only a
    // statement whose literal of that place has the same text.
    std::vector<std::pair<int, std::string>> pinned;
    std::vector<OutColumn> columns;          // SELECT: the result's columns
    std::vector<ColumnInfo> computedColumns; // columns assigned a computed value, for range errors
    std::int64_t version = -1;               // the schema version the translation read
};

class StatementCache {
  public:
    // The translation kept for shape under schema version `version` that serves these literals;
    // NULL when there is none.
    const CachedStatement* Find(const std::string& shape, const std::vector<ShapeLiteral>& literals,
                                std::int64_t version) const;
    // Keeps entry under shape, replacing what was kept there; a full cache is emptied first. Very
    // long statements are not kept.
    void Store(const std::string& shape, CachedStatement entry);
    void Clear() { entries_.clear(); }
    // False for a statement too long to be worth keeping: its translation would hold much memory,
    // and such statements (long IN lists, OR chains) are rarely repeated.
    static bool Keeps(std::size_t textSize, std::size_t params);

    // The shape and literals of the statement being run, and the parameters of the translation
    // being replayed, kept here so that their memory serves the next statement too.
    std::string shape;
    std::vector<ShapeLiteral> literals;
    std::vector<Value> params;

  private:
    std::unordered_map<std::string, CachedStatement> entries_;
};

// The value of a literal where a value of type (0: any) for field is expected, as mSQL reads it:
// a string becomes a date, a time or text, a number (negative: written after a minus sign) an
// integer, a real or cents. strict: the value is to be stored, so it must fit the column (length for
// char). False with *error set, in mSQL's words, when it does not fit the type.
bool ConvertLiteral(bool string, const std::string& text, bool negative, int type, const std::string& field,
                    int length, bool strict, Value* out, std::string* error);

} // namespace engine

#endif
