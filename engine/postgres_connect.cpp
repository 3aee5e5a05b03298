// The PostgreSQL server's side of database life: opening a connection from a login (host lists,
// libpq's settings, every server's reason when none answers), the dialect's SQL functions, and the
// administrative statements (create, drop, list) run on the server's maintenance database.
#include "engine/postgres.h"

#include <cstring>
#include <string>
#include <vector>

namespace engine {
namespace postgres {
namespace {

// Splits a host list "h1:p1,h2,[::1]:p3,/socket/dir:p4" into libpq's host and port lists, one
// entry each per server (an empty port: libpq's default). A port is the digits after the last colon
// of a name with one colon, of a socket directory, or after an IPv6 address's closing bracket; a bare
// IPv6 address has none. Returns the number of servers.
std::size_t SplitHosts(const std::string& list, std::string* hosts, std::string* ports) {
    std::size_t count = 0;
    bool anyPort = false;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? list.size() + 1 : comma + 1;
        std::string host = entry, port;
        auto digitsFrom = [&](std::size_t at) {
            return at < entry.size() && entry.find_first_not_of("0123456789", at) == std::string::npos;
        };
        std::size_t close = entry.find(']');
        if (!entry.empty() && entry[0] == '[' && close != std::string::npos &&
            (close + 1 == entry.size() || (entry[close + 1] == ':' && digitsFrom(close + 2)))) {
            host = entry.substr(1, close - 1);
            if (close + 1 < entry.size()) port = entry.substr(close + 2);
        } else {
            std::size_t colon = entry.rfind(':');
            if (colon != std::string::npos && digitsFrom(colon + 1) &&
                (entry[0] == '/' || entry.find(':') == colon)) {
                port = entry.substr(colon + 1);
                host.resize(colon);
            }
        }
        if (count++) {
            hosts->push_back(',');
            ports->push_back(',');
        }
        hosts->append(host);
        ports->append(port);
        anyPort = anyPort || !port.empty();
    }
    if (!anyPort) ports->clear();
    return count;
}

// libpq's connection keywords for a login and a database. Every value travels as a value of its
// own (never inside a conninfo text), so none can add another keyword.
struct ConnectParams {
    std::vector<std::string> keys, values;
    ConnectParams(const ServerLogin& login, const std::string& database) {
        std::string hosts, ports;
        std::size_t servers = SplitHosts(login.host, &hosts, &ports);
        Add("host", hosts);
        Add("port", ports);
        Add("dbname", database);
        Add("user", login.user);
        Add("password", login.password);
        Add("fallback_application_name", "quelmint");
        bool sessionAttrs = false;
        for (const auto& setting : login.settings) {
            Add(setting.first.c_str(), setting.second);
            sessionAttrs = sessionAttrs || (setting.first == "target_session_attrs" && !setting.second.empty());
        }
        // Of several servers, the one that takes writes (the primary after a failover).
        if (servers > 1 && !sessionAttrs) Add("target_session_attrs", "read-write");
    }
    void Add(const char* key, const std::string& value) {
        if (value.empty()) return;
        keys.push_back(key);
        values.push_back(value);
    }
    PGconn* Connect() const {
        std::vector<const char*> k, v;
        for (std::size_t i = 0; i < keys.size(); i++) {
            k.push_back(keys[i].c_str());
            v.push_back(values[i].c_str());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        return PQconnectdbParams(k.data(), v.data(), 0);
    }
};

// libpq's words on a failed connect, on one line: a line per server tried ("connection to server
// at ... failed: reason"), joined with "; ", without libpq's indented hints ("Is the server
// running ..."). *reasons gets the reasons alone, without the servers' names.
std::string ConnectFailureText(const char* text, std::string* reasons) {
    std::string out;
    const char* p = text ? text : "";
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        std::string line(p, nl ? static_cast<std::size_t>(nl - p) : std::strlen(p));
        p = nl ? nl + 1 : p + line.size();
        if (line.empty() || line[0] == '\t' || line[0] == ' ') continue;
        for (const char* prefix : {"FATAL:  ", "ERROR:  "})
            if (line.compare(0, std::strlen(prefix), prefix) == 0) line.erase(0, std::strlen(prefix));
        if (!out.empty()) out += "; ";
        out += line;
        std::size_t failed = line.find("failed: ");
        reasons->append(failed == std::string::npos ? line : line.substr(failed + 8)).push_back('\n');
    }
    return out;
}

// A database name as a quoted identifier (names are checked before they reach here).
std::string QuoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Runs one administrative statement on the server's maintenance database.
Status AdminRun(const ServerLogin& login, const std::string& sql, const char* const* params, int count,
                std::vector<std::string>* column) {
    Status status;
    PGconn* conn = Connect(login, "postgres", &status);
    if (!conn) return status;
    PGresult* res = PQexecParams(conn, sql.c_str(), count, nullptr, params, nullptr, nullptr, 0);
    ExecStatusType st = PQresultStatus(res);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        std::string code = state ? state : "";
        status =
            Status::Make(code == "42501" ? Status::Denied : Status::Other, FirstLine(PQerrorMessage(conn)));
        if (code == "3D000") status.code = Status::NoDatabase;
        if (code == "42P04") status.code = Status::Unique;
    } else if (column) {
        for (int r = 0; r < PQntuples(res); r++)
            column->push_back(PQgetvalue(res, r, 0));
    }
    PQclear(res);
    PQfinish(conn);
    return status;
}

} // namespace


// The functions of the dialect's pattern operators, exactly as engine/match.cpp matches: LIKE over
// the whole value with a backslash taking the next character (a lone trailing backslash stands for
// itself), CLIKE folding ASCII letters only, RLIKE unanchored, SLIKE by soundex code.
const char* const kFunctions = R"sql(
CREATE OR REPLACE FUNCTION msql_pattern(p text) RETURNS text LANGUAGE sql IMMUTABLE STRICT AS
$$ SELECT CASE WHEN length(substring(p from '\\*$')) % 2 = 1 THEN p || '\' ELSE p END $$;
CREATE OR REPLACE FUNCTION msql_like(v text, p text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT AS
$$ SELECT v LIKE msql_pattern(p) $$;
CREATE OR REPLACE FUNCTION msql_clike(v text, p text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT AS
$$ SELECT translate(v, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')
     LIKE msql_pattern(translate(p, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')) $$;
CREATE OR REPLACE FUNCTION msql_rlike(v text, p text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT AS
$$ SELECT v ~ p $$;
CREATE OR REPLACE FUNCTION msql_soundex(t text) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    codes constant text := '01230120022455012623010202';
    result text := '';
    last text := '';
    c integer;
    code text;
BEGIN
    FOR i IN 1 .. octet_length(t) LOOP
        EXIT WHEN length(result) >= 4;
        c := get_byte(convert_to(substr(t, i, 1), 'SQL_ASCII'), 0);
        IF c BETWEEN 97 AND 122 THEN c := c - 32; END IF;
        CONTINUE WHEN c < 65 OR c > 90;
        code := substr(codes, c - 64, 1);
        IF result = '' THEN
            result := chr(c);
            last := code;
            CONTINUE;
        END IF;
        IF code <> '0' AND code <> last THEN result := result || code; END IF;
        IF c <> 72 AND c <> 87 THEN last := code; END IF;
    END LOOP;
    IF result <> '' THEN result := rpad(result, 4, '0'); END IF;
    RETURN result;
END $$;
CREATE OR REPLACE FUNCTION msql_fit_text(v text, n integer, c text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS
$$ BEGIN
    IF octet_length(v) > n THEN
        RAISE EXCEPTION 'value for % is too large', c USING ERRCODE = '23514', CONSTRAINT = c;
    END IF;
    RETURN v;
END $$;
CREATE OR REPLACE FUNCTION msql_schema_changed() RETURNS boolean LANGUAGE plpgsql AS
$$ BEGIN RAISE EXCEPTION 'schema changed' USING ERRCODE = 'QM001'; END $$;
CREATE OR REPLACE FUNCTION msql_slike(v text, p text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT AS
$$ SELECT msql_soundex(v) = msql_soundex(p) $$;
)sql";

// Every schema version N has a function of its own, msql_schema_N(), made when the version is
// raised and dropped when it is raised again, by a trigger on the version table (so in the
// transaction that changes the schema, whichever client makes it). A statement translated at version
// N names the function in a WITH clause it does not use: the server folds it away, so it costs
// nothing to run, but the server's plan of the statement depends on it, and once another client has
// changed the schema the statement fails with "function msql_schema_N() does not exist" instead of
// running on a translation made for the old schema. The functions are made by the catalog's owner
// (SECURITY DEFINER), whoever raises the version.
std::string VersionFunctionsSql(const std::string& quotedVersionTable) {
    const std::string& t = quotedVersionTable;
    const std::string make =
        "'CREATE OR REPLACE FUNCTION msql_schema_%s() RETURNS boolean LANGUAGE sql IMMUTABLE AS ''SELECT true'''";
    return "CREATE OR REPLACE FUNCTION msql_schema_rotate() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
           "SET search_path FROM CURRENT AS $$ BEGIN "
           "EXECUTE format('DROP FUNCTION IF EXISTS msql_schema_%s()', OLD.v); "
           "EXECUTE format(" + make + ", NEW.v); RETURN NULL; END $$;\n"
           "DROP TRIGGER IF EXISTS msql_schema_rotate ON " + t + ";\n"
           "CREATE TRIGGER msql_schema_rotate AFTER UPDATE ON " + t +
           " FOR EACH ROW EXECUTE PROCEDURE msql_schema_rotate();\n"
           "DO $$ BEGIN EXECUTE format(" + make + ", (SELECT v FROM " + t + ")); END $$;\n";
}

// The first line of a libpq or server message, without its severity prefix.
std::string FirstLine(const char* text) {
    std::string s = text ? text : "";
    for (const char* prefix : {"FATAL:  ", "ERROR:  "})
        if (s.compare(0, std::strlen(prefix), prefix) == 0) s.erase(0, std::strlen(prefix));
    std::size_t nl = s.find('\n');
    if (nl != std::string::npos) s.resize(nl);
    return s;
}

// Whole libpq message on one line: "server closed the connection unexpectedly" comes with a second
// line of explanation that the client should see too.
std::string OneLine(const char* text) {
    std::string s = text ? text : "";
    for (const char* prefix : {"FATAL:  ", "ERROR:  "})
        if (s.compare(0, std::strlen(prefix), prefix) == 0) s.erase(0, std::strlen(prefix));
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == '\n' || c == '\t' || c == '\r' || c == ' ') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Opens a connection; NULL with status set (Denied, NoDatabase or Connect) on failure, its message
// naming every server tried and its reason.
PGconn* Connect(const ServerLogin& login, const std::string& database, Status* status) {
    PGconn* conn = ConnectParams(login, database).Connect();
    if (conn && PQstatus(conn) == CONNECTION_OK) return conn;
    std::string reason;
    std::string words = conn ? ConnectFailureText(PQerrorMessage(conn), &reason) : "out of memory";
    if (reason.find("password") != std::string::npos || reason.find("authentication") != std::string::npos ||
        reason.find("role") != std::string::npos || reason.find("permission denied") != std::string::npos ||
        reason.find("not permitted") != std::string::npos ||
        reason.find("pg_hba.conf") != std::string::npos) {
        *status = Status::Make(Status::Denied, words);
    } else if (reason.find("database \"") != std::string::npos &&
               reason.find("does not exist") != std::string::npos) {
        *status = Status::Make(Status::NoDatabase, words);
    } else {
        *status = Status::Make(Status::Connect, words);
    }
    PQfinish(conn);
    return nullptr;
}

} // namespace postgres

Status CreatePostgresDatabase(const ServerLogin& login, const std::string& name) {
    return postgres::AdminRun(login,
                    "CREATE DATABASE " + postgres::QuoteName(name) +
                        " TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'",
                    nullptr, 0, nullptr);
}

Status DropPostgresDatabase(const ServerLogin& login, const std::string& name) {
    return postgres::AdminRun(login, "DROP DATABASE " + postgres::QuoteName(name), nullptr, 0, nullptr);
}

Status ListPostgresDatabases(const ServerLogin& login, const std::string& markerTable,
                             std::vector<std::string>* names) {
    std::vector<std::string> all;
    Status status =
        postgres::AdminRun(login,
                 "SELECT datname FROM pg_catalog.pg_database WHERE datallowconn AND NOT datistemplate "
                 "AND has_database_privilege(datname, 'CONNECT') ORDER BY datname COLLATE \"C\"",
                 nullptr, 0, &all);
    if (!status.ok()) return status;
    for (const std::string& name : all) {
        Status ignored;
        PGconn* conn = postgres::Connect(login, name, &ignored);
        if (!conn) continue;
        const char* param = markerTable.c_str();
        PGresult* res =
            PQexecParams(conn,
                         "SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
                         "n.oid = c.relnamespace WHERE c.relname = $1 AND n.nspname = current_schema()",
                         1, nullptr, &param, nullptr, nullptr, 0);
        if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0) names->push_back(name);
        PQclear(res);
        PQfinish(conn);
    }
    return Status();
}

} // namespace engine
