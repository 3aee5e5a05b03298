// The attribute calls of ODBC 3 (SQLSetStmtAttr, SQLGetStmtAttr, SQLSetConnectAttr,
// SQLGetConnectAttr). The driver manager passes an ODBC 2 driver only the attributes that have an
// option of the same number; exporting these lets applications reach the attributes that have none
// (pyodbc's connection timeout, PDO's scrollable cursors). The ODBC 2 attributes are the options
// under their new names. The row array size, the rows-fetched pointer and the row status array are
// SQLFetch's and SQLFetchScroll's own (SQLExtendedFetch keeps the rowset size of SQL_ROWSET_SIZE).
#include "driver/options.h"

#include <cstdint>

namespace {

// ODBC passes integer attributes in the pointer argument itself, so the address is the value and
// is not dereferenced: a Value of 0x3E8 reads as 1000.
SQLULEN NumberOf(SQLPOINTER Value) {
    return static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(Value));
}

// Handed to SetStmtOptionValue for the attributes that are plain options, so the shared option
// code can report them under this function's name; SetStmtAttribute also uses several of the texts
// directly.
const OptionMessages kSetStmtAttr = {"SQLSetStmtAttr", "[SQLSetStmtAttr] row array size 0",
                                     "[SQLSetStmtAttr] attribute out of range",
                                     "[SQLSetStmtAttr] attribute value changed",
                                     "[SQLSetStmtAttr] attribute value not supported by the driver"};

// Writes a statement or connection attribute's number: as SQLULEN when wide, else SQLUINTEGER.
void StoreNumber(SQLPOINTER Value, SQLULEN value, bool fWide, SQLINTEGER* StringLength) {
    // The width must match the variable the application supplied: where SQLULEN has 8 bytes, a
    // wide store into a 4-byte SQLUINTEGER would overwrite whatever lies behind it, and a narrow
    // store into a SQLULEN would leave half of it unset.
    if (fWide) {
        Store<SQLULEN>(Value, value);
    } else {
        Store<SQLUINTEGER>(Value, static_cast<SQLUINTEGER>(value));
    }
    // The length is optional for the caller and reports the size actually written, so it has to
    // follow the same fWide choice as the store above.
    if (StringLength) *StringLength = fWide ? sizeof(SQLULEN) : sizeof(SQLUINTEGER);
}

} // namespace

// Entry point for applications: it traces the call, checks the handle, takes the connection's lock
// and leaves the work to SetStmtAttribute. The trace comes first, so a call with a bad handle is
// logged too.
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER StringLength) {
    LPSTMT lpstmt = static_cast<LPSTMT>(StatementHandle);
    LogEntry(' ', "[SQLSetStmtAttr] lpstmt       = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                 Attribute    = %s (%d)", AttributeName(Attribute), (int)Attribute);
    // Logged as a raw number because, depending on Attribute, Value is either an integer or an
    // address; following it here could read a location that does not exist.
    LogEntry(' ', "                 Value        = $%08lX", (unsigned long)NumberOf(Value));
    LogEntry(' ', "                 StringLength = %5d", (int)StringLength);
    // Must come before the lock, which is built from the statement and so needs a valid one.
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetStmtAttr] NULL == lpstmt");
    // Held until the function returns, so the whole change to the statement happens under it.
    ConnectionLock lock(lpstmt);
    return SetStmtAttribute(lpstmt, Attribute, Value, StringLength);
}

// Does the work for a statement already checked and takes no lock itself; SQLSetStmtAttr calls it
// with the lock held. The length is unused, since the attributes handled by the cases here are
// numbers or addresses, not text.
SQLRETURN SetStmtAttribute(LPSTMT lpstmt, SQLINTEGER Attribute, SQLPOINTER Value,
                           SQLINTEGER /*StringLength*/) {
    const SQLULEN value = NumberOf(Value);
    switch (Attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
        // Refused before the field is touched, so a failed call leaves the earlier row array size
        // in force.
        if (value == 0) return Fail(lpstmt, "S1009", kSetStmtAttr.rowsetZero);
        lpstmt->cRowArraySize = value;
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_ROWS_FETCHED_PTR:
        // Keeps the address, not a value: the application's variable must stay alive for as long
        // as fetches may use it. A null Value removes the pointer. The same holds for the other
        // pointer attributes stored below.
        lpstmt->pcRowsFetched = static_cast<SQLULEN*>(Value);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_ROW_STATUS_PTR:
        lpstmt->pRowStatus = static_cast<SQLUSMALLINT*>(Value);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_CURSOR_SCROLLABLE:
        // There is no separate scrollable flag; the attribute is translated into the cursor type,
        // and GetStmtAttribute translates it back. A value other than SQL_SCROLLABLE selects the
        // forward-only cursor.
        lpstmt->fCursorType = value == SQL_SCROLLABLE ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    // Nothing is stored: insensitive and unspecified are accepted as they are, while a request for
    // a sensitive cursor succeeds with warning 01S02. GetStmtAttribute answers SQL_INSENSITIVE in
    // either case.
    case SQL_ATTR_CURSOR_SENSITIVITY:
        // A static cursor shows the result as it was when the statement ran.
        if (value == SQL_SENSITIVE) return Warn(lpstmt, "01S02", kSetStmtAttr.changed);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    // These two stay SQL_FALSE whatever is asked. Another value gets the warning that it was
    // changed, which agrees with what GetStmtAttribute reports afterwards.
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ENABLE_AUTO_IPD:
        if (value != SQL_FALSE) return Warn(lpstmt, "01S02", kSetStmtAttr.changed);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_PARAMSET_SIZE:
        // Has its own text because the rowsetZero message speaks of the row array size.
        if (value == 0) return Fail(lpstmt, "S1009", "[SQLSetStmtAttr] parameter set size 0");
        lpstmt->cParamsetSize = value;
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_PARAM_BIND_TYPE:
        lpstmt->uParamBindType = value; // column-wise, or the size of one set's structure
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        // The address of the offset is kept rather than the offset, so the application can change
        // the number in its own variable without setting the attribute again.
        lpstmt->pParamBindOffset = static_cast<SQLULEN*>(Value);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_PARAM_OPERATION_PTR:
        lpstmt->pParamOperation = static_cast<SQLUSMALLINT*>(Value);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_PARAM_STATUS_PTR:
        lpstmt->pParamStatus = static_cast<SQLUSMALLINT*>(Value);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        lpstmt->pcParamsProcessed = static_cast<SQLULEN*>(Value);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
    case SQL_ATTR_ROW_OPERATION_PTR:
        // Null asks for no offset and no operation array, which is how the driver works anyway, so
        // it succeeds. A real pointer is refused so that the application does not count on its
        // being honoured.
        if (Value) return Fail(lpstmt, "S1C00", kSetStmtAttr.notSupported);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        // Taken and never written: there are no bookmarks.
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
        // The driver has no descriptors: only the return to the statement's own (NULL) is taken.
        if (Value) return Fail(lpstmt, "S1C00", kSetStmtAttr.notSupported);
        return Exit("SQLSetStmtAttr", SQL_SUCCESS);
    default:
        // Tested before the cast to 16 bits, which would turn 0x10006 into 6 and set an unrelated
        // option. The scrollable and sensitivity attributes have negative numbers, so their cases
        // above must stay ahead of this test.
        if (Attribute < 0 || Attribute > 0xFFFF) return Fail(lpstmt, "S1092", kSetStmtAttr.outOfRange);
        return SetStmtOptionValue(lpstmt, static_cast<SQLUSMALLINT>(Attribute), value, kSetStmtAttr);
    }
}

// Same frame as SQLSetStmtAttr: trace, handle check, lock, then GetStmtAttribute does the reading.
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    LPSTMT lpstmt = static_cast<LPSTMT>(StatementHandle);
    LogEntry(' ', "[SQLGetStmtAttr] lpstmt       = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                 Attribute    = %s (%d)", AttributeName(Attribute), (int)Attribute);
    LogEntry(' ', "                 Value        = $%08lX", (unsigned long)NumberOf(Value));
    LogEntry(' ', "                 BufferLength = %5d", (int)BufferLength);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetStmtAttr] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return GetStmtAttribute(lpstmt, Attribute, Value, BufferLength, StringLength);
}

// Number attributes leave the switch with value and fWide set and are written once at the end;
// pointer attributes write their result themselves and return from inside the switch.
SQLRETURN GetStmtAttribute(LPSTMT lpstmt, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER /*BufferLength*/,
                           SQLINTEGER* StringLength) {
    if (!Value) return Fail(lpstmt, "S1009", "[SQLGetStmtAttr] NULL == Value");
    SQLULEN value = 0;
    // Stays false for attributes answered as 32-bit numbers. A new case for an attribute that ODBC
    // defines as SQLULEN has to set it to true.
    bool fWide = false;
    switch (Attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
        value = RowArraySize(lpstmt);
        fWide = true;
        break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
    case SQL_ATTR_ROW_STATUS_PTR:
        // Both arms are cast to SQLPOINTER because the two fields have different pointer types and
        // the conditional needs a common one.
        Store<SQLPOINTER>(Value, Attribute == SQL_ATTR_ROWS_FETCHED_PTR
                                     ? static_cast<SQLPOINTER>(lpstmt->pcRowsFetched)
                                     : static_cast<SQLPOINTER>(lpstmt->pRowStatus));
        if (StringLength) *StringLength = sizeof(SQLPOINTER);
        return Exit("SQLGetStmtAttr", SQL_SUCCESS);
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
        // The implementation descriptors are refused here as well as the application ones: there
        // is no handle to give out that a descriptor function could work with.
        return Decline(lpstmt, "S1C00", "[SQLGetStmtAttr] attribute not supported by the driver", Attribute);
    case SQL_ATTR_CURSOR_SCROLLABLE:
        // The reverse of the translation in SetStmtAttribute; a cursor type other than static
        // reads as not scrollable.
        value = lpstmt->fCursorType == SQL_CURSOR_STATIC ? SQL_SCROLLABLE : SQL_NONSCROLLABLE;
        break;
    case SQL_ATTR_CURSOR_SENSITIVITY:
        value = SQL_INSENSITIVE;
        break;
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ENABLE_AUTO_IPD:
        value = SQL_FALSE;
        break;
    case SQL_ATTR_PARAMSET_SIZE:
        value = ParamsetSize(lpstmt);
        fWide = true;
        break;
    case SQL_ATTR_PARAM_BIND_TYPE:
        value = lpstmt->uParamBindType;
        fWide = true;
        break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
    case SQL_ATTR_PARAM_OPERATION_PTR:
    case SQL_ATTR_PARAM_STATUS_PTR:
    case SQL_ATTR_PARAMS_PROCESSED_PTR: {
        // The last arm stands for SQL_ATTR_PARAMS_PROCESSED_PTR without testing for it, so a case
        // label added above needs its own arm here, or it would return that pointer.
        const SQLPOINTER p = Attribute == SQL_ATTR_PARAM_BIND_OFFSET_PTR  ? static_cast<SQLPOINTER>(lpstmt->pParamBindOffset)
                             : Attribute == SQL_ATTR_PARAM_OPERATION_PTR ? static_cast<SQLPOINTER>(lpstmt->pParamOperation)
                             : Attribute == SQL_ATTR_PARAM_STATUS_PTR    ? static_cast<SQLPOINTER>(lpstmt->pParamStatus)
                                                                         : static_cast<SQLPOINTER>(lpstmt->pcParamsProcessed);
        Store<SQLPOINTER>(Value, p);
        if (StringLength) *StringLength = sizeof(SQLPOINTER);
        return Exit("SQLGetStmtAttr", SQL_SUCCESS);
    }
    default: {
        if (Attribute < 0 || Attribute > 0xFFFF)
            return Fail(lpstmt, "S1092", "[SQLGetStmtAttr] attribute out of range");
        // Fills value and fWide for options it knows. The break under Known leaves just this inner
        // switch; control then runs off the end of the outer one to StoreNumber.
        switch (GetStmtOptionValue(lpstmt, static_cast<SQLUSMALLINT>(Attribute), &value, &fWide)) {
        case OptionAnswer::Known:
            break;
        case OptionAnswer::NotSupported:
            return Decline(lpstmt, "S1C00", "[SQLGetStmtAttr] attribute not supported by the driver", Attribute);
        default:
            return Fail(lpstmt, "S1092", "[SQLGetStmtAttr] attribute out of range");
        }
    }
    }
    StoreNumber(Value, value, fWide, StringLength);
    return Exit("SQLGetStmtAttr", SQL_SUCCESS);
}

// Every attribute is accepted, as with SQLSetConnectOption; the known ones are remembered.
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                    SQLINTEGER StringLength) {
    // The same frame as the statement calls, with the checks and the lock made on the connection
    // handle.
    LPDBC lpdbc = static_cast<LPDBC>(ConnectionHandle);
    LogEntry(' ', "[SQLSetConnectAttr] lpdbc        = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "                    Attribute    = %s (%d)", AttributeName(Attribute), (int)Attribute);
    LogEntry(' ', "                    StringLength = %5d", (int)StringLength);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLSetConnectAttr] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    return SetConnectAttribute(lpdbc, Attribute, Value, StringLength);
}

// Returns success even for attributes it does not recognise, with two exceptions below whose
// outcome the application has to learn.
SQLRETURN SetConnectAttribute(LPDBC lpdbc, SQLINTEGER Attribute, SQLPOINTER Value,
                              SQLINTEGER /*StringLength*/) {
    // Numbers outside 16 bits skip the option code and still succeed. Without the test the cast
    // would turn 65638 into 102, which is SQL_AUTOCOMMIT.
    if (Attribute >= 0 && Attribute <= 0xFFFF) {
        // Transaction settings pass their result on, because an application told that its commit
        // mode or isolation had changed when it had not would misjudge what is committed.
        if (Attribute == SQL_AUTOCOMMIT || Attribute == SQL_TXN_ISOLATION)
            return SetConnectOptionValue(lpdbc, static_cast<SQLUSMALLINT>(Attribute), NumberOf(Value), true);
        // The result is dropped on purpose of the rule above: an option refused here still ends in
        // success.
        SetConnectOptionValue(lpdbc, static_cast<SQLUSMALLINT>(Attribute), NumberOf(Value), true);
    }
    return Exit("SQLSetConnectAttr", SQL_SUCCESS);
}

// Numbers as SQLUINTEGER; the current catalog (the database) as text of at most BufferLength - 1
// bytes, with its whole length in *StringLength and "01004" when cut.
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                    SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    LPDBC lpdbc = static_cast<LPDBC>(ConnectionHandle);
    LogEntry(' ', "[SQLGetConnectAttr] lpdbc        = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "                    Attribute    = %s (%d)", AttributeName(Attribute), (int)Attribute);
    LogEntry(' ', "                    BufferLength = %5d", (int)BufferLength);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetConnectAttr] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    return GetConnectAttribute(lpdbc, Attribute, Value, BufferLength, StringLength);
}

// Answers in three steps: the catalog name as text, the connection state, and then the numeric
// options. SQLGetConnectAttr calls it with the lock held.
SQLRETURN GetConnectAttribute(LPDBC lpdbc, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                              SQLINTEGER* StringLength) {
    if (!Value) return Fail(lpdbc, "S1009", "[SQLGetConnectAttr] NULL == Value");
    if (Attribute == SQL_ATTR_CURRENT_CATALOG) {
        const std::size_t cb = lpdbc->sDatabase.size();
        // Stored before the buffer is judged, so the caller learns the length it needs even when
        // the call then fails or cuts the text.
        if (StringLength) *StringLength = static_cast<SQLINTEGER>(cb);
        // Also guards the cast below, where a negative length would become a huge unsigned size.
        if (BufferLength <= 0) return Fail(lpdbc, "S1090", "[SQLGetConnectAttr] invalid buffer length");
        CopyBounded(static_cast<char*>(Value), static_cast<std::size_t>(BufferLength), lpdbc->sDatabase.c_str());
        // Equal counts as cut because the terminator needs a byte: an 8-byte name in an 8-byte
        // buffer keeps 7 bytes and warns with a length of 8, while a buffer of 9 holds it whole.
        if (cb >= static_cast<std::size_t>(BufferLength))
            return Warn(lpdbc, "01004", "[SQLGetConnectAttr] data truncated");
        return Exit("SQLGetConnectAttr", SQL_SUCCESS);
    }
    if (Attribute == SQL_ATTR_CONNECTION_DEAD) {
        // From what the server already sent (a pool asks before each reuse): no round trip.
        const bool alive = lpdbc->fConnect == 1 && msqlConnectionAlive(lpdbc->hClient) == 1;
        // The sense is reversed: the attribute asks whether the connection is dead, so a live one
        // answers SQL_CD_FALSE. A handle that is not connected counts as dead without asking the
        // client library.
        StoreNumber(Value, alive ? SQL_CD_FALSE : SQL_CD_TRUE, false, StringLength);
        return Exit("SQLGetConnectAttr", SQL_SUCCESS);
    }
    SQLULEN value = 0;
    // The comma expression sets value and yields Known in one arm. Numbers outside 16 bits become
    // Unknown before the cast in the last arm could shorten them to another option's number.
    const OptionAnswer answer =
        Attribute == SQL_ATTR_AUTO_IPD ? (value = SQL_FALSE, OptionAnswer::Known)
        : Attribute < 0 || Attribute > 0xFFFF
            ? OptionAnswer::Unknown
            : GetConnectOptionValue(lpdbc, static_cast<SQLUSMALLINT>(Attribute), &value);
    if (answer == OptionAnswer::NotSupported)
        return Decline(lpdbc, "S1C00", "[SQLGetConnectAttr] attribute not supported by the driver", Attribute);
    if (answer == OptionAnswer::Unknown)
        return Fail(lpdbc, "S1092", "[SQLGetConnectAttr] attribute out of range");
    // Connection numbers go out as 32 bits, so the application's variable must be a SQLUINTEGER
    // here, unlike the wide statement attributes.
    StoreNumber(Value, value, false, StringLength);
    return Exit("SQLGetConnectAttr", SQL_SUCCESS);
}
