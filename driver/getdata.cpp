// Reading column data: SQLGetData and the conversions of a column's text into every C type, also
// used by SQLFetch for bound columns.
#include "driver/columns.h"
#include "driver/cursor.h"
#include "driver/datetime.h"
#include "driver/odbctypes.h"
#include "driver/sqltext.h"
#include "driver/types.h"
#include "driver/unicode.h"

#include <charconv>
#include <cmath>
#include <cstring>

// ---- Reading column data ----

namespace {

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::int64_t ReadInteger(const char* p, std::int64_t lo, std::int64_t hi) {
    while (IsBlank(*p))
        p++;
    bool fNegative = false;
    if (*p == '+' || *p == '-') fNegative = *p++ == '-';
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) {
            magnitude = UINT64_MAX;
            while (*p >= '0' && *p <= '9')
                p++;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (fNegative) {
        const std::uint64_t cbLow = lo < 0 ? static_cast<std::uint64_t>(-(lo + 1)) + 1 : 0;
        return magnitude >= cbLow ? lo : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude >= static_cast<std::uint64_t>(hi) ? hi : static_cast<std::int64_t>(magnitude);
}

namespace {

// ReadInteger for an unsigned 64-bit value: a negative number gives 0, a larger one UINT64_MAX.
std::uint64_t ReadUnsigned(const char* p) {
    while (IsBlank(*p))
        p++;
    if (*p == '-') return 0;
    if (*p == '+') p++;
    std::uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// Reads a decimal number at the start of the text (after white space), independent of the locale.
// False when the text does not begin with a number.
template <typename T> bool ReadFloating(const char* p, T* pValue) {
    while (IsBlank(*p))
        p++;
    if (*p == '+' && p[1] != '-' && p[1] != '+') p++;
    const char* end = p + std::strlen(p);
    T value{};
    std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the type's range: what a conversion of the double gives (infinity or zero).
        double wide = 0;
        r = std::from_chars(p, end, wide, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) wide = (*p == '-' ? -HUGE_VAL : HUGE_VAL);
        value = static_cast<T>(wide);
        *pValue = value;
        return true;
    }
    if (r.ec != std::errc()) return false;
    *pValue = value;
    return true;
}

// True when the text, blanks around it aside, reads as a number.
bool IsNumericValue(const char* p) {
    while (IsBlank(*p))
        p++;
    std::size_t n = std::strlen(p);
    while (n > 0 && IsBlank(p[n - 1]))
        n--;
    return IsNumberText(p, n);
}

bool IsTextKind(CKind fKind) {
    return fKind == CKind::Char || fKind == CKind::WChar || fKind == CKind::Binary;
}

bool IsDateTimeKind(CKind fKind) {
    return fKind == CKind::Date || fKind == CKind::Time || fKind == CKind::Timestamp;
}

// A kind that takes a number: neither text nor a date or time, and deliverable.
bool IsNumericKind(CKind fKind) {
    return !IsTextKind(fKind) && !IsDateTimeKind(fKind) && fKind != CKind::Unsupported;
}

// Why a value cannot be converted, each with its SQLSTATE and message.
enum class Fault { None, Meaningless, NotANumber, NotADateOrTime };
struct FaultMessage {
    const char* pszState;
    const char* pszMessage;
};
const FaultMessage kFaultMessages[] = {
    {nullptr, nullptr},
    {"07006", "[SQLGetData] restricted data type attribute violation"},
    {"22005", "[SQLGetData] value is not a number"},
    {"22008", "[SQLGetData] value is not a date or time"},
};

// The check before converting a value of a column of mSQL type fMsqlType into a number, date, time
// or timestamp: Meaningless where the conversion has no meaning (a date into a number or a time, a
// number into a date), NotANumber or NotADateOrTime for text that does not read as one.
Fault ConversionFault(CKind fKind, std::int32_t fMsqlType, const char* pszText) {
    if (IsDateTimeKind(fKind)) {
        const bool fNumberColumn =
            fMsqlType == INT_TYPE || fMsqlType == UINT_TYPE || fMsqlType == REAL_TYPE || fMsqlType == MONEY_TYPE;
        if (fNumberColumn) return Fault::Meaningless;
        if (fKind == CKind::Date && fMsqlType == TIME_TYPE) return Fault::Meaningless;
        if (fKind == CKind::Time && fMsqlType == DATE_TYPE) return Fault::Meaningless;
        DATE_STRUCT sDate;
        TIME_STRUCT sTime;
        TIMESTAMP_STRUCT sTimestamp;
        const bool fValid = fKind == CKind::Date   ? ConvertmSQLDateToStandardSQLDate(pszText, &sDate) == 0
                            : fKind == CKind::Time ? ConvertmSQLTimeToStandardSQLTime(pszText, &sTime) == 0
                                                   : ConvertmSQLTextToTimestamp(pszText, &sTimestamp) == 0;
        return fValid ? Fault::None : Fault::NotADateOrTime;
    }
    if (IsTextKind(fKind) || fKind == CKind::Unsupported) return Fault::None;
    if (fMsqlType == DATE_TYPE || fMsqlType == TIME_TYPE) return Fault::Meaningless;
    return IsNumericValue(pszText) ? Fault::None : Fault::NotANumber;
}

// The mSQL type of column icol (1 to MAX_BOUND_COLUMNS) of the statement's result; CHAR_TYPE when
// the result has no such field. The types are read from the field list once for each result, not
// by a walk to the column for every value.
std::int32_t ColumnTypeOf(LPSTMT lpstmt, SQLUSMALLINT icol) {
    m_result* pResult = lpstmt->pMsqlResult;
    if (lpstmt->pFieldTypesOf != pResult) {
        const m_fdata* pField = pResult->fieldData;
        for (int i = 0; i < MAX_BOUND_COLUMNS; i++) {
            lpstmt->fFieldType[i] = pField ? pField->field.type : CHAR_TYPE;
            if (pField) pField = pField->next;
        }
        lpstmt->pFieldTypesOf = pResult;
    }
    return lpstmt->fFieldType[icol - 1];
}

// A date column's day count into a date or timestamp buffer (fKind), as the conversion of its text
// would give it, and its length into *pcbValue (optional). False, with nothing written, for another
// kind or a count outside 0001-01-01 .. 9999-12-31.
bool StoreDateOfDays(std::int64_t days, CKind fKind, SQLSMALLINT fCType, SQLPOINTER rgbValue, SQLLEN* pcbValue) {
    DATE_STRUCT sDate;
    if ((fKind != CKind::Date && fKind != CKind::Timestamp) || !DateOfDays(days, &sDate)) return false;
    if (fKind == CKind::Date)
        Store(rgbValue, sDate);
    else
        Store(rgbValue, TIMESTAMP_STRUCT{sDate.year, sDate.month, sDate.day, 0, 0, 0, 0});
    if (pcbValue) *pcbValue = FixedCTypeLength(fCType);
    return true;
}

// What a NULL value leaves in the application's buffer: the empty text, or a number, date, time
// or timestamp with every part zero (dates and times: 1 in each field but the fraction). Traced as
// the old driver did for the C types it knew.
void StoreNull(CKind fKind, SQLSMALLINT fCType, SQLPOINTER rgbValue, SQLLEN cbValueMax, bool fTrace) {
    const char* pszTrace = fKind == CKind::Long    ? "(SQL_C_INTEGER)"
                           : fKind == CKind::Float ? "(SQL_C_REAL)"
                           : fKind == CKind::Date  ? "(SQL_C_DATE)"
                           : fKind == CKind::Time  ? "(SQL_C_TIME)"
                           : fKind == CKind::Char  ? "(SQL_C_(DB)CHAR)"
                                                   : nullptr;
    if (fTrace && pszTrace) LogEntry('+', "           %s", pszTrace);
    switch (fKind) {
    case CKind::Char:
    case CKind::Binary:
        if (cbValueMax > 0) static_cast<char*>(rgbValue)[0] = '\0';
        break;
    case CKind::WChar:
        if (cbValueMax >= static_cast<SQLLEN>(WideUnitSize())) std::memset(rgbValue, 0, WideUnitSize());
        break;
    case CKind::Date:
        Store(rgbValue, DATE_STRUCT{1, 1, 1});
        break;
    case CKind::Time:
        Store(rgbValue, TIME_STRUCT{1, 1, 1});
        break;
    case CKind::Timestamp:
        Store(rgbValue, TIMESTAMP_STRUCT{1, 1, 1, 1, 1, 1, 0});
        break;
    default: // a number: all of its bytes zero
        std::memset(rgbValue, 0, static_cast<std::size_t>(FixedCTypeLength(fCType)));
        break;
    }
}

// Reads the text as an integer held to [lo, hi] and stores it as a T.
template <typename T> void StoreInteger(SQLPOINTER rgbValue, const char* pszText, std::int64_t lo, std::int64_t hi) {
    Store<T>(rgbValue, static_cast<T>(ReadInteger(pszText, lo, hi)));
}

// Converts the text of a value into a number, date, time or timestamp (fKind) and stores it;
// the text was checked by ConversionFault.
void StoreConverted(CKind fKind, const char* pszText, SQLPOINTER rgbValue, bool fTrace) {
    switch (fKind) {
    case CKind::Long:
    case CKind::Int32:
        return StoreInteger<SQLINTEGER>(rgbValue, pszText, INT32_MIN, INT32_MAX);
    case CKind::UInt32:
        return StoreInteger<SQLUINTEGER>(rgbValue, pszText, 0, UINT32_MAX);
    case CKind::Int8:
        return StoreInteger<SQLSCHAR>(rgbValue, pszText, INT8_MIN, INT8_MAX);
    case CKind::UInt8:
        return StoreInteger<SQLCHAR>(rgbValue, pszText, 0, UINT8_MAX);
    case CKind::Int16:
        return StoreInteger<SQLSMALLINT>(rgbValue, pszText, INT16_MIN, INT16_MAX);
    case CKind::UInt16:
        return StoreInteger<SQLUSMALLINT>(rgbValue, pszText, 0, UINT16_MAX);
    case CKind::Int64:
        return StoreInteger<SQLBIGINT>(rgbValue, pszText, INT64_MIN, INT64_MAX);
    case CKind::UInt64:
        return Store<SQLUBIGINT>(rgbValue, static_cast<SQLUBIGINT>(ReadUnsigned(pszText)));
    case CKind::Float: {
        SQLREAL value;
        if (ReadFloating(pszText, &value)) Store(rgbValue, value);
        return;
    }
    case CKind::Double: {
        SQLDOUBLE value = 0.0;
        ReadFloating(pszText, &value);
        return Store(rgbValue, value);
    }
    case CKind::Bit: {
        double value = 0;
        ReadFloating(pszText, &value);
        return Store<SQLCHAR>(rgbValue, value != 0 ? 1 : 0);
    }
    case CKind::Date: {
        if (fTrace) LogEntry('+', "           (SQL_C_DATE)");
        DATE_STRUCT sDate;
        ConvertmSQLDateToStandardSQLDate(pszText, &sDate);
        return Store(rgbValue, sDate);
    }
    case CKind::Time: {
        if (fTrace) LogEntry('+', "           (SQL_C_TIME)");
        TIME_STRUCT sTime;
        ConvertmSQLTimeToStandardSQLTime(pszText, &sTime);
        return Store(rgbValue, sTime);
    }
    case CKind::Timestamp: {
        TIMESTAMP_STRUCT sTimestamp;
        ConvertmSQLTextToTimestamp(pszText, &sTimestamp);
        return Store(rgbValue, sTimestamp);
    }
    default:
        return;
    }
}

// Delivers a character or binary value (fKind) into the application's buffer. fFromFetch: from its
// start, a cut value taken as delivered (SQL_SUCCESS_WITH_INFO, nothing recorded); otherwise from
// where the last call on this row and column stopped, a cut value warned "01004" and the call after
// the last piece answered SQL_NO_DATA_FOUND.
SQLRETURN DeliverText(LPSTMT lpstmt, int i, CKind fKind, const char* pszText, SQLPOINTER rgbValue,
                      SQLLEN cbValueMax, SQLLEN* pcbValue, bool fFromFetch) {
    // Where this read starts: past the pieces delivered before on this row and column.
    std::size_t cbStart = 0;
    if (!fFromFetch) {
        if (lpstmt->sDeliveredRow != lpstmt->sRow) {
            // A new row: the columns read in pieces on the row before start again.
            for (std::uint64_t f = lpstmt->fDeliveredColumns; f; f &= f - 1)
                lpstmt->cbDelivered[__builtin_ctzll(f)] = 0;
            lpstmt->fDeliveredColumns = 0;
            lpstmt->sDeliveredRow = lpstmt->sRow;
        }
        if (lpstmt->cbDelivered[i] < 0) return Exit("SQLGetData", SQL_NO_DATA_FOUND);
        cbStart = static_cast<std::size_t>(lpstmt->cbDelivered[i]);
    }
    const char* pszRest = pszText + cbStart;
    const std::size_t cbRest = std::strlen(pszRest);
    const std::size_t cbBuffer = static_cast<std::size_t>(cbValueMax);
    char* pBuffer = static_cast<char*>(rgbValue);
    std::size_t cbCopy;
    std::size_t cbWhole = cbRest; // the length *pcbValue gets: bytes of the rest as delivered
    if (fKind == CKind::WChar) {
        // UTF-16 of whole characters, a terminator, the rest of the buffer zero-filled; cbCopy
        // counts the bytes of the column's UTF-8 text taken.
        const std::size_t cchBuffer = cbBuffer / WideUnitSize();
        const std::size_t cch = PutWide(pszRest, cbRest, static_cast<SQLWCHAR*>(rgbValue), cchBuffer, &cbCopy);
        const std::size_t cbWritten = cchBuffer > 0 ? (cch + 1) * WideUnitSize() : 0;
        if (cbBuffer > cbWritten) std::memset(pBuffer + cbWritten, 0, cbBuffer - cbWritten);
        cbWhole = WideLength(pszRest, cbRest) * WideUnitSize();
    } else if (fKind == CKind::Char) {
        // Characters and a terminator, the rest of the buffer zero-filled.
        cbCopy = cbBuffer == 0 ? 0 : (cbRest < cbBuffer - 1 ? cbRest : cbBuffer - 1);
        std::memcpy(pBuffer, pszRest, cbCopy);
        if (cbBuffer > 0) std::memset(pBuffer + cbCopy, 0, cbBuffer - cbCopy);
    } else {
        cbCopy = cbRest < cbBuffer ? cbRest : cbBuffer;
        std::memcpy(pBuffer, pszRest, cbCopy);
    }
    if (pcbValue) *pcbValue = static_cast<SQLLEN>(cbWhole);
    // SQLFetch delivers the cut value and warns once for the row.
    if (fFromFetch) return Exit("SQLGetData", cbCopy < cbRest ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    if (cbCopy < cbRest) {
        lpstmt->cbDelivered[i] = static_cast<SQLLEN>(cbStart + cbCopy);
        lpstmt->fDeliveredColumns |= std::uint64_t{1} << i;
        return Warn(lpstmt, "01004", "[SQLGetData] data truncated");
    }
    if (cbStart > 0) lpstmt->cbDelivered[i] = -1;
    return Exit("SQLGetData", SQL_SUCCESS);
}

} // namespace

void TraceColumnArguments(const char* fn, LPSTMT lpstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                          SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
    LogEntry(' ', "[%s]  lpstmt     = $%08lX", fn, (unsigned long)lpstmt);
    LogEntry(' ', "              icol       =  %5d", icol);
    LogEntry(' ', "              fCType     = $%08lX", (unsigned long)(std::uint32_t)(std::int32_t)fCType);
    LogEntry(' ', "              rgbValue   = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "              cbValueMax =  %5d", (int)cbValueMax);
    LogEntry(' ', "              pcbValue   = $%08lX", (unsigned long)pcbValue);
}

SQLRETURN ReadColumn(LPSTMT lpstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                     SQLLEN cbValueMax, SQLLEN* pcbValue, bool fFromFetch, bool fTrace) {
    m_result* pResult = lpstmt->pMsqlResult;
    if (!lpstmt->pszQuery || !pResult) return Fail(lpstmt, "S1010", "[SQLGetData] no prepared statement");
    if (icol == 0 || icol > MAX_BOUND_COLUMNS)
        return Fail(lpstmt, "S1002", "[SQLGetData] invalid column number");
    if (icol > pResult->numFields) return Fail(lpstmt, "07005", "[SQLGetData] column not available");
    if (!lpstmt->sRow) return Fail(lpstmt, "24000", "[SQLGetData] no current row");
    if (fCType == SQL_C_DEFAULT) {
        msqlFieldSeek(pResult, icol - 1);
        const m_field* pField = msqlFetchField(pResult);
        if (pField) fCType = DefaultCTypeOfMsqlType(pField->type);
        msqlFieldSeek(pResult, 0);
    }
    const CKind fKind = KindOfCType(fCType);
    if (fKind == CKind::Unsupported) return Fail(lpstmt, "S1003", "[SQLGetData] unsupported C data type");
    if (!rgbValue) return Fail(lpstmt, "S1009", "[SQLGetData] NULL == rgbValue");
    if (IsTextKind(fKind) && cbValueMax < 0) return Fail(lpstmt, "S1090", "[SQLGetData] invalid buffer length");

    const int i = icol - 1;
    if (!lpstmt->sRow[i]) {
        if (fTrace) LogEntry('+', "[SQLGetData] NULL statement in column %d", icol);
        if (pcbValue) *pcbValue = SQL_NULL_DATA;
        StoreNull(fKind, fCType, rgbValue, cbValueMax, fTrace);
        return Exit("SQLGetData", SQL_SUCCESS);
    }
    if (fTrace) LogEntry('o', "[SQLGetData] col %d -> %s", icol, RowText(lpstmt, i));
    // A result read as it is fetched hands its numbers and dates over typed: they go into the
    // application's buffer from that form, with the answer their text would give.
    const char* pszText = nullptr;
    char szIsoDate[16];
    if (const msql_value* pValues = msqlRowValues(pResult)) {
        const msql_value& value = pValues[i];
        const std::int32_t fType = ColumnTypeOf(lpstmt, icol);
        if (IsNumericKind(fKind) && StoreTypedValue(value, fType, fCType, rgbValue, pcbValue))
            return Exit("SQLGetData", SQL_SUCCESS);
        if (fType == DATE_TYPE && value.kind == MSQL_VALUE_INT) {
            if (StoreDateOfDays(value.i, fKind, fCType, rgbValue, pcbValue)) {
                if (fTrace && fKind == CKind::Date) LogEntry('+', "           (SQL_C_DATE)");
                return Exit("SQLGetData", SQL_SUCCESS);
            }
            if ((fKind == CKind::Char || fKind == CKind::WChar) && IsoDateOfDays(value.i, szIsoDate))
                pszText = szIsoDate;
        }
    }
    if (!pszText) pszText = RowText(lpstmt, i);
    // A date read as text comes in ODBC's form (1999-12-31). Only a text of mSQL's date shape is
    // looked at twice: the column's type decides, since a char column may hold such a text too.
    if ((fKind == CKind::Char || fKind == CKind::WChar) && pszText != szIsoDate && pszText[0] && pszText[1] &&
        pszText[2] == '-' && ColumnTypeOf(lpstmt, icol) == DATE_TYPE && MsqlDateToIsoText(pszText, szIsoDate))
        pszText = szIsoDate;
    if (IsTextKind(fKind))
        return DeliverText(lpstmt, i, fKind, pszText, rgbValue, cbValueMax, pcbValue, fFromFetch);
    // A value that does not convert fails for this column; the buffer is left as it was.
    const Fault fault = ConversionFault(fKind, ColumnTypeOf(lpstmt, icol), pszText);
    if (fault != Fault::None) {
        const FaultMessage& m = kFaultMessages[static_cast<int>(fault)];
        return Fail(lpstmt, m.pszState, m.pszMessage);
    }
    StoreConverted(fKind, pszText, rgbValue, fTrace);
    if (pcbValue) *pcbValue = FixedCTypeLength(fCType);
    return Exit("SQLGetData", SQL_SUCCESS);
}

bool DeliverBoundColumn(LPSTMT lpstmt, int i, const msql_value* pValues, SQLRETURN* pRc) {
    const msql_value& value = pValues[i];
    const SQLSMALLINT fCType = lpstmt->fCType[i];
    const std::int32_t fType = ColumnTypeOf(lpstmt, static_cast<SQLUSMALLINT>(i + 1));
    SQLPOINTER rgbValue = lpstmt->pResultVar[i];
    SQLLEN* pcbValue = lpstmt->pResultLen[i];
    *pRc = SQL_SUCCESS;
    if (value.kind == MSQL_VALUE_TEXT) {
        // Text of a column that is no date, into a character buffer: the row holds it whole. A
        // negative buffer length is ReadColumn's to refuse.
        if (fType == DATE_TYPE || KindOfCType(fCType) != CKind::Char || lpstmt->cbMaxLen[i] < 0) return false;
        *pRc = DeliverText(lpstmt, i, CKind::Char, lpstmt->sRow[i], rgbValue, lpstmt->cbMaxLen[i], pcbValue, true);
        return true;
    }
    if (value.kind != MSQL_VALUE_INT && value.kind != MSQL_VALUE_REAL) return false;
    if (fType != DATE_TYPE) return StoreTypedValue(value, fType, fCType, rgbValue, pcbValue);
    return value.kind == MSQL_VALUE_INT && StoreDateOfDays(value.i, KindOfCType(fCType), fCType, rgbValue, pcbValue);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                             SQLLEN cbValueMax, SQLLEN* pcbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    const bool fTrace = LogLevel() != 0;
    if (fTrace) TraceColumnArguments("SQLGetData", lpstmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetData] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return ReadColumn(lpstmt, icol, fCType, rgbValue, cbValueMax, pcbValue, false, fTrace);
}
