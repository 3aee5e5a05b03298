// The forward-only path of a SELECT: the rows are read from the backend's cursor as they are asked
// for and handed out typed, each value formatted into its mSQL text form when that is asked for.
#include "engine/stream.h"

#include <cstring>

#include "engine/engine.h"
#include "engine/parser.h"
#include "result/builder.h"

namespace engine {

Status Backend::Open(const std::string&, const std::vector<Value>&, std::unique_ptr<RowCursor>* cursor) {
    cursor->reset();
    return Status::Make(Status::Other, "Reading rows as they are asked for is not offered");
}

// A stream nobody collected is owned here and deleted; the open one belongs to its caller, so it
// is only told that the session is gone.
StreamSlot::~StreamSlot() {
    delete offered;
    if (open) open->Detach();
}

// formatter_ is built from the member columns_, not the parameter, which has been moved from by
// then.
SelectStream::SelectStream(Session& session, std::unique_ptr<RowCursor> cursor, std::vector<OutColumn> columns)
    : session_(&session), cursor_(std::move(cursor)), columns_(std::move(columns)), formatter_(columns_) {}

SelectStream::~SelectStream() {
    Release();
    if (kept_) msqlFreeResult(kept_);
}

// The cell pointer is cleared before the cursor that holds the row goes. The slot is emptied only
// if it names this stream, so a repeated call is harmless.
void SelectStream::Release() {
    cells_ = nullptr;
    count_ = 0;
    cursor_.reset();
    if (session_ && session_->streams().open == this) session_->streams().open = nullptr;
}

void SelectStream::Detach() {
    // Noted before Release, which empties cursor_. A stream already drained was not reading, so
    // its kept rows can still be fetched after the session is gone.
    const bool reading = cursor_ != nullptr;
    Release();
    session_ = nullptr;
    if (reading && !failed_) Fail("MSQL server has gone away (the connection was closed)", MSQL_ERR_CONNECTION_LOST);
}

void SelectStream::AddFields(msql::ResultBuilder& builder) const {
    for (const OutColumn& c : columns_)
        builder.AddField(c.name.c_str(), c.hasTable ? c.table.c_str() : nullptr, c.type ? c.type : kChar, c.length,
                         c.flags);
}

void SelectStream::Fail(const Status& status) {
    if (status.code == Status::Lost)
        Fail("MSQL server has gone away (" + status.message + ")", MSQL_ERR_CONNECTION_LOST);
    else
        Fail(status.message, ErrorKindOf(status));
}

// A kind of 0 means that the kind is worked out from the text.
void SelectStream::Fail(const std::string& text, int kind) {
    failed_ = true;
    error_ = text;
    errorKind_ = kind ? kind : ErrorKindOf(text);
}

// The cursor's false means the end of the rows if status is still ok, a failure otherwise. Every
// false return has released the cursor, so ended() is then true.
bool SelectStream::ReadRow(const Cell** cells, int* count) {
    Status status;
    if (!cursor_->Next(cells, count, &status)) {
        Release();
        if (!status.ok()) Fail(status);
        return false;
    }
    if (!formatter_.Check(*cells, *count)) {
        Release();
        Fail(formatter_.error(), 0);
        return false;
    }
    return true;
}

bool SelectStream::Next() {
    // Cleared first, so that Text gives NULL after a Next that returned false.
    cells_ = nullptr;
    count_ = 0;
    keptRow_ = nullptr;
    if (failed_) return false;
    if (cursor_) {
        const Cell* cells = nullptr;
        int count = 0;
        if (!ReadRow(&cells, &count)) return false;
        cells_ = cells;
        count_ = count;
        delivered_++;
        return true;
    }
    if (kept_) {
        keptRow_ = msqlFetchRow(kept_);
        if (keptRow_) {
            delivered_++;
            return true;
        }
    }
    // Suppose Drain read three rows and failed on the fourth: three calls succeed, the fourth
    // comes here and turns the held failure into failed_, and later calls stop at the check above.
    if (keptFailure_) {
        keptFailure_ = false;
        failed_ = true;
    }
    return false;
}

const char* SelectStream::Text(int i, std::size_t* length) {
    *length = 0;
    if (i < 0 || i >= columns()) return nullptr;
    // A row from the backend is formatted here on demand; a row kept by Drain is already text and
    // is returned as it is.
    if (cells_) return i < count_ ? formatter_.Text(static_cast<std::size_t>(i), cells_[i], length) : nullptr;
    if (keptRow_ && keptRow_[i]) {
        *length = std::strlen(keptRow_[i]);
        return keptRow_[i];
    }
    return nullptr;
}

void SelectStream::Drain() {
    if (!cursor_) return;
    cells_ = nullptr; // the row handed out last was taken whole by its reader
    count_ = 0;
    msql::ResultBuilder builder;
    // The kept result needs only the right number of fields: names and types are still answered
    // from columns_.
    for (std::size_t i = 0; i < columns_.size(); i++)
        builder.AddField("", nullptr, kChar, 0, 0);
    const Cell* cells = nullptr;
    int count = 0;
    while (ReadRow(&cells, &count)) {
        formatter_.Format(cells, count, [](std::size_t, int) {});
        builder.AddRow(formatter_.values(), formatter_.lengths());
        if (!builder.ok()) break;
    }
    // A failure found here is told once the rows read before it are handed out.
    if (!builder.ok()) Fail("Out of memory", MSQL_ERR_OTHER);
    // The failure is moved aside because Next refuses at once while failed_ is set, which would
    // hide the kept rows.
    keptFailure_ = failed_;
    failed_ = false;
    Release();
    kept_ = builder.Release();
}

// A false return with *tried false means streaming does not apply here; with *tried true, the
// backend refused to open the cursor and Failed has recorded why.
bool Parser::OpenStream(const std::string& sql, const std::vector<OutColumn>& columns, bool* tried) {
    *tried = false;
    StreamSlot& slot = session_.streams();
    // A computed column whose type only its values tell is described from all of them: stored.
    if (!slot.wanted || slot.offered || !session_.backend().CanOpen()) return false;
    for (const OutColumn& c : columns)
        if (!c.type) return false;
    *tried = true;
    std::unique_ptr<RowCursor> cursor;
    Status status = session_.backend().Open(sql, params_, &cursor);
    if (!status.ok()) return Failed(status);
    slot.offered = new SelectStream(session_, std::move(cursor), columns);
    return true;
}

int Session::QueryStream(const std::string& statement, std::unique_ptr<SelectStream>* stream, m_result** result,
                         std::string* error) {
    stream->reset();
    streams_.wanted = true;
    const int rc = Query(statement, result, error);
    streams_.wanted = false;
    // Ownership is taken before rc is looked at, so a stream offered by a statement that then
    // failed is destroyed on return, and the slot is left empty for the next one.
    std::unique_ptr<SelectStream> offered(streams_.offered);
    streams_.offered = nullptr;
    if (rc < 0 || !offered) return rc;
    // Only a stream still holding a cursor is registered as open; Release takes it out again.
    if (!offered->ended()) streams_.open = offered.get();
    *stream = std::move(offered);
    return 0;
}

} // namespace engine
