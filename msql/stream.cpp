// Results read forward once: msqlFetchRow steps the engine's stream under the connection's lock and
// hands out one row at a time from buffers that the next row reuses.
#include "msql/stream.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "result/builder.h"

namespace msql {
namespace {

// Feeds msqlFetchRow from an engine stream: StreamResult builds the fields and attaches this row
// source, whose Next steps the stream and has Copy move the row into buffers of its own. Next and
// the destructor both take the connection's non-recursive lock, so the calling thread must not
// hold it; msqlStreamQuery unlocks before it calls StreamResult. A row's pointers hold only until
// the next row is copied.
class QueryStream : public RowSource {
  public:
    // The sizes come from stream_, as the parameter is already moved from; this needs stream_
    // declared before row_ and values_.
    QueryStream(std::shared_ptr<Connection> conn, std::unique_ptr<engine::SelectStream> stream)
        : conn_(std::move(conn)), stream_(std::move(stream)), row_(stream_->columns()),
          values_(stream_->columns()) {}
    ~QueryStream() override {
        // The session may be another thread's just now: it lets go of the rows under its lock.
        std::lock_guard<std::mutex> hold(conn_->lock);
        // Left to member destruction, the stream would be released only after the unlock.
        stream_.reset();
    }

    m_row Next(m_result* result) override {
        typed_ = false;
        failed_ = false;
        std::lock_guard<std::mutex> hold(conn_->lock);
        // The end of the rows and an error both give a null row: Failed() tells them apart, and
        // only a true end sets numRows.
        if (!stream_->Next()) {
            failed_ = stream_->failed();
            if (failed_)
                SetError(stream_->error(), stream_->errorKind());
            else
                result->numRows = static_cast<std::int32_t>(stream_->delivered());
            return nullptr;
        }
        Copy();
        return row_.data();
    }
    const msql_value* Values() const override { return typed_ ? values_.data() : nullptr; }
    bool Failed() const override { return failed_; }

  private:
    // Copies the row's texts, each terminated, into the row buffer, and its cells into values_.
    void Copy() {
        const int columns = stream_->columns();
        const char* const* values = stream_->values();
        const std::size_t* lengths = stream_->lengths();
        std::size_t size = 0;
        for (int i = 0; i < columns; i++)
            if (values[i]) size += lengths[i] + 1;
        // Texts of 3 and 5 bytes need 4 + 6 = 10, so a smaller buffer grows to 15. This must
        // precede the pointers into it, which a resize can invalidate.
        if (text_.size() < size) text_.resize(size + size / 2);
        char* at = text_.data();
        for (int i = 0; i < columns; i++) {
            // NULL becomes a null pointer and takes no buffer space; an empty text still takes its
            // terminator.
            if (!values[i]) {
                row_[i] = nullptr;
                continue;
            }
            std::memcpy(at, values[i], lengths[i]);
            at[lengths[i]] = '\0';
            row_[i] = at;
            at += lengths[i] + 1;
        }
        const engine::Cell* cells = stream_->cells();
        typed_ = cells != nullptr;
        if (!typed_) return;
        for (int i = 0; i < columns; i++) {
            // For NULL and text only the kind is set: i or r may still hold an earlier row's
            // number, and the text is in row_.
            msql_value& v = values_[i];
            switch (cells[i].kind) {
            case engine::Value::Null:
                v.kind = MSQL_VALUE_NULL;
                break;
            case engine::Value::Int:
                v.kind = MSQL_VALUE_INT;
                v.i = cells[i].i;
                break;
            case engine::Value::Real:
                v.kind = MSQL_VALUE_REAL;
                v.r = cells[i].r;
                break;
            case engine::Value::Text:
                v.kind = MSQL_VALUE_TEXT;
                break;
            }
        }
    }

    std::shared_ptr<Connection> conn_;
    std::unique_ptr<engine::SelectStream> stream_;
    std::vector<char*> row_;
    std::vector<char> text_;
    std::vector<msql_value> values_;
    bool typed_ = false;
    bool failed_ = false;
};

} // namespace

m_result* StreamResult(std::shared_ptr<Connection> conn, std::unique_ptr<engine::SelectStream> stream) {
    ResultBuilder builder;
    // Must come before the move below, which empties stream.
    stream->AddFields(builder);
    m_result* result = builder.ReleaseStream(new QueryStream(std::move(conn), std::move(stream)));
    if (!result) SetError("Out of memory", MSQL_ERR_OTHER);
    return result;
}

} // namespace msql
