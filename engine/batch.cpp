// Statements run as a batch: the sets of a parameter array, sent to the backend together where it can
// pipeline them, each with the answer it would have had alone.
#include <climits>

#include "engine/parser.h"

namespace engine {

int Session::QueueChanges(const char* const* statements, int count) {
    if (!backend_->InTransaction()) return -1;
    std::string error;
    if (!RefreshCatalog(&error, false)) return -1; // the statement run alone reports it
    TakeCatalogStale();
    if (!backend_->StartBatch()) return -1;
    StatementCache& cache = *statements_;
    int queued = 0;
    for (; queued < count; queued++) {
        const std::string text = statements[queued];
        if (!Shape(text, &cache.shape, &cache.literals)) break;
        const CachedStatement* cached = cache.Find(cache.shape, cache.literals, schemaVersion_);
        if (!cached || cached->select) break;
        const std::size_t before = backend_->Batched();
        Parser parser(*this, text);
        m_result* result = nullptr;
        bool replayed = false;
        const int rc = parser.Replay(*cached, cache.literals, &cache.params, &result, &error, &replayed);
        if (result) msqlFreeResult(result);
        if (rc < 0 || !replayed || backend_->Batched() != before + 1) break;
    }
    return queued;
}

int Session::QueryBatch(const char* const* statements, int count, int* rows, std::string* error) {
    int done = 0;
    std::vector<std::int64_t> changes;
    while (done < count) {
        const int queued = QueueChanges(statements + done, count - done);
        if (queued >= 0) {
            changes.resize(static_cast<std::size_t>(queued > 0 ? queued : 1));
            std::size_t ran = 0;
            Status status = backend_->RunBatch(changes.data(), &ran);
            for (std::size_t i = 0; i < ran; i++)
                rows[done + static_cast<int>(i)] = changes[i] > INT_MAX ? INT_MAX : static_cast<int>(changes[i]);
            done += static_cast<int>(ran);
            if (!status.ok()) {
                TakeFailure(status, error);
                return done;
            }
            if (queued > 0 && ran == static_cast<std::size_t>(queued)) continue;
            if (done >= count) break;
        }
        // The next statement runs alone: it could not be queued, or it failed in the batch.
        m_result* result = nullptr;
        const int rc = Query(statements[done], &result, error);
        if (result) msqlFreeResult(result);
        if (rc < 0) return done;
        rows[done++] = rc;
    }
    errorKind_ = MSQL_ERR_NONE;
    return done;
}

} // namespace engine
