// The seeded database kept in its seeded state while connections to it stay open. A connection of
// the fuzz target's own, straight to the database file, tells whether anything was committed since
// the last restore (PRAGMA data_version moves with every commit of another connection) and puts the
// seeded state back in one commit: when the schema is as seeded, by writing every table's rows
// again from a copy in memory; otherwise with SQLite's online backup of the whole copy. To the
// driver's and the client library's connections a restore is another client changing rows, or
// replacing tables, and nobody has to close and open a connection per input.
#ifndef QUELMINT_FUZZ_LIVE_SEED_H
#define QUELMINT_FUZZ_LIVE_SEED_H

#include <sqlite3.h>

#include "fuzz/support.h"

namespace fuzz {

class LiveSeed {
  public:
    // Makes the seeded database (fuzz::ResetDatabase) and keeps a copy of it in memory. Call once,
    // before any connection to the database is open.
    void Open() {
        ResetDatabase();
        const std::string path = DatabaseFile();
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI;
        if (sqlite3_open_v2(path.c_str(), &file_, flags, nullptr) != SQLITE_OK ||
            sqlite3_open(":memory:", &copy_) != SQLITE_OK ||
            sqlite3_open_v2(kShared, &shared_, flags | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            Die("open the database for its restores");
        sqlite3_busy_timeout(file_, 5000);
        Copy(copy_, file_);
        Copy(shared_, file_);
        Exec(("ATTACH DATABASE '" + std::string(kShared) + "' AS seed").c_str());
        // Every table's rows, the catalog's and the sequences' among them, written again.
        sqlite3_stmt* tables = Prepare("SELECT name FROM seed.sqlite_master WHERE type = 'table' AND "
                                       "name NOT LIKE 'sqlite!_%' ESCAPE '!'");
        while (sqlite3_step(tables) == SQLITE_ROW) {
            std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
            std::string quoted = "\"" + name + "\"";
            rows_.push_back(Prepare(("DELETE FROM main." + quoted).c_str()));
            rows_.push_back(
                Prepare(("INSERT INTO main." + quoted + " SELECT * FROM seed." + quoted).c_str()));
        }
        sqlite3_finalize(tables);
        version_ = Prepare("PRAGMA data_version");
        schemaVersion_ = Prepare("PRAGMA main.schema_version");
        schema_ = Read(schemaVersion_);
        seeded_ = Read(version_);
    }

    // True when another connection committed anything since Open() or the last Restore(). A
    // statement that wrote nothing (an UPDATE that matched no row) does not count: the data is as seeded.
    bool Changed() { return Read(version_) != seeded_; }

    // Puts the seeded state back in one commit.
    void Restore() {
        bool done = false;
        if (Read(schemaVersion_) == schema_) {
            Exec("BEGIN");
            done = true;
            for (sqlite3_stmt* stmt : rows_) {
                done = done && sqlite3_step(stmt) == SQLITE_DONE;
                sqlite3_reset(stmt);
            }
            Exec(done ? "COMMIT" : "ROLLBACK");
        }
        // The backup counts as a change of schema: every connection reads the catalog afresh.
        if (!done) Copy(file_, copy_);
        schema_ = Read(schemaVersion_);
        seeded_ = Read(version_);
    }

  private:
    static void Copy(sqlite3* to, sqlite3* from) {
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) Die(std::string("copy the seeded database: ") + sqlite3_errmsg(to));
        int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) Die(std::string("copy the seeded database: ") + sqlite3_errstr(rc));
    }

    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(file_, sql, -1, &stmt, nullptr) != SQLITE_OK)
            Die(std::string(sql) + ": " + sqlite3_errmsg(file_));
        return stmt;
    }

    void Exec(const char* sql) {
        if (sqlite3_exec(file_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Die(std::string(sql) + ": " + sqlite3_errmsg(file_));
    }

    // The one number stmt (a PRAGMA) answers.
    sqlite3_int64 Read(sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_ROW) Die(std::string("read ") + sqlite3_sql(stmt));
        sqlite3_int64 v = sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
        return v;
    }

    // The copy the rows come from lives in memory, shared by name so that file_ can attach it. The
    // backup takes its pages from a private copy: SQLite's backup locks its source and then resets
    // the schemas of its destination's connection, which would wait on that same lock if the source
    // were attached to it.
    static constexpr const char* kShared = "file:quelmint-fuzz-seed?mode=memory&cache=shared";

    sqlite3* file_ = nullptr;
    sqlite3* copy_ = nullptr;               // the seeded database, for the backup
    sqlite3* shared_ = nullptr;             // the seeded database, attached to file_ as "seed" for the rows
    sqlite3_stmt* version_ = nullptr;       // PRAGMA data_version
    sqlite3_stmt* schemaVersion_ = nullptr; // PRAGMA main.schema_version
    std::vector<sqlite3_stmt*> rows_;       // delete and insert again every table's rows
    sqlite3_int64 seeded_ = 0;              // data_version as the last restore left it
    sqlite3_int64 schema_ = 0;              // schema_version as the last restore left it
};

} // namespace fuzz

#endif
