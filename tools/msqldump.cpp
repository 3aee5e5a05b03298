// msqldump: writes a database as mSQL statements on standard output: per table its create table, an
// insert per row with every value as a literal that reads back to the same value, then its create
// index statements. Each statement ends with \g, so the monitor loads the dump again
// (msql [-h host] DATABASE < dump), on the embedded engine or on a server: this is how a database
// moves between the two.
//
// A table's rows are read in pages ordered by _rowid, so a large table never has to fit in memory;
// a dump taken while others change the database holds each row that was there throughout once,
// but is no snapshot. Sequences are not in the dump: reading one advances it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msql/msql.h"
#include "tools/common/login.h"
#include "tools/common/schema.h"

namespace {

// Rows read per query.
constexpr int kPageRows = 1000;

int Usage() {
    std::fprintf(stderr, "usage: msqldump " TOOLS_LOGIN_USAGE " DATABASE [TABLE ...]\n");
    return 2;
}

// value as a quoted literal: a backslash before a quote and a backslash, the control characters the
// dialect has escapes for written as escapes (so that each insert stays on one line).
std::string Quote(const char* value) {
    std::string out = "'";
    for (const char* p = value; *p; p++) {
        switch (*p) {
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        default:
            out.push_back(*p);
        }
    }
    out.push_back('\'');
    return out;
}

// True when text is a number literal the dialect reads (digits, a sign, a point, an exponent):
// the numeric values are written as they arrive, and this guards against any that would not read
// back (an infinity, say).
bool NumberLiteral(const char* text) {
    if (!*text) return false;
    for (const char* p = text; *p; p++)
        if (!std::strchr("0123456789+-.eE", *p)) return false;
    return true;
}

class Dumper {
  public:
    Dumper(int sock, std::FILE* out) : sock_(sock), out_(out) {}

    // Writes table's statements; false with error_ set.
    bool DumpTable(const std::string& table) {
        tools::TableShape shape;
        if (!tools::ReadTableShape(sock_, table, &shape, &error_)) return false;
        std::fprintf(out_, "\n#\n# Table %s\n#\ncreate table %s (\n", shape.name.c_str(), shape.name.c_str());
        for (std::size_t i = 0; i < shape.columns.size(); i++) {
            const tools::ColumnShape& c = shape.columns[i];
            std::fprintf(out_, "  %s %s%s%s\n", c.name.c_str(), tools::TypeDeclaration(c).c_str(),
                         c.notNull ? " not null" : "", i + 1 < shape.columns.size() ? "," : "");
        }
        std::fprintf(out_, ")\\g\n\n");
        if (!DumpRows(shape)) return false;
        for (const tools::IndexShape& index : shape.indexes) {
            std::string columns;
            for (const std::string& c : index.columns)
                columns += (columns.empty() ? "" : ", ") + c;
            std::fprintf(out_, "create %sindex %s on %s (%s)\\g\n", index.unique ? "unique " : "",
                         index.name.c_str(), shape.name.c_str(), columns.c_str());
        }
        return true;
    }

    const std::string& error() const { return error_; }

  private:
    bool DumpRows(const tools::TableShape& shape) {
        std::string columns;
        for (const tools::ColumnShape& c : shape.columns)
            columns += ", " + c.name;
        const std::string select = "select _rowid" + columns + " from " + shape.name;
        const std::string order = " order by _rowid limit " + std::to_string(kPageRows);
        std::string after; // the last row number written
        for (;;) {
            std::string query = select + (after.empty() ? "" : " where _rowid > " + after) + order;
            if (msqlQuery(sock_, query.c_str()) < 0) {
                error_ = tools::ClientError();
                return false;
            }
            m_result* result = msqlStoreResult();
            if (!result) {
                error_ = "no result for the rows of " + shape.name;
                return false;
            }
            int rows = 0;
            bool ok = true;
            while (m_row row = msqlFetchRow(result)) {
                rows++;
                after = row[0] ? row[0] : "";
                if (!NumberLiteral(after.c_str())) {
                    error_ = "a row of " + shape.name + " without a row number";
                    ok = false;
                    break;
                }
                if (!WriteInsert(shape, row)) {
                    ok = false;
                    break;
                }
            }
            msqlFreeResult(result);
            if (!ok) return false;
            if (rows < kPageRows) return true;
        }
    }

    // row holds the row number and then the columns' values.
    bool WriteInsert(const tools::TableShape& shape, m_row row) {
        std::string line = "insert into " + shape.name + " values (";
        for (std::size_t i = 0; i < shape.columns.size(); i++) {
            const char* value = row[i + 1];
            if (i > 0) line += ", ";
            if (!value) {
                line += "NULL";
            } else if (tools::QuotedType(shape.columns[i].type)) {
                line += Quote(value);
            } else if (NumberLiteral(value)) {
                line += value;
            } else {
                error_ = "the value \"" + std::string(value) + "\" of " + shape.name + "." +
                         shape.columns[i].name + " cannot be written as a literal";
                return false;
            }
        }
        line += ")\\g\n";
        return std::fwrite(line.data(), 1, line.size(), out_) == line.size();
    }

    int sock_;
    std::FILE* out_;
    std::string error_;
};

} // namespace

int main(int argc, char** argv) {
    tools::Login login;
    if (int status = login.ParseCommandLine(argc, argv, "msqldump")) return status == 1 ? Usage() : status;
    std::string error;
    if (optind >= argc) return Usage();
    const char* database = argv[optind];
    std::vector<std::string> tables(argv + optind + 1, argv + argc);
    if (!login.AskPasswordIfWanted(&error)) {
        std::fprintf(stderr, "msqldump: %s\n", error.c_str());
        return 2;
    }
    int sock = login.Connect();
    if (sock < 0 || msqlSelectDB(sock, database) < 0) {
        std::fprintf(stderr, "msqldump: %s\n", tools::ClientError().c_str());
        if (sock >= 0) msqlClose(sock);
        return 1;
    }
    if (tables.empty() && !tools::ListTableNames(sock, &tables, &error)) {
        std::fprintf(stderr, "msqldump: %s\n", error.c_str());
        msqlClose(sock);
        return 1;
    }
    std::printf("#\n# mSQL dump of database %s\n# Load it with: msql [-h host] DATABASE < this-file\n#\n",
                database);
    Dumper dumper(sock, stdout);
    int rc = 0;
    for (const std::string& table : tables) {
        if (!dumper.DumpTable(table)) {
            std::fprintf(stderr, "msqldump: %s: %s\n", table.c_str(),
                         dumper.error().empty() ? std::strerror(errno) : dumper.error().c_str());
            rc = 1;
            break;
        }
    }
    msqlClose(sock);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("msqldump: writing the dump");
        rc = 1;
    }
    return rc;
}
