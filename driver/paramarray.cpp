// Arrays of parameter values: one execution runs the prepared statement once per set of values,
// bound column-wise (an array per parameter) or row-wise (an array of structures), and reports each
// set in the status array.
#include "driver/connect.h"
#include "driver/odbctypes.h"
#include "driver/statements.h"
#include "driver/transact.h"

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

} // namespace

SQLRETURN RunParameterArray(LPSTMT lpstmt, SQLRETURN (*run)(LPSTMT)) {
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
    std::int64_t cTotal = 0;
    SQLULEN cProcessed = 0;
    bool fFailed = false;
    for (SQLULEN i = 0; i < cSets; i++) {
        if (lpstmt->pParamOperation && lpstmt->pParamOperation[i] == SQL_PARAM_IGNORE) {
            if (lpstmt->pParamStatus) lpstmt->pParamStatus[i] = SQL_PARAM_UNUSED;
            continue;
        }
        PointAtSet(lpstmt, i, baseVar, baseInd);
        const SQLRETURN rc = AtExecAsked(lpstmt) ? Fail(lpstmt, "S1C00", "[SQLExecute] data at execution "
                                                                         "with arrays of parameters is not supported")
                                                 : run(lpstmt);
        cProcessed++;
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            if (lpstmt->cRows > 0 && !lpstmt->pMsqlResult) cTotal += lpstmt->cRows;
            if (lpstmt->pParamStatus)
                lpstmt->pParamStatus[i] = rc == SQL_SUCCESS ? SQL_PARAM_SUCCESS : SQL_PARAM_SUCCESS_WITH_INFO;
        } else {
            fFailed = true;
            if (lpstmt->pParamStatus) lpstmt->pParamStatus[i] = SQL_PARAM_ERROR;
            // A lost connection ends the array: the sets after it are not run.
            if (msqlGetErrorKind() == MSQL_ERR_CONNECTION_LOST) {
                for (SQLULEN j = i + 1; j < cSets && lpstmt->pParamStatus; j++)
                    lpstmt->pParamStatus[j] = SQL_PARAM_UNUSED;
                break;
            }
        }
    }
    for (int k = 0; k < MAX_PARAMS; k++) {
        lpstmt->pParamVar[k] = baseVar[k];
        lpstmt->pParamInd[k] = baseInd[k];
    }
    if (lpstmt->pcParamsProcessed) *lpstmt->pcParamsProcessed = cProcessed;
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
    if (fFailed) return SQL_ERROR; // the failing set's diagnostic is recorded
    return Exit("SQLExecute", SQL_SUCCESS);
}
