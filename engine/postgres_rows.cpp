// The rows of a PostgreSQL result handed to the engine, each value read by its server type: integers
// and booleans as integers, floats as reals, a numeric as an integer when it is whole, the rest as
// text.
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/postgres.h"

namespace engine {
namespace postgres {

void DeliverRows(const PGresult* res, RowSink* sink) {
    int rows = PQntuples(res), columns = PQnfields(res);
    std::vector<Cell> cells(static_cast<std::size_t>(columns));
    std::vector<Oid> types(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; c++)
        types[static_cast<std::size_t>(c)] = PQftype(res, c);
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            Cell& cell = cells[static_cast<std::size_t>(c)];
            if (PQgetisnull(res, r, c)) {
                cell.kind = Value::Null;
                continue;
            }
            const char* text = PQgetvalue(res, r, c);
            switch (types[static_cast<std::size_t>(c)]) {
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
                cell.length = static_cast<std::size_t>(PQgetlength(res, r, c));
                break;
            }
        }
        if (!sink->Row(cells.data(), columns)) break;
    }
}

} // namespace postgres
} // namespace engine
