// Results read forward once: msqlFetchRow steps the engine's stream under the connection's lock and
// hands out one row at a time from buffers that the next row reuses.
#include "msql/stream.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "result/builder.h"

namespace msql {
namespace {

// The text a row holds for a typed value whose text is written only when asked for.
char kUnwritten[] = "";

class QueryStream : public RowSource {
  public:
    QueryStream(std::shared_ptr<Connection> conn, std::unique_ptr<engine::SelectStream> stream)
        : conn_(std::move(conn)), stream_(std::move(stream)), row_(stream_->columns()),
          values_(stream_->columns()), cells_(stream_->columns()), types_(stream_->columns()),
          formatted_(static_cast<std::size_t>(stream_->columns()) * 32) {
        for (int i = 0; i < stream_->columns(); i++)
            types_[i] = stream_->type(i);
    }
    ~QueryStream() override {
        // The session may be another thread's just now: it lets go of the rows under its lock.
        std::lock_guard<std::mutex> hold(conn_->lock);
        stream_.reset();
    }

    m_row Next(m_result* result) override {
        typed_ = false;
        failed_ = false;
        std::lock_guard<std::mutex> hold(conn_->lock);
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
    bool TextOnRequest() override {
        onRequest_ = true;
        return true;
    }
    const char* Text(int i) override {
        if (i < 0 || i >= static_cast<int>(row_.size())) return nullptr;
        if (row_[i] != kUnwritten) return row_[i];
        // A typed value kept from its cell: formatted now, and kept as the row's text.
        char* buf = &formatted_[static_cast<std::size_t>(i) * 32];
        std::size_t length = 0;
        engine::FormatCell(types_[i], cells_[i], buf, &length);
        buf[length] = '\0';
        row_[i] = buf;
        return buf;
    }

  private:
    // Copies the row into the row buffer: each text terminated; a number, date, time or money
    // value typed into values_ and, while texts are written on request, kept as its cell instead
    // of its text. One pass over the columns; a text buffer too short for the row is made longer
    // and the pass starts again.
    void Copy() {
        const int columns = stream_->columns();
        const engine::Cell* cells = stream_->cells();
        typed_ = cells != nullptr;
        const bool onRequest = onRequest_ && typed_;
        for (;;) {
            char* at = text_.data();
            std::size_t room = text_.size();
            std::size_t need = 0; // the bytes of the texts that did not fit, when some did not
            for (int i = 0; i < columns; i++) {
                if (typed_) {
                    const engine::Cell& cell = cells[i];
                    msql_value& v = values_[i];
                    switch (cell.kind) {
                    case engine::Value::Null:
                        v.kind = MSQL_VALUE_NULL;
                        break;
                    case engine::Value::Int:
                        v.kind = MSQL_VALUE_INT;
                        v.i = cell.i;
                        break;
                    case engine::Value::Real:
                        v.kind = MSQL_VALUE_REAL;
                        v.r = cell.r;
                        break;
                    case engine::Value::Text:
                        v.kind = MSQL_VALUE_TEXT;
                        break;
                    }
                    if (onRequest && cell.kind != engine::Value::Text) {
                        row_[i] = cell.kind == engine::Value::Null ? nullptr : kUnwritten;
                        cells_[i] = cell;
                        continue;
                    }
                }
                std::size_t length = 0;
                const char* text = stream_->Text(i, &length);
                if (!text) {
                    row_[i] = nullptr;
                    continue;
                }
                if (need || length >= room) {
                    need += length + 1;
                    continue;
                }
                std::memcpy(at, text, length);
                at[length] = '\0';
                row_[i] = at;
                at += length + 1;
                room -= length + 1;
            }
            if (!need) return;
            const std::size_t size = text_.size() - room + need;
            text_.resize(size + size / 2);
        }
    }

    std::shared_ptr<Connection> conn_;
    std::unique_ptr<engine::SelectStream> stream_;
    std::vector<char*> row_;
    std::vector<char> text_;
    std::vector<msql_value> values_;
    std::vector<engine::Cell> cells_;  // typed values whose text is not written yet
    std::vector<int> types_;           // each field's mSQL type
    std::vector<char> formatted_;      // 32 bytes a field: the texts written on request
    bool onRequest_ = false;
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
