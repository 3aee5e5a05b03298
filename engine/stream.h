// A SELECT's rows read from the backend as the application asks for them: the forward-only path.
// Memory stays that of one row however many rows the result has, until another statement must run
// on the session; the rows left are then read into memory (Drain) and served from there.
#ifndef QUELMINT_ENGINE_STREAM_H
#define QUELMINT_ENGINE_STREAM_H

#include <memory>
#include <string>
#include <vector>

#include "engine/backend.h"
#include "engine/result_sink.h"
#include "engine/statement_cache.h"
#include "result/result.h"

namespace engine {

class Session;

class SelectStream {
  public:
    SelectStream(Session& session, std::unique_ptr<RowCursor> cursor, std::vector<OutColumn> columns);
    ~SelectStream(); // gives the backend's rows up; the session may run other statements again
    SelectStream(const SelectStream&) = delete;
    SelectStream& operator=(const SelectStream&) = delete;

    // Adds the fields of the rows to builder.
    void AddFields(msql::ResultBuilder& builder) const;
    // The next row: true with cells() set while the row came from the backend and Text() giving
    // each value's text, until the next call; false at the end of the rows or on a failure
    // (failed(), error() and errorKind() tell it).
    bool Next();
    // The text of column i of the row Next gave last (not terminated), its length in *length; NULL
    // for a NULL value. Formatted when asked for; valid until the next call for the same column or
    // the next row.
    const char* Text(int i, std::size_t* length);
    const Cell* cells() const { return cells_; }
    int columns() const { return static_cast<int>(columns_.size()); }
    // The mSQL type of column i (its text form follows it: FormatCell).
    int type(int i) const { return columns_[i].type; }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    int errorKind() const { return errorKind_; }
    // Rows handed out so far.
    std::int64_t delivered() const { return delivered_; }
    // True once every row has been read from the backend (delivered or kept by Drain).
    bool ended() const { return !cursor_; }
    // Reads every row left from the backend into memory, so the session can run another statement;
    // Next then serves them from there. A failure on the way is kept for the row where it happened.
    void Drain();
    // The session goes away: the rows not read are lost, Next fails.
    void Detach();

  private:
    // Reads one row from the backend and checks that its values can be shown; false at the end or
    // on a failure.
    bool ReadRow(const Cell** cells, int* count);
    void Fail(const Status& status);
    void Fail(const std::string& text, int kind);
    void Release(); // gives the cursor up and leaves the session's slot

    Session* session_;
    std::unique_ptr<RowCursor> cursor_;
    std::vector<OutColumn> columns_;
    RowFormatter formatter_;
    const Cell* cells_ = nullptr; // the row handed out last, while the backend holds it
    int count_ = 0;               // its cells
    std::int64_t delivered_ = 0;
    bool failed_ = false;
    std::string error_;
    int errorKind_ = 0;
    // Rows read by Drain, as a stored result holds them, and the row of them handed out last.
    m_result* kept_ = nullptr;
    m_row keptRow_ = nullptr;
    bool keptFailure_ = false; // Drain stopped on a failure (error_), told once the kept rows are out
};

} // namespace engine

#endif
