// The rows of a PostgreSQL result handed to the engine, each value read by its server type: integers
// and booleans as integers, floats as reals, a numeric as an integer when it is whole, the rest as
// text.
#include <cerrno>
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
            cell.i = std::strtoll(text, nullptr, 10);
            break;
        case kOidBool:
            cell.kind = Value::Int;
            cell.i = text[0] == 't' ? 1 : 0;
            break;
        case kOidFloat4:
        case kOidFloat8:
            cell.kind = Value::Real;
            cell.r = std::strtod(text, nullptr);
            break;
        case kOidNumeric: {
            char* end = nullptr;
            errno = 0;
            long long whole = std::strtoll(text, &end, 10);
            if (end && *end == '\0' && errno == 0) {
                cell.kind = Value::Int;
                cell.i = whole;
            } else {
                cell.kind = Value::Real;
                cell.r = std::strtod(text, nullptr);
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
