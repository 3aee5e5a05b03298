// The result sink: formats the rows a backend delivers for a SELECT into an mSQL result, every value
// in its mSQL text form, and settles the type of computed columns from their values.
#ifndef QUELMINT_ENGINE_RESULT_SINK_H
#define QUELMINT_ENGINE_RESULT_SINK_H

#include <cmath>

#include "engine/parser.h"
#include "engine/types.h"
#include "result/builder.h"

namespace engine {

// The mSQL text form of a value cell of a column of the given type, its length in *length: written
// into buf (32 bytes) for a number, date, time or money, or where the backend keeps a text; NULL for
// a NULL cell. A date outside the dates mSQL shows gives an empty text (RowFormatter::Check refuses
// it first).
inline const char* FormatCell(int type, const Cell& cell, char* buf, std::size_t* length) {
    switch (cell.kind) {
    case Value::Int:
        *length = type == kDate    ? FormatDate(cell.i, buf)
                  : type == kTime  ? FormatTime(cell.i, buf)
                  : type == kMoney ? FormatMoney(cell.i, buf)
                  : type == kReal  ? FormatReal(static_cast<double>(cell.i), buf)
                                   : FormatInt(cell.i, buf);
        return buf;
    case Value::Real:
        if (type == kMoney || type == kDate || type == kTime) {
            const std::int64_t whole = std::llround(cell.r);
            *length = type == kMoney  ? FormatMoney(whole, buf)
                      : type == kDate ? FormatDate(whole, buf)
                                      : FormatTime(whole, buf);
        } else {
            *length = FormatReal(cell.r, buf);
        }
        return buf;
    case Value::Text:
        *length = cell.length;
        return cell.text;
    case Value::Null:
        break;
    }
    *length = 0;
    return nullptr;
}

// Formats a row's cells into their mSQL text forms: the value of a number, date, time or money in
// a buffer of its own, a text where the backend keeps it (not terminated). A row may be formatted
// whole (Format) or checked first and its values formatted one by one as they are asked for
// (Check, then Text).
class RowFormatter {
  public:
    explicit RowFormatter(const std::vector<OutColumn>& columns)
        : columns_(columns), values_(columns.size()), lengths_(columns.size()), buffers_(columns.size() * 32) {}

    // Formats the row; false with error() set when a value cannot be shown. settle(i, kind) is
    // told the kind (kInt, kReal, kChar) of each value that is not NULL.
    template <typename Settle> bool Format(const Cell* cells, int count, Settle settle) {
        if (!Check(cells, count)) return false;
        const std::size_t n = Count(count);
        for (std::size_t i = 0; i < columns_.size(); i++) {
            values_[i] = nullptr;
            lengths_[i] = 0;
            if (i >= n || cells[i].kind == Value::Null) continue;
            values_[i] = Text(i, cells[i], &lengths_[i]);
            settle(i, cells[i].kind == Value::Int ? kInt : cells[i].kind == Value::Real ? kReal : kChar);
        }
        return true;
    }
    // True when every value of the row can be shown; false with error() set otherwise.
    bool Check(const Cell* cells, int count) {
        const std::size_t n = Count(count);
        for (std::size_t i = 0; i < n; i++) {
            const Cell& cell = cells[i];
            const int type = columns_[i].type;
            if (cell.kind == Value::Int) {
                if (type == kDate && (cell.i < kMinDate || cell.i > kMaxDate)) return Refuse("Invalid date format");
            } else if (cell.kind == Value::Real && (type == kMoney || type == kDate || type == kTime)) {
                // A whole number kept as a real (an overflow on the backend): shown only when it
                // fits the type's text form.
                if (!(std::fabs(cell.r) < 9.2e18))
                    return Refuse(type == kDate   ? "Invalid date format"
                                  : type == kTime ? "Invalid time format"
                                                  : "Value for \"" + columns_[i].name + "\" is out of range");
                const std::int64_t whole = std::llround(cell.r);
                if (type == kDate && (whole < kMinDate || whole > kMaxDate)) return Refuse("Invalid date format");
            }
        }
        return true;
    }
    // The text of column i's value cell (not NULL, of a row Check accepted), its length in *length:
    // in column i's own buffer, valid until that column is formatted again, or where the backend
    // keeps a text.
    const char* Text(std::size_t i, const Cell& cell, std::size_t* length) {
        return FormatCell(columns_[i].type, cell, &buffers_[i * 32], length);
    }
    const char* const* values() const { return values_.data(); }
    const std::size_t* lengths() const { return lengths_.data(); }
    // Why the last row could not be shown; empty otherwise.
    const std::string& error() const { return error_; }

  private:
    std::size_t Count(int count) const {
        return columns_.size() < static_cast<std::size_t>(count) ? columns_.size() : static_cast<std::size_t>(count);
    }
    bool Refuse(const std::string& error) {
        error_ = error;
        return false;
    }
    const std::vector<OutColumn>& columns_;
    std::vector<const char*> values_;
    std::vector<std::size_t> lengths_;
    std::vector<char> buffers_;
    std::string error_;
};

class ResultSink : public RowSink {
  public:
    ResultSink(msql::ResultBuilder& builder, const std::vector<OutColumn>& columns)
        : builder_(builder), columns_(columns), formatter_(columns), settled_(columns.size()) {
        for (std::size_t i = 0; i < columns.size(); i++) {
            settled_[i] = columns[i].type;
            if (!columns[i].type)
                lengthSeen_.push_back(0);
            else
                lengthSeen_.push_back(-1);
        }
    }

    bool Row(const Cell* cells, int count) override {
        if (!formatter_.Format(cells, count, [this](std::size_t i, int kind) { Settle(i, kind); }))
            return Refuse(formatter_.error());
        const std::size_t* lengths = formatter_.lengths();
        for (std::size_t i = 0; i < columns_.size(); i++)
            if (lengthSeen_[i] >= 0 && static_cast<long long>(lengths[i]) > lengthSeen_[i])
                lengthSeen_[i] = static_cast<long long>(lengths[i]);
        builder_.AddRow(formatter_.values(), lengths);
        rows_++;
        return builder_.ok();
    }

    // Gives computed fields the kind of their values: int, real or char.
    void SettleFields() {
        for (std::size_t i = 0; i < columns_.size(); i++) {
            if (columns_[i].type) continue;
            m_field* field = builder_.FieldAt(static_cast<int>(i));
            if (!field) continue;
            field->type = settled_[i] ? settled_[i] : kChar;
            if (field->type == kChar)
                field->length = static_cast<std::int32_t>(lengthSeen_[i]);
            else
                field->length = FixedLength(field->type);
        }
    }
    std::int64_t rows() const { return rows_; }
    // Why the rows stopped, when a value could not be shown; empty otherwise.
    const std::string& error() const { return error_; }

  private:
    bool Refuse(const std::string& error) {
        error_ = error;
        return false;
    }
    void Settle(std::size_t i, int kind) {
        if (columns_[i].type) return;
        if (!settled_[i])
            settled_[i] = kind;
        else if (settled_[i] != kind)
            settled_[i] = (settled_[i] == kChar || kind == kChar) ? kChar : kReal;
    }
    msql::ResultBuilder& builder_;
    const std::vector<OutColumn>& columns_;
    RowFormatter formatter_;
    std::vector<int> settled_;
    std::vector<long long> lengthSeen_;
    std::int64_t rows_ = 0;
    std::string error_;
};

} // namespace engine

#endif
