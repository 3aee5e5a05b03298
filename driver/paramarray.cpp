// Arrays of parameter values: one execution runs the prepared statement once per set of values,
// bound column-wise (an array per parameter) or row-wise (an array of structures), and reports each
// set in the status array. The sets of a change are sent to the server together (msqlQueryBatch),
// each answered as if it had run alone.
#include <cctype>
#include <string>
#include <vector>

#include "driver/connect.h"
#include "driver/odbctypes.h"
#include "driver/statements.h"
#include "driver/transact.h"
#include "driver/cursor.h"
#include "driver/positioned.h"
#include "driver/sqltext.h"

// The texts of the sets gathered and not yet sent, with the set each belongs to.
struct ParamBatch {
    std::vector<std::string> texts;
    std::vector<SQLULEN> sets;
};

bool QueueParameterSet(ParamBatch* batch, const char* text) {
    try {
        batch->texts.emplace_back(text);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

namespace {

// The bytes one value of parameter k takes in a column-wise array: the C type's size, or the buffer
// length SQLBindParameter was given for text and binary values.
SQLLEN ElementSize(const tagSTMT* lpstmt, int k) {
    const SQLLEN cbFixed = FixedCTypeLength(lpstmt->fParamCType[k]);
    return cbFixed > 0 ? cbFixed : lpstmt->cbParamMax[k];
}

// Points the bindings of SQLBindParameter at set i (from 0); `base` holds the addresses bound.
void PointAtSet(LPSTMT lpstmt, SQLULEN i, void* const* baseVar, SQLLEN* const* baseInd) {
    const SQLULEN offset = lpstmt->pParamBindOffset ? *lpstmt->pParamBindOffset : 0;
    for (int k = 0; k < MAX_PARAMS; k++) {
        if (lpstmt->fParamCType[k] == 0) continue; // SQLSetParam's bindings are one value
        const SQLULEN stepVar = lpstmt->uParamBindType ? lpstmt->uParamBindType
                                                       : static_cast<SQLULEN>(ElementSize(lpstmt, k));
        const SQLULEN stepInd = lpstmt->uParamBindType ? lpstmt->uParamBindType : sizeof(SQLLEN);
        if (baseVar[k]) lpstmt->pParamVar[k] = static_cast<char*>(baseVar[k]) + offset + i * stepVar;
        if (baseInd[k])
            lpstmt->pParamInd[k] =
                reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(baseInd[k]) + offset + i * stepInd);
    }
}

// True when a value of the set pointed at asks for data at execution.
bool AtExecAsked(const tagSTMT* lpstmt) {
    for (int k = 0; k < MAX_PARAMS; k++) {
        if (lpstmt->fParamCType[k] == 0 || !lpstmt->pParamInd[k]) continue;
        const SQLLEN ind = *lpstmt->pParamInd[k];
        if (ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET) return true;
    }
    return false;
}

// True for a statement whose sets may be gathered and sent together: an INSERT, UPDATE or DELETE
// that is not positioned (a positioned one reads the cursor's row from the server first).
bool Gathered(const tagSTMT* lpstmt) {
    std::string verb;
    HeadWords(lpstmt->pszQuery, &verb, 1);
    for (char& c : verb)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (verb != "insert" && verb != "update" && verb != "delete") return false;
    return !IsPositioned(lpstmt->pszQuery);
}

// The outcome of an array's sets as they run: statuses, rows, the processed count.
struct ArrayRun {
    LPSTMT lpstmt;
    std::int64_t cTotal = 0;
    SQLULEN cProcessed = 0;
    bool fFailed = false;
    bool fLost = false;
    SQLULEN iLost = 0; // the set that met the lost connection

    // Records the outcome of set i, and whether it met a lost connection.
    void Record(SQLULEN i, SQLRETURN rc, std::int32_t cRows) {
        cProcessed++;
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            if (cRows > 0 && !lpstmt->pMsqlResult) cTotal += cRows;
            if (lpstmt->pParamStatus)
                lpstmt->pParamStatus[i] = rc == SQL_SUCCESS ? SQL_PARAM_SUCCESS : SQL_PARAM_SUCCESS_WITH_INFO;
            return;
        }
        fFailed = true;
        if (lpstmt->pParamStatus) lpstmt->pParamStatus[i] = SQL_PARAM_ERROR;
        if (msqlGetErrorKind() == MSQL_ERR_CONNECTION_LOST) {
            fLost = true;
            iLost = i;
        }
    }

    // Sends the sets gathered in batch together and records each; a failing one's diagnostic is
    // recorded as its lone execution records it. False when the connection was lost (the sets
    // after that one are not run).
    bool Send(ParamBatch& batch) {
        const std::size_t count = batch.sets.size();
        if (count == 0) return true;
        std::vector<const char*> texts(count);
        std::vector<int> rows(count, 0);
        for (std::size_t k = 0; k < count; k++)
            texts[k] = batch.texts[k].c_str();
        ReplaceResult(lpstmt, nullptr);
        std::size_t from = 0;
        while (from < count && !fLost) {
            lpstmt->fExecuting = 1;
            const int done = msqlQueryBatch(lpstmt->pSqlDbc->hClient, texts.data() + from,
                                            static_cast<int>(count - from), rows.data() + from);
            lpstmt->fExecuting = 0;
            for (std::size_t k = from; k < from + static_cast<std::size_t>(done); k++)
                Record(batch.sets[k], SQL_SUCCESS, rows[k]);
            from += static_cast<std::size_t>(done);
            if (from >= count) break;
            msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
            Record(batch.sets[from],
                   FailWithCause(lpstmt, StateOfErrorKind(msqlGetErrorKind()), "[SQLExecute] cannot execute",
                                 "[SQLExecute] cannot execute (%s)"),
                   0);
            from++;
        }
        batch.texts.clear();
        batch.sets.clear();
        return !fLost;
    }
};

// The most sets gathered before they are sent.
constexpr std::size_t kGatheredSets = 1024;

} // namespace

SQLRETURN RunParameterArray(LPSTMT lpstmt, SQLRETURN (*runSet)(LPSTMT)) {
    LPDBC lpdbc = lpstmt->pSqlDbc;
    const SQLULEN cSets = ParamsetSize(lpstmt);
    if (lpstmt->pcParamsProcessed) *lpstmt->pcParamsProcessed = 0;
    if (!SyncTransactionMode(lpdbc)) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        return FailWithCause(lpstmt, "S1000", "[SQLExecute] cannot execute", "[SQLExecute] cannot execute (%s)");
    }
    // In auto-commit mode the sets are one transaction, committed once at the end.
    const bool fBatch = lpdbc->fAutocommit != SQL_AUTOCOMMIT_OFF;
    if (fBatch && msqlBegin(lpdbc->hClient) != 0) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        return FailWithCause(lpstmt, "S1000", "[SQLExecute] cannot execute", "[SQLExecute] cannot execute (%s)");
    }
    void* baseVar[MAX_PARAMS];
    SQLLEN* baseInd[MAX_PARAMS];
    for (int k = 0; k < MAX_PARAMS; k++) {
        baseVar[k] = lpstmt->pParamVar[k];
        baseInd[k] = lpstmt->pParamInd[k];
    }
    // The sets of a change are gathered (runSet builds each text and queues it) and sent together;
    // a set that cannot be gathered runs alone, after the ones gathered before it.
    ArrayRun run{lpstmt};
    ParamBatch batch;
    const bool fGather = Gathered(lpstmt);
    for (SQLULEN i = 0; i < cSets && !run.fLost; i++) {
        if (lpstmt->pParamOperation && lpstmt->pParamOperation[i] == SQL_PARAM_IGNORE) {
            if (lpstmt->pParamStatus) lpstmt->pParamStatus[i] = SQL_PARAM_UNUSED;
            continue;
        }
        PointAtSet(lpstmt, i, baseVar, baseInd);
        const bool fAtExec = AtExecAsked(lpstmt);
        if (fGather && !fAtExec) {
            lpstmt->pParamBatch = &batch;
            const SQLRETURN rc = runSet(lpstmt);
            lpstmt->pParamBatch = nullptr;
            if (batch.texts.size() > batch.sets.size()) {
                if (rc == SQL_SUCCESS) {
                    batch.sets.push_back(i);
                    if (batch.sets.size() >= kGatheredSets) run.Send(batch);
                    continue;
                }
                batch.texts.pop_back();
            }
            // Not gathered: it failed before it was to be sent, and runs again below, after the
            // sets gathered before it, so that the diagnostics come in the order of the sets.
        }
        if (!run.Send(batch)) break;
        const SQLRETURN rc = fAtExec ? Fail(lpstmt, "S1C00", "[SQLExecute] data at execution "
                                                             "with arrays of parameters is not supported")
                                     : runSet(lpstmt);
        run.Record(i, rc, lpstmt->cRows);
    }
    run.Send(batch);
    // A lost connection ends the array: the sets after it, gathered or not, are not run.
    for (SQLULEN j = run.iLost + 1; run.fLost && j < cSets && lpstmt->pParamStatus; j++)
        lpstmt->pParamStatus[j] = SQL_PARAM_UNUSED;
    for (int k = 0; k < MAX_PARAMS; k++) {
        lpstmt->pParamVar[k] = baseVar[k];
        lpstmt->pParamInd[k] = baseInd[k];
    }
    const std::int64_t cTotal = run.cTotal;
    if (lpstmt->pcParamsProcessed) *lpstmt->pcParamsProcessed = run.cProcessed;
    if (!lpstmt->pMsqlResult) lpstmt->cRows = cTotal > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(cTotal);
    if (fBatch && msqlCommit(lpdbc->hClient) != 0) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        msqlRollback(lpdbc->hClient);
        for (SQLULEN i = 0; i < cSets && lpstmt->pParamStatus; i++)
            if (lpstmt->pParamStatus[i] != SQL_PARAM_UNUSED) lpstmt->pParamStatus[i] = SQL_PARAM_ERROR;
        lpstmt->cRows = 0;
        return FailWithCause(lpstmt, "S1000", "[SQLExecute] cannot commit the parameter sets",
                             "[SQLExecute] cannot commit the parameter sets (%s)");
    }
    if (run.fFailed) return SQL_ERROR; // the failing set's diagnostic is recorded
    return Exit("SQLExecute", SQL_SUCCESS);
}
