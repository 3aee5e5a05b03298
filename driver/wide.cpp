// The wide (UTF-16) entry points. Each traces its arguments, tests its handle, takes the
// connection's lock, converts its text arguments to UTF-8, calls the worker of the ODBC 2 function
// of the same name and converts the texts it wrote back to UTF-16 (unicode.h gives the rule for
// lengths). A text cut to the caller's buffer is cut between characters, terminated, and the call
// returns SQL_SUCCESS_WITH_INFO with "01004"; the whole length is reported.
#include "driver/unicode.h"

#include "driver/catalog.h"
#include "driver/connect.h"
#include "driver/describe.h"
#include "driver/info.h"
#include "driver/statements.h"

#include <initializer_list>
#include <utility>
#include <vector>

// ---- Conversion at the boundary ----

namespace {

// Refuses a text argument ReadWideArgument did not take: "S1090" for its length, "22018" for text
// that is not UTF-16.
template <typename Handle> SQLRETURN FailBoundary(Handle* h, const WideArgument& arg) {
    // fValid is false for both faults, so fBadLength is what tells them apart; a bad length is
    // found before any unit is read.
    if (arg.fBadLength) return Fail(h, "S1090", "[UTF-16] invalid string or buffer length");
    return Fail(h, "22018", "[UTF-16] text argument is not valid UTF-16 (unpaired surrogate)");
}

// The worker's result once a wide output was cut: "01004" unless it failed.
template <typename Handle> SQLRETURN WarnCut(Handle* h, SQLRETURN rc, const char* msg) {
    // A result of SQL_SUCCESS_WITH_INFO passes through as well: the handle holds one diagnostic,
    // and the warning the worker left there is not replaced by the one for the cut.
    if (rc != SQL_SUCCESS) return rc;
    return Warn(h, "01004", msg);
}

// A scratch buffer for a worker's UTF-8 output: size bytes when the caller gave a buffer, none
// (NULL) when it gave none.
struct Scratch {
    // Filled with zeros, so text() is an empty string when the worker succeeds without writing
    // anything. Its size never changes after construction, so the pointer p() gives stays good for
    // the life of the Scratch.
    std::vector<char> bytes;
    Scratch(const void* callerBuffer, std::size_t size) {
        if (callerBuffer) bytes.assign(size, '\0');
    }
    // NULL here tells the worker that the caller gave no buffer. A size of 0 would look the same,
    // which is why SQLNativeSqlW asks for one byte more than its text.
    SQLCHAR* p() { return bytes.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(bytes.data()); }
    const char* text() const { return bytes.empty() ? "" : bytes.data(); }
};

// Room for a name, an information text or a message: none of them is longer.
enum { SCRATCH_SIZE = 4096 };

// The SQLSMALLINT size a worker is given for a caller's buffer of cch: a negative one passes on so
// the worker refuses it as the ANSI call would.
SQLSMALLINT ScratchLength(SQLSMALLINT cch) {
    // The caller's own size is not passed on, since it counts wide units and the worker counts
    // UTF-8 bytes: "naïve" fits a buffer of 6 units with its terminator but needs 7 bytes. The
    // worker writes the text whole and PutWideText does the cutting. A size of 0 also becomes
    // SCRATCH_SIZE - 1.
    return cch < 0 ? cch : static_cast<SQLSMALLINT>(SCRATCH_SIZE - 1);
}

} // namespace

// ---- Connections ----

SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cchDSN, SQLWCHAR* szUID,
                              SQLSMALLINT cchUID, SQLWCHAR* szAuthStr, SQLSMALLINT cchAuthStr) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLConnectW] lpdbc = $%08lX, szDSN = $%08lX, cchDSN = %d, szUID = $%08lX, cchUID = %d",
             (unsigned long)lpdbc, (unsigned long)szDSN, cchDSN, (unsigned long)szUID, cchUID);
    // The handle is tested before the lock is taken, because the lock is reached through the
    // handle; the other entry points that lock keep the same order.
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLConnectW] NULL == lpdbc / *lpdbc");
    ConnectionLock lock(lpdbc);
    // The array owns the converted texts. TextOf gives pointers into it, so it has to live until
    // ConnectToDataSource returns.
    WideArgument args[3] = {ReadWideArgument(szDSN, cchDSN), ReadWideArgument(szUID, cchUID),
                            ReadWideArgument(szAuthStr, cchAuthStr)};
    // All three arguments are already converted, but the first bad one in the order DSN, user,
    // authentication decides the diagnostic, and no connection is tried.
    for (const WideArgument& arg : args)
        if (!arg.fValid) return FailBoundary(lpdbc, arg);
    // The lengths are those of the UTF-8 texts, not the caller's cch values, which count wide
    // units. A NULL argument goes on as a NULL pointer with length 0.
    return ConnectToDataSource(lpdbc, TextOf(args[0]), ShortLength(args[0]), TextOf(args[1]),
                               ShortLength(args[1]), TextOf(args[2]), ShortLength(args[2]));
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn,
                                    SQLSMALLINT cchConnStrIn, SQLWCHAR* szConnStrOut,
                                    SQLSMALLINT cchConnStrOutMax, SQLSMALLINT* pcchConnStrOut,
                                    SQLUSMALLINT fDriverCompletion) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ',
             "[SQLDriverConnectW] lpdbc = $%08lX, hwnd = $%08lX, szConnStrIn = $%08lX, cchConnStrIn = %d",
             (unsigned long)lpdbc, (unsigned long)hwnd, (unsigned long)szConnStrIn, cchConnStrIn);
    LogEntry(' ', "                    szConnStrOut = $%08lX, cchConnStrOutMax = %d, fDriverCompletion = %d",
             (unsigned long)szConnStrOut, cchConnStrOutMax, fDriverCompletion);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLDriverConnectW] NULL == lpdbc / *lpdbc");
    ConnectionLock lock(lpdbc);
    const WideArgument in = ReadWideArgument(szConnStrIn, cchConnStrIn);
    // A refused string ends the call before the worker runs and before either output is touched.
    if (!in.fValid) return FailBoundary(lpdbc, in);
    // The completed string is the one given: the worker only connects; the copy is made here.
    SQLRETURN rc = ConnectWithString(lpdbc, TextOf(in), ShortLength(in), nullptr, 0, nullptr);
    std::size_t cchWhole = 0;
    // Without a usable buffer, the second branch only measures the text: PutWideText is called
    // with no output for the sake of cchWhole, and the comma expression makes the result false.
    // Testing the size for more than 0 first also keeps a negative one from becoming a huge
    // std::size_t.
    const bool fCut = szConnStrOut && cchConnStrOutMax > 0
                          ? PutWideText(in.text.c_str(), szConnStrOut,
                                        static_cast<std::size_t>(cchConnStrOutMax), &cchWhole)
                          : (PutWideText(in.text.c_str(), nullptr, 0, &cchWhole), false);
    // The whole length in characters, even when the copy was cut, so that the caller can tell how
    // large a buffer it needs.
    if (pcchConnStrOut) *pcchConnStrOut = ClampToSmallInt(cchWhole);
    // A cut copy changes only a plain success into a warning; a failed connection keeps its own
    // result and diagnostic.
    return fCut ? WarnCut(lpdbc, rc, "[SQLDriverConnectW] connection string was truncated") : rc;
}

// ---- Statements ----

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cchSqlStr) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLPrepareW] lpstmt = $%08lX, szSqlStr = $%08lX, cchSqlStr = %d", (unsigned long)lpstmt,
             (unsigned long)szSqlStr, cchSqlStr);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLPrepareW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    const WideArgument text = ReadWideArgument(szSqlStr, cchSqlStr);
    if (!text.fValid) return FailBoundary(lpstmt, text);
    // The worker is given NULL itself, not an empty text, so a missing statement and an empty one
    // remain different to it.
    if (text.fNull) return PrepareStatement(lpstmt, nullptr, SQL_NTS);
    // The length is the UTF-8 byte count: a statement of 10 units with one "é" in it is 11 bytes
    // long. It is an SQLINTEGER, so the 32767 limit of ShortLength plays no part here.
    return PrepareStatement(lpstmt, TextOf(text), static_cast<SQLINTEGER>(text.text.size()));
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cchSqlStr) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLExecDirectW] lpstmt = $%08lX, szSqlStr = $%08lX, cchSqlStr = %d",
             (unsigned long)lpstmt, (unsigned long)szSqlStr, cchSqlStr);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLExecDirectW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    const WideArgument text = ReadWideArgument(szSqlStr, cchSqlStr);
    // Conversion is complete before the worker is called, so a statement with an unpaired
    // surrogate in it is never prepared or sent, not even in part.
    if (!text.fValid) return FailBoundary(lpstmt, text);
    // As in SQLPrepareW, NULL is passed on as NULL, and other texts go with their length in UTF-8
    // bytes.
    if (text.fNull) return PrepareAndExecute(lpstmt, nullptr, SQL_NTS);
    return PrepareAndExecute(lpstmt, TextOf(text), static_cast<SQLINTEGER>(text.text.size()));
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cchSqlStrIn,
                                SQLWCHAR* szSqlStr, SQLINTEGER cchSqlStrMax, SQLINTEGER* pcchSqlStr) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLNativeSqlW] lpdbc = $%08lX, szSqlStrIn = $%08lX, cchSqlStrIn = %d, cchSqlStrMax = %d",
             (unsigned long)lpdbc, (unsigned long)szSqlStrIn, (int)cchSqlStrIn, (int)cchSqlStrMax);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLNativeSqlW] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    const WideArgument in = ReadWideArgument(szSqlStrIn, cchSqlStrIn);
    if (!in.fValid) return FailBoundary(lpdbc, in);
    // The native text is as long as the text given.
    Scratch out(szSqlStr, in.text.size() + 1);
    SQLINTEGER cbOut = 0;
    // A size of 0 or less goes to the worker as the caller gave it, to be judged as in the ANSI
    // call. A positive one is replaced by the size of the scratch buffer, which is 0 when the
    // caller gave no buffer. cbOut takes the length the worker reports.
    SQLRETURN rc = TranslateToNative(
        lpdbc, TextOf(in), in.fNull ? SQL_NTS : static_cast<SQLINTEGER>(in.text.size()), out.p(),
        cchSqlStrMax <= 0 ? cchSqlStrMax : static_cast<SQLINTEGER>(out.bytes.size()), &cbOut);
    // After a failure neither the caller's buffer nor *pcchSqlStr is written.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    std::string native = out.p() ? std::string(out.text()) : std::string();
    // With a buffer this 0 is only a start value: PutWideText sets cchWhole from the translated
    // text.
    std::size_t cchWhole = out.p() ? 0 : static_cast<std::size_t>(cbOut);
    bool fCut = false;
    if (out.p())
        fCut = PutWideText(native.c_str(), szSqlStr, static_cast<std::size_t>(cchSqlStrMax), &cchWhole);
    // The whole length, not the part written, so a caller whose text was cut learns the size to
    // come back with.
    if (pcchSqlStr) *pcchSqlStr = static_cast<SQLINTEGER>(cchWhole);
    return fCut ? WarnCut(lpdbc, rc, "[SQLNativeSqlW] data truncated") : rc;
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cchCursor) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetCursorNameW] lpstmt = $%08lX, szCursor = $%08lX, cchCursor = %d",
             (unsigned long)lpstmt, (unsigned long)szCursor, cchCursor);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetCursorNameW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    const WideArgument name = ReadWideArgument(szCursor, cchCursor);
    if (!name.fValid) return FailBoundary(lpstmt, name);
    // A NULL name goes with SQL_NTS, where ShortLength would give 0. A name that is present goes
    // with its length in UTF-8 bytes.
    return SetCursorName(lpstmt, TextOf(name), name.fNull ? SQL_NTS : ShortLength(name));
}

SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cchCursorMax,
                                    SQLSMALLINT* pcchCursor) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLGetCursorNameW] lpstmt = $%08lX, szCursor = $%08lX, cchCursorMax = %d",
             (unsigned long)lpstmt, (unsigned long)szCursor, cchCursorMax);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetCursorNameW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    // The worker writes its UTF-8 name here and never into szCursor, whose units are wide.
    Scratch name(szCursor, SCRATCH_SIZE);
    // The worker's length output is not asked for: it would count UTF-8 bytes, while the caller is
    // owed characters, which PutWideText counts below.
    SQLRETURN rc = GetCursorName(lpstmt, name.p(), ScratchLength(cchCursorMax), nullptr);
    // This return must come before the cast of cchCursorMax below: ScratchLength hands a negative
    // size on for the worker to refuse, and as a std::size_t it would be an enormous buffer.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    std::size_t cchWhole = 0;
    // A size of 0 writes nothing, not even a terminator, and counts as cut when there is a name.
    const bool fCut = PutWideText(name.text(), szCursor, static_cast<std::size_t>(cchCursorMax), &cchWhole);
    if (pcchCursor) *pcchCursor = ClampToSmallInt(cchWhole);
    return fCut ? WarnCut(lpstmt, rc, "[SQLGetCursorNameW] cursor name was truncated") : rc;
}

// ---- Description ----

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName,
                                  SQLSMALLINT cchColNameMax, SQLSMALLINT* pcchColName, SQLSMALLINT* pfSqlType,
                                  SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLDescribeColW] lpstmt = $%08lX, icol = %d, szColName = $%08lX, cchColNameMax = %d",
             (unsigned long)lpstmt, icol, (unsigned long)szColName, cchColNameMax);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLDescribeColW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    // The name is wanted only when there is a buffer with room in it; otherwise the worker gets
    // NULL and 0 and gives only the type, size, scale and nullability.
    const bool fName = szColName && cchColNameMax > 0;
    Scratch name(fName ? szColName : nullptr, SCRATCH_SIZE);
    // The name and its length are cleared before the worker runs, so a caller that reads them
    // after a failed call finds an empty name and 0 instead of old contents.
    if (fName) szColName[0] = 0;
    if (pcchColName) *pcchColName = 0;
    // The other outputs are numbers that need no conversion, so the worker writes them straight
    // into the caller's variables; only the name takes the way through the scratch buffer.
    SQLRETURN rc = DescribeColumn(lpstmt, icol, name.p(), fName ? ScratchLength(cchColNameMax) : 0, nullptr,
                                  pfSqlType, pcbColDef, pibScale, pfNullable);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    if (!fName) return rc;
    std::size_t cchWhole = 0;
    const bool fCut = PutWideText(name.text(), szColName, static_cast<std::size_t>(cchColNameMax), &cchWhole);
    // Replaces the 0 set above with the length of the whole name in characters, the terminator not
    // counted.
    if (pcchColName) *pcchColName = ClampToSmallInt(cchWhole);
    return fCut ? WarnCut(lpstmt, rc, "[SQLDescribeColW] column name was truncated") : rc;
}

// Text attributes come back as UTF-16 with lengths in bytes; numbers as ColumnAttribute gives them.
static SQLRETURN WideColumnAttribute(const char* fn, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                     SQLUSMALLINT fDescType, SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax,
                                     SQLSMALLINT* pcbDesc, SQLLEN* pfDesc) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[%s] lpstmt = $%08lX, icol = %d, fDescType = %d, rgbDesc = $%08lX, cbDescMax = %d", fn,
             (unsigned long)lpstmt, icol, fDescType, (unsigned long)rgbDesc, cbDescMax);
    // The message is built from fn because two entry points share this function, and the trace
    // must show the one that was called.
    if (!IsStmt(lpstmt)) {
        LogEntry('!', "[%s] NULL == lpstmt", fn);
        return Exit(fn, SQL_INVALID_HANDLE);
    }
    ConnectionLock lock(lpstmt);
    // A numeric attribute has no text to convert, so the caller's own pointers go to the worker,
    // and its result is returned as it is.
    if (!IsTextAttribute(fDescType))
        return ColumnAttribute(lpstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
    Scratch text(rgbDesc, SCRATCH_SIZE);
    // pfDesc is handed through unchanged; only the text and its length differ between the narrow
    // and the wide form.
    SQLRETURN rc =
        ColumnAttribute(lpstmt, icol, fDescType, text.p(), ScratchLength(cbDescMax), nullptr, pfDesc);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    std::size_t cchWhole = 0;
    // The caller's size is in bytes, and an odd remainder is dropped: 21 bytes hold 10 units of 2
    // bytes, which is 9 characters of one unit each and the terminator. A negative size has to be
    // refused by the worker before this cast.
    const std::size_t cchMax = static_cast<std::size_t>(cbDescMax) / WideUnitSize();
    const bool fCut = PutWideText(text.text(), static_cast<SQLWCHAR*>(rgbDesc), cchMax, &cchWhole);
    // Characters turned back into bytes: a whole text of 4 units is reported as 8 with 2-byte
    // units and as 16 with 4-byte ones.
    if (pcbDesc) *pcbDesc = ClampToSmallInt(cchWhole * WideUnitSize());
    return fCut ? WarnCut(lpstmt, rc, "[SQLColAttributesW] data truncated") : rc;
}

SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                    SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                    SQLLEN* pfDesc) {
    // Both names of the call lead to the same function with the same arguments; only the name that
    // goes into the trace differs.
    return WideColumnAttribute("SQLColAttributesW", hstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc,
                               pfDesc);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField,
                                   SQLPOINTER pCharAttr, SQLSMALLINT cbCharAttrMax, SQLSMALLINT* pcbCharAttr,
                                   SQLLEN* pNumAttr) {
    return WideColumnAttribute("SQLColAttributeW", hstmt, iCol, iField, pCharAttr, cbCharAttrMax, pcbCharAttr,
                               pNumAttr);
}

// ---- Diagnostics ----

// SQLError's work with the texts in UTF-16: the state in 6 characters, the message cut to cchErrorMsgMax.
static SQLRETURN WideReportError(LPENV lpenv, LPDBC lpdbc, LPSTMT lpstmt, SQLWCHAR* szSqlState,
                                 SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg, SQLSMALLINT cchErrorMsgMax,
                                 SQLSMALLINT* pcchErrorMsg) {
    // The lock belongs to a connection, so it is looked up from the most specific handle: a
    // statement's connection first, then the connection given. With neither, as for an
    // environment, there is no connection to name. Each handle is tested before it is used, and a
    // NULL one fails its test.
    ConnectionLock lock(IsStmt(lpstmt) ? lpstmt->pSqlDbc : (IsDbc(lpdbc) ? lpdbc : nullptr));
    // Five characters of SQLSTATE and the terminator; it starts empty, so it can be converted even
    // when the worker leaves it alone.
    SQLCHAR szState[6] = "";
    Scratch msg(szErrorMsg, SCRATCH_SIZE);
    // As for a column name, a buffer without room is treated as no buffer, and the worker is then
    // given NULL and 0.
    const bool fMsg = szErrorMsg && cchErrorMsgMax > 0;
    SQLSMALLINT cbMsg = 0;
    SQLRETURN rc = ReportError(lpenv, lpdbc, lpstmt, szState, pfNativeError, fMsg ? msg.p() : nullptr,
                               fMsg ? ScratchLength(cchErrorMsgMax) : 0, &cbMsg);
    // SQL_NO_DATA_FOUND goes on to the conversion too, so the caller's state and message are
    // overwritten then as well and do not keep the texts of an earlier call.
    if (rc != SQL_SUCCESS && rc != SQL_NO_DATA_FOUND) return rc;
    std::size_t cchWhole = 0;
    // The size 6 is in wide units, so szSqlState must have room for six of them, whatever their
    // width. The length stored in cchWhole is of no use here and is overwritten by that of the
    // message.
    if (szSqlState) PutWideText(reinterpret_cast<const char*>(szState), szSqlState, 6, &cchWhole);
    if (!fMsg) return rc;
    // The cast is sound because fMsg has already required a size above 0.
    PutWideText(msg.text(), szErrorMsg, static_cast<std::size_t>(cchErrorMsgMax), &cchWhole);
    if (pcchErrorMsg) *pcchErrorMsg = ClampToSmallInt(cchWhole);
    return rc;
}

SQLRETURN SQL_API SQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLWCHAR* szSqlState,
                            SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg, SQLSMALLINT cchErrorMsgMax,
                            SQLSMALLINT* pcchErrorMsg) {
    LogEntry(' ', "[SQLErrorW] lpenv = $%08lX, lpdbc = $%08lX, lpstmt = $%08lX, cchErrorMsgMax = %d",
             (unsigned long)henv, (unsigned long)hdbc, (unsigned long)hstmt, cchErrorMsgMax);
    // The handles are passed on untested: WideReportError tests those it locks through, and
    // ReportError gets all three.
    return WideReportError(static_cast<LPENV>(henv), static_cast<LPDBC>(hdbc), static_cast<LPSTMT>(hstmt),
                           szSqlState, pfNativeError, szErrorMsg, cchErrorMsgMax, pcchErrorMsg);
}

// The one diagnostic a handle holds is its record 1.
SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord,
                                 SQLWCHAR* szSqlState, SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg,
                                 SQLSMALLINT cchErrorMsgMax, SQLSMALLINT* pcchErrorMsg) {
    LogEntry(' ', "[SQLGetDiagRecW] fHandleType = %d, handle = $%08lX, iRecord = %d, cchErrorMsgMax = %d",
             fHandleType, (unsigned long)handle, iRecord, cchErrorMsgMax);
    if (iRecord < 1) return SQL_ERROR;
    // The end of the list for a caller that counts iRecord up from 1 until no record is left.
    if (iRecord > 1) return SQL_NO_DATA_FOUND;
    // The one handle is sorted into the slot its type names and the other two stay NULL, which is
    // the form WideReportError takes. A type other than these three leaves all of them NULL and
    // ends in SQL_ERROR below, as a NULL handle does.
    LPENV lpenv = fHandleType == SQL_HANDLE_ENV ? static_cast<LPENV>(handle) : nullptr;
    LPDBC lpdbc = fHandleType == SQL_HANDLE_DBC ? static_cast<LPDBC>(handle) : nullptr;
    LPSTMT lpstmt = fHandleType == SQL_HANDLE_STMT ? static_cast<LPSTMT>(handle) : nullptr;
    if (!lpenv && !lpdbc && !lpstmt) return SQL_ERROR;
    return WideReportError(lpenv, lpdbc, lpstmt, szSqlState, pfNativeError, szErrorMsg, cchErrorMsgMax,
                           pcchErrorMsg);
}

// ---- Information ----

// Text items come back as UTF-16 with lengths in bytes; numbers as GetInfoItem gives them.
SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                              SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLGetInfoW] lpdbc = $%08lX, fInfoType = %d, rgbInfoValue = $%08lX, cbInfoValueMax = %d",
             (unsigned long)lpdbc, fInfoType, (unsigned long)rgbInfoValue, cbInfoValueMax);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetInfoW] NULL == lpdbc / *lpdbc");
    ConnectionLock lock(lpdbc);
    // Numeric items go straight to the worker with the caller's buffer and sizes; converting them
    // as text would destroy the value.
    if (!IsTextInfo(fInfoType))
        return GetInfoItem(lpdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
    Scratch text(rgbInfoValue, SCRATCH_SIZE);
    // Takes the worker's length in bytes, which is needed only when the caller gave no buffer and
    // so there is no text to count.
    SQLSMALLINT cbText = 0;
    SQLRETURN rc = GetInfoItem(lpdbc, fInfoType, text.p(), ScratchLength(cbInfoValueMax), &cbText);
    // A negative cbInfoValueMax has to end here, refused by the worker, before it is cast and
    // divided below.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    std::size_t cchWhole = 0;
    bool fCut = false;
    // The buffer size is in bytes and is divided down to whole units, as in WideColumnAttribute.
    // Without a buffer nothing can be cut, and the worker's byte count stands for the characters,
    // since each ASCII character is one byte in UTF-8 and one wide unit.
    if (rgbInfoValue)
        fCut = PutWideText(text.text(), static_cast<SQLWCHAR*>(rgbInfoValue),
                           static_cast<std::size_t>(cbInfoValueMax) / WideUnitSize(), &cchWhole);
    else
        cchWhole = static_cast<std::size_t>(cbText); // information texts are plain ASCII
    // Reported in bytes and for the whole text, so a caller that first asks without a buffer
    // learns how much room the text takes, its terminator not included.
    if (pcbInfoValue) *pcbInfoValue = ClampToSmallInt(cchWhole * WideUnitSize());
    return fCut ? WarnCut(lpdbc, rc, "[SQLGetInfoW] data truncated") : rc;
}

SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT hstmt, SQLSMALLINT fSqlType) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLGetTypeInfoW] lpstmt = $%08lX, fSqlType = %d", (unsigned long)lpstmt, fSqlType);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetTypeInfoW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    // The argument is a number and no text is written back, so there is nothing to convert; the
    // wide form differs from the narrow one only in its trace line.
    return ListTypeInfo(lpstmt, fSqlType);
}

SQLRETURN SQL_API SQLDataSourcesW(SQLHENV henv, SQLUSMALLINT fDirection, SQLWCHAR* szDSN,
                                  SQLSMALLINT cchDSNMax, SQLSMALLINT* pcchDSN, SQLWCHAR* szDescription,
                                  SQLSMALLINT cchDescriptionMax, SQLSMALLINT* pcchDescription) {
    LPENV lpenv = static_cast<LPENV>(henv);
    // The handle is an environment, so no connection lock is taken in this call.
    if (!IsEnv(lpenv)) return SQL_INVALID_HANDLE;
    // Plain arrays and not Scratch: the worker is given a buffer for both texts even when the
    // caller wants only one of them or neither, so the whole lengths can be reported below in any
    // case.
    SQLCHAR szName[SCRATCH_SIZE] = "";
    SQLCHAR szDesc[SCRATCH_SIZE] = "";
    // Negative sizes are passed on for the worker to judge; others become the size of the arrays
    // less one. The worker's lengths are not asked for, as they would count bytes.
    SQLRETURN rc = NextDataSource(
        lpenv, fDirection, szName, cchDSNMax < 0 ? cchDSNMax : SQLSMALLINT{SCRATCH_SIZE - 1}, nullptr, szDesc,
        cchDescriptionMax < 0 ? cchDescriptionMax : SQLSMALLINT{SCRATCH_SIZE - 1}, nullptr);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    std::size_t cchName = 0, cchDesc = 0;
    // A size of 0 or less turns the buffer into NULL, so PutWideText only counts: the cast of the
    // size is then not used, and the text does not count as cut.
    bool fCut = PutWideText(reinterpret_cast<char*>(szName), cchDSNMax > 0 ? szDSN : nullptr,
                            static_cast<std::size_t>(cchDSNMax), &cchName);
    // The call stands to the left of ||, so the description is converted even when the name was
    // already cut; the other way round it would be skipped and cchDesc left at 0.
    fCut = PutWideText(reinterpret_cast<char*>(szDesc), cchDescriptionMax > 0 ? szDescription : nullptr,
                       static_cast<std::size_t>(cchDescriptionMax), &cchDesc) ||
           fCut;
    if (pcchDSN) *pcchDSN = ClampToSmallInt(cchName);
    if (pcchDescription) *pcchDescription = ClampToSmallInt(cchDesc);
    if (!fCut) return rc;
    // The warning is recorded on the environment by hand, where the other calls go through
    // WarnCut. One warning covers both texts, whichever was cut.
    Record(lpenv, "01004", "[SQLDataSourcesW] data truncated");
    return SQL_SUCCESS_WITH_INFO;
}

// ---- Catalog ----

namespace {

// The text arguments of a wide catalog call as UTF-8, in the narrow worker's terms.
struct WideTexts {
    // Six is what SQLForeignKeysW passes, the longest list of the calls here. WideCatalog fills
    // the arrays by position and counts on no list being longer, so a call with more arguments
    // needs this raised first.
    enum { MAX_ARGS = 6 };
    // Entry i of sz, cb and held belongs to argument i. Only the entries WideCatalog has filled
    // have a value; the rest of sz and cb is not initialised.
    const SQLCHAR* sz[MAX_ARGS];
    SQLSMALLINT cb[MAX_ARGS];
    // A short string may keep its characters inside the object itself, so a copy of this struct
    // would have sz pointing into the original. It is therefore filled in place and handed on by
    // reference.
    WideArgument held[MAX_ARGS]; // the converted texts sz points into
};

// The frame of every wide catalog call after its argument line: the handle test, the lock, the
// text arguments read and checked in order (the first one refused ends the call), then work on
// the statement and the texts.
template <typename Work>
SQLRETURN WideCatalog(const char* fn, SQLHSTMT hstmt, std::initializer_list<std::pair<SQLWCHAR*, SQLSMALLINT>> args,
                      Work work) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    // Comes before the lock and before any argument is read, so a bad handle is answered the same
    // way whatever the other arguments hold.
    if (!IsStmt(lpstmt)) {
        LogEntry('!', "[%s] NULL == lpstmt", fn);
        return Exit(fn, SQL_INVALID_HANDLE);
    }
    // Held until work has returned, so converting the arguments, recording a refusal and running
    // the worker are one step to other threads on this connection.
    ConnectionLock lock(lpstmt);
    WideTexts t;
    int n = 0;
    for (const auto& arg : args) {
        // Stored first and pointed to afterwards: TextOf has to see the string in its final place
        // in held, not the temporary that ReadWideArgument returns.
        t.held[n] = ReadWideArgument(arg.first, arg.second);
        if (!t.held[n].fValid) return FailBoundary(lpstmt, t.held[n]);
        t.sz[n] = TextOf(t.held[n]);
        // Past 32767 bytes this is SQL_NTS, and the worker reads up to the terminator. UTF-8 can
        // pass that limit when the caller's count does not: 20000 characters of three bytes each
        // are 60000 bytes.
        t.cb[n] = ShortLength(t.held[n]);
        n++;
    }
    // work runs here, before t goes out of scope, so the pointers in t.sz are good during the call
    // but must not be kept after it. n is the number of entries filled.
    return work(lpstmt, t, n);
}

} // namespace

SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cchCatalogName,
                             SQLWCHAR* szSchemaName, SQLSMALLINT cchSchemaName, SQLWCHAR* szTableName,
                             SQLSMALLINT cchTableName, SQLWCHAR* szTableType, SQLSMALLINT cchTableType) {
    LogEntry(' ', "[SQLTablesW] lpstmt = $%08lX", (unsigned long)hstmt);
    return WideCatalog("SQLTablesW", hstmt,
                       {{szCatalogName, cchCatalogName}, {szSchemaName, cchSchemaName},
                        {szTableName, cchTableName}, {szTableType, cchTableType}},
                       [](LPSTMT lpstmt, const WideTexts& t, int) {
                           // The indexes follow the order of the list above: catalog, schema,
                           // table, table type. The two must be changed together, since nothing
                           // but position ties them; the count is ignored because it is always
                           // four here.
                           return ListTables(lpstmt, t.sz[0], t.cb[0], t.sz[1], t.cb[1], t.sz[2], t.cb[2],
                                             t.sz[3], t.cb[3]);
                       });
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cchCatalogName,
                              SQLWCHAR* szSchemaName, SQLSMALLINT cchSchemaName, SQLWCHAR* szTableName,
                              SQLSMALLINT cchTableName, SQLWCHAR* szColumnName, SQLSMALLINT cchColumnName) {
    LogEntry(' ', "[SQLColumnsW] lpstmt = $%08lX", (unsigned long)hstmt);
    return WideCatalog("SQLColumnsW", hstmt,
                       {{szCatalogName, cchCatalogName}, {szSchemaName, cchSchemaName},
                        {szTableName, cchTableName}, {szColumnName, cchColumnName}},
                       [](LPSTMT lpstmt, const WideTexts& t, int) {
                           // Here the fourth text is a column name, where SQLTablesW has the table
                           // type.
                           return ListColumns(lpstmt, t.sz[0], t.cb[0], t.sz[1], t.cb[1], t.sz[2], t.cb[2],
                                              t.sz[3], t.cb[3]);
                       });
}

SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cchCatalogName,
                                 SQLWCHAR* szSchemaName, SQLSMALLINT cchSchemaName, SQLWCHAR* szTableName,
                                 SQLSMALLINT cchTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
    LogEntry(' ', "[SQLStatisticsW] lpstmt = $%08lX, fUnique = %d, fAccuracy = %d", (unsigned long)hstmt,
             fUnique, fAccuracy);
    return WideCatalog("SQLStatisticsW", hstmt,
                       {{szCatalogName, cchCatalogName}, {szSchemaName, cchSchemaName}, {szTableName, cchTableName}},
                       [&](LPSTMT lpstmt, const WideTexts& t, int) {
                           // fUnique and fAccuracy are numbers, so they skip the conversion and
                           // reach the worker by capture. Capturing by reference is enough,
                           // because WideCatalog calls the lambda before it returns.
                           return ListStatistics(lpstmt, t.sz[0], t.cb[0], t.sz[1], t.cb[1], t.sz[2], t.cb[2],
                                                 fUnique, fAccuracy);
                       });
}

SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szCatalogName,
                                     SQLSMALLINT cchCatalogName, SQLWCHAR* szSchemaName,
                                     SQLSMALLINT cchSchemaName, SQLWCHAR* szTableName,
                                     SQLSMALLINT cchTableName, SQLUSMALLINT fScope, SQLUSMALLINT fNullable) {
    LogEntry(' ', "[SQLSpecialColumnsW] lpstmt = $%08lX, fColType = %d, fScope = %d, fNullable = %d",
             (unsigned long)hstmt, fColType, fScope, fNullable);
    return WideCatalog("SQLSpecialColumnsW", hstmt,
                       {{szCatalogName, cchCatalogName}, {szSchemaName, cchSchemaName}, {szTableName, cchTableName}},
                       [&](LPSTMT lpstmt, const WideTexts& t, int) {
                           // fColType goes before the texts and fScope and fNullable after them,
                           // in the order of the ODBC call, although all three come in by capture.
                           return ListSpecialColumns(lpstmt, fColType, t.sz[0], t.cb[0], t.sz[1], t.cb[1], t.sz[2],
                                                     t.cb[2], fScope, fNullable);
                       });
}

// The catalogs mSQL has nothing for: the text arguments are read and checked as the other wide
// catalog calls read them, then the worker installs the empty result.
static SQLRETURN WideEmptyCatalog(const char* fn, SQLHSTMT hstmt, EmptyCatalog kind,
                                  std::initializer_list<std::pair<SQLWCHAR*, SQLSMALLINT>> args) {
    LogEntry(' ', "[%s] lpstmt = $%08lX", fn, (unsigned long)hstmt);
    // The count n matters here, unlike in the calls above: the lists have three, four or six
    // arguments, and the worker must be told how many entries of sz and cb are filled.
    return WideCatalog(fn, hstmt, args, [kind](LPSTMT lpstmt, const WideTexts& t, int n) {
        return ListEmptyCatalog(lpstmt, kind, t.sz, t.cb, n);
    });
}

SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalog, SQLSMALLINT cchCatalog,
                                       SQLWCHAR* szSchema, SQLSMALLINT cchSchema, SQLWCHAR* szTable,
                                       SQLSMALLINT cchTable, SQLWCHAR* szColumn, SQLSMALLINT cchColumn) {
    // Bad text is still refused: a negative length other than SQL_NTS or an unpaired surrogate
    // fails in WideCatalog before the empty result is made.
    return WideEmptyCatalog(
        "SQLColumnPrivilegesW", hstmt, EmptyCatalog::ColumnPrivileges,
        {{szCatalog, cchCatalog}, {szSchema, cchSchema}, {szTable, cchTable}, {szColumn, cchColumn}});
}

SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalog, SQLSMALLINT cchCatalog,
                                      SQLWCHAR* szSchema, SQLSMALLINT cchSchema, SQLWCHAR* szTable,
                                      SQLSMALLINT cchTable) {
    return WideEmptyCatalog("SQLTablePrivilegesW", hstmt, EmptyCatalog::TablePrivileges,
                            {{szCatalog, cchCatalog}, {szSchema, cchSchema}, {szTable, cchTable}});
}

SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalog, SQLSMALLINT cchCatalog,
                                       SQLWCHAR* szSchema, SQLSMALLINT cchSchema, SQLWCHAR* szProc,
                                       SQLSMALLINT cchProc, SQLWCHAR* szColumn, SQLSMALLINT cchColumn) {
    return WideEmptyCatalog(
        "SQLProcedureColumnsW", hstmt, EmptyCatalog::ProcedureColumns,
        {{szCatalog, cchCatalog}, {szSchema, cchSchema}, {szProc, cchProc}, {szColumn, cchColumn}});
}

SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szCatalog, SQLSMALLINT cchCatalog,
                                  SQLWCHAR* szSchema, SQLSMALLINT cchSchema, SQLWCHAR* szTable,
                                  SQLSMALLINT cchTable) {
    return WideEmptyCatalog("SQLPrimaryKeysW", hstmt, EmptyCatalog::PrimaryKeys,
                            {{szCatalog, cchCatalog}, {szSchema, cchSchema}, {szTable, cchTable}});
}

SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* szPkCatalog, SQLSMALLINT cchPkCatalog,
                                  SQLWCHAR* szPkSchema, SQLSMALLINT cchPkSchema, SQLWCHAR* szPkTable,
                                  SQLSMALLINT cchPkTable, SQLWCHAR* szFkCatalog, SQLSMALLINT cchFkCatalog,
                                  SQLWCHAR* szFkSchema, SQLSMALLINT cchFkSchema, SQLWCHAR* szFkTable,
                                  SQLSMALLINT cchFkTable) {
    // The primary key table's three names come first and the foreign key table's three after them.
    // With six entries this list fills WideTexts completely.
    return WideEmptyCatalog("SQLForeignKeysW", hstmt, EmptyCatalog::ForeignKeys,
                            {{szPkCatalog, cchPkCatalog},
                             {szPkSchema, cchPkSchema},
                             {szPkTable, cchPkTable},
                             {szFkCatalog, cchFkCatalog},
                             {szFkSchema, cchFkSchema},
                             {szFkTable, cchFkTable}});
}

SQLRETURN SQL_API SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR* szCatalog, SQLSMALLINT cchCatalog,
                                 SQLWCHAR* szSchema, SQLSMALLINT cchSchema, SQLWCHAR* szProc,
                                 SQLSMALLINT cchProc) {
    return WideEmptyCatalog("SQLProceduresW", hstmt, EmptyCatalog::Procedures,
                            {{szCatalog, cchCatalog}, {szSchema, cchSchema}, {szProc, cchProc}});
}
