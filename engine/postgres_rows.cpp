// The rows of a PostgreSQL result handed to the engine, each value read by its server type: integers
// and booleans as integers, floats as reals, a numeric as an integer when it is whole, the rest as
// text.
#include <charconv>
#include <cstdlib>

#include "engine/postgres.h"

namespace engine {
namespace postgres {

void RowReader::Start(const PGresult* res) {
    res_ = res;
    columns_ = PQnfields(res);
    cells_.resize(static_cast<std::size_t>(columns_));
    types_.resize(static_cast<std::size_t>(columns_));
    for (int c = 0; c < columns_; c++)
        types_[static_cast<std::size_t>(c)] = PQftype(res, c);
}

namespace {

// The integer of a server's integer text (text[0..length)); strtoll's answer for a text that is not
// a plain decimal.
std::int64_t ReadInt(const char* text, int length) {
    std::int64_t value = 0;
    const auto read = std::from_chars(text, text + length, value);
    if (read.ec == std::errc() && read.ptr == text + length) return value;
    return std::strtoll(text, nullptr, 10);
}

// The double of a server's float text; strtod's answer for the texts from_chars does not take
// whole (NaN, Infinity and -Infinity as the server writes them).
double ReadReal(const char* text, int length) {
    double value = 0;
    const auto read = std::from_chars(text, text + length, value);
    if (read.ec == std::errc() && read.ptr == text + length) return value;
    return std::strtod(text, nullptr);
}

} // namespace

const Cell* RowReader::Read(int r) {
    for (int c = 0; c < columns_; c++) {
        Cell& cell = cells_[static_cast<std::size_t>(c)];
        if (PQgetisnull(res_, r, c)) {
            cell.kind = Value::Null;
            continue;
        }
        const char* text = PQgetvalue(res_, r, c);
        switch (types_[static_cast<std::size_t>(c)]) {
        case kOidInt2:
        case kOidInt4:
        case kOidInt8:
            cell.kind = Value::Int;
            cell.i = ReadInt(text, PQgetlength(res_, r, c));
            break;
        case kOidBool:
            cell.kind = Value::Int;
            cell.i = text[0] == 't' ? 1 : 0;
            break;
        case kOidFloat4:
        case kOidFloat8:
            cell.kind = Value::Real;
            cell.r = ReadReal(text, PQgetlength(res_, r, c));
            break;
        case kOidNumeric: {
            // Whole when the text is a plain decimal that fits an integer.
            const int length = PQgetlength(res_, r, c);
            std::int64_t whole = 0;
            const auto read = std::from_chars(text, text + length, whole);
            if (read.ec == std::errc() && read.ptr == text + length) {
                cell.kind = Value::Int;
                cell.i = whole;
            } else {
                cell.kind = Value::Real;
                cell.r = ReadReal(text, length);
            }
            break;
        }
        default:
            cell.kind = Value::Text;
            cell.text = text;
            cell.length = static_cast<std::size_t>(PQgetlength(res_, r, c));
            break;
        }
    }
    return cells_.data();
}

void DeliverRows(const PGresult* res, RowSink* sink) {
    RowReader reader;
    reader.Start(res);
    const int rows = PQntuples(res);
    for (int r = 0; r < rows; r++)
        if (!sink->Row(reader.Read(r), reader.columns())) break;
}

} // namespace postgres
} // namespace engine
