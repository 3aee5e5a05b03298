// The session of one connection: its backend, its cached catalog and translations, and the running
// of a statement: from the statement cache when one of the same shape was translated before, else
// translated anew, and again when another client changed the schema meanwhile.
#include "engine/engine.h"
#include "engine/parser.h"
#include "engine/statement_cache.h"

namespace engine {

Session::Session(std::unique_ptr<Backend> backend, std::string user)
    : backend_(std::move(backend)), user_(std::move(user)), isolation_(backend_->DefaultIsolation()),
      statements_(std::make_unique<StatementCache>()) {}

Session::~Session() = default;

void Session::ForgetCatalog() {
    tables_.clear();
    statements_->Clear();
    schemaVersion_ = -1;
}

int Session::Query(const std::string& statement, m_result** result, std::string* error) {
    StatementCache& cache = *statements_;
    const bool shaped = Shape(statement, &cache.shape, &cache.literals);
    if (!EnsureTransaction(error)) {
        *result = nullptr;
        return -1;
    }
    for (int attempt = 0;; attempt++) {
        if (!RefreshCatalog(error, false)) {
            *result = nullptr;
            return -1;
        }
        TakeCatalogStale();
        int rc = -1;
        bool replayed = false, stale = false, keep = false;
        CachedStatement translation;
        const CachedStatement* cached =
            shaped ? cache.Find(cache.shape, cache.literals, schemaVersion_) : nullptr;
        if (cached) {
            Parser parser(*this, statement);
            rc = parser.Replay(*cached, cache.literals, &cache.params, result, error, &replayed);
            stale = parser.stale();
        }
        if (!replayed) {
            Parser parser(*this, statement);
            rc = parser.Run(result, error);
            stale = parser.stale();
            keep = shaped && rc >= 0 && parser.TakeTranslation(&translation);
        }
        // Another client changed the schema after the catalog was read: nothing ran, so the
        // statement is translated again against the new catalog.
        stale = TakeCatalogStale() || stale;
        if (keep && !stale) cache.Store(cache.shape, std::move(translation));
        // A refusal may come from the catalog alone (an unknown table, a value of the wrong type),
        // which the backend confirms only when a statement runs: the version is asked for exactly,
        // and a statement refused by a catalog that has since changed is translated again.
        // A lost connection has nothing to ask, and a failed question leaves everything as it was.
        if (rc < 0 && !stale && attempt < 3 && schemaVersion_ >= 0 &&
            errorKind_ != MSQL_ERR_CONNECTION_LOST) {
            std::int64_t now = -1;
            if (backend_->SchemaVersion(kCatalogVersion, true, &now).ok() && now != schemaVersion_)
                stale = true;
        }
        if (rc >= 0 || !stale || attempt >= 3) return rc;
        ForgetCatalog();
    }
}

} // namespace engine
