// Reading column data: SQLGetData and the conversions of a column's text into every C type, also
// used by SQLFetch for bound columns.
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

bool IsNumericKind(CKind fKind) {
    return fKind != CKind::Char && fKind != CKind::WChar && fKind != CKind::Binary && fKind != CKind::Date && fKind != CKind::Time && fKind != CKind::Timestamp &&
           fKind != CKind::Unsupported;
}

// The check before converting a value of a column of mSQL type fMsqlType into a number, date, time
// or timestamp: "07006" where the conversion has no meaning (a date into a number or a time, a
// number into a date), "22005" for text that is not a number, "22008" for text that is not a date
// or time; NULL when the value converts.
const char* ConversionFault(CKind fKind, std::int32_t fMsqlType, const char* pszText) {
    const bool fNumberColumn =
        fMsqlType == INT_TYPE || fMsqlType == UINT_TYPE || fMsqlType == REAL_TYPE || fMsqlType == MONEY_TYPE;
    if (IsNumericKind(fKind)) {
        if (fMsqlType == DATE_TYPE || fMsqlType == TIME_TYPE) return "07006";
        return IsNumericValue(pszText) ? nullptr : "22005";
    }
    if (fKind == CKind::Date || fKind == CKind::Time || fKind == CKind::Timestamp) {
        if (fNumberColumn) return "07006";
        if (fKind == CKind::Date && fMsqlType == TIME_TYPE) return "07006";
        if (fKind == CKind::Time && fMsqlType == DATE_TYPE) return "07006";
        DATE_STRUCT sDate;
        TIME_STRUCT sTime;
        TIMESTAMP_STRUCT sTimestamp;
        const bool fValid = fKind == CKind::Date   ? ConvertmSQLDateToStandardSQLDate(pszText, &sDate) == 0
                            : fKind == CKind::Time ? ConvertmSQLTimeToStandardSQLTime(pszText, &sTime) == 0
                                             : ConvertmSQLTextToTimestamp(pszText, &sTimestamp) == 0;
        return fValid ? nullptr : "22008";
    }
    return nullptr;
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
    if ((fKind == CKind::Char || fKind == CKind::WChar || fKind == CKind::Binary) && cbValueMax < 0)
        return Fail(lpstmt, "S1090", "[SQLGetData] invalid buffer length");

    const int i = icol - 1;
    const char* pszText = lpstmt->sRow[i];
    if (!pszText) {
        if (fTrace) LogEntry('+', "[SQLGetData] NULL statement in column %d", icol);
        if (pcbValue) *pcbValue = SQL_NULL_DATA;
        switch (fKind) {
        case CKind::Long:
            if (fTrace) LogEntry('+', "           (SQL_C_INTEGER)");
            Store<SQLINTEGER>(rgbValue, 0);
            break;
        case CKind::Float:
            if (fTrace) LogEntry('+', "           (SQL_C_REAL)");
            Store<SQLREAL>(rgbValue, 0.0f);
            break;
        case CKind::Date:
            if (fTrace) LogEntry('+', "           (SQL_C_DATE)");
            Store(rgbValue, DATE_STRUCT{1, 1, 1});
            break;
        case CKind::Time:
            if (fTrace) LogEntry('+', "           (SQL_C_TIME)");
            Store(rgbValue, TIME_STRUCT{1, 1, 1});
            break;
        case CKind::Char:
            if (fTrace) LogEntry('+', "           (SQL_C_(DB)CHAR)");
            if (cbValueMax > 0) static_cast<char*>(rgbValue)[0] = '\0';
            break;
        case CKind::Binary:
            if (cbValueMax > 0) static_cast<char*>(rgbValue)[0] = '\0';
            break;
        case CKind::WChar:
            if (cbValueMax >= static_cast<SQLLEN>(WideUnitSize())) std::memset(rgbValue, 0, WideUnitSize());
            break;
        case CKind::Double:
            Store<SQLDOUBLE>(rgbValue, 0.0);
            break;
        case CKind::Timestamp:
            Store(rgbValue, TIMESTAMP_STRUCT{1, 1, 1, 1, 1, 1, 0});
            break;
        case CKind::Int8:
        case CKind::UInt8:
        case CKind::Bit:
            Store<SQLCHAR>(rgbValue, 0);
            break;
        case CKind::Int16:
        case CKind::UInt16:
            Store<SQLSMALLINT>(rgbValue, 0);
            break;
        case CKind::Int32:
        case CKind::UInt32:
            Store<SQLINTEGER>(rgbValue, 0);
            break;
        case CKind::Int64:
        case CKind::UInt64:
            Store<SQLBIGINT>(rgbValue, 0);
            break;
        case CKind::Unsupported:
            break;
        }
        return Exit("SQLGetData", SQL_SUCCESS);
    }

    if (fTrace) LogEntry('o', "[SQLGetData] col %d -> %s", icol, pszText);
    // A date read as text comes in ODBC's form (1999-12-31). Only a text of mSQL's date shape is
    // looked at twice: the column's type decides, since a char column may hold such a text too.
    char szIsoDate[16];
    if ((fKind == CKind::Char || fKind == CKind::WChar) && pszText[0] && pszText[1] && pszText[2] == '-') {
        msqlFieldSeek(pResult, icol - 1);
        const m_field* pField = msqlFetchField(pResult);
        msqlFieldSeek(pResult, 0);
        if (pField && pField->type == DATE_TYPE && MsqlDateToIsoText(pszText, szIsoDate)) pszText = szIsoDate;
    }
    if (fKind != CKind::Char && fKind != CKind::WChar && fKind != CKind::Binary) {
        // A value that does not convert fails for this column; the buffer is left as it was.
        msqlFieldSeek(pResult, icol - 1);
        const m_field* pField = msqlFetchField(pResult);
        msqlFieldSeek(pResult, 0);
        if (const char* pszState = ConversionFault(fKind, pField ? pField->type : CHAR_TYPE, pszText)) {
            if (pszState[1] == '7')
                return Fail(lpstmt, pszState, "[SQLGetData] restricted data type attribute violation");
            if (pszState[4] == '5') return Fail(lpstmt, pszState, "[SQLGetData] value is not a number");
            return Fail(lpstmt, pszState, "[SQLGetData] value is not a date or time");
        }
    }
    SQLLEN cbValue = 0;
    switch (fKind) {
    case CKind::Char:
    case CKind::WChar:
    case CKind::Binary: {
        // Where this read starts: past the pieces delivered before on this row and column.
        std::size_t cbStart = 0;
        if (!fFromFetch) {
            if (lpstmt->sDeliveredRow != lpstmt->sRow) {
                std::memset(lpstmt->cbDelivered, 0, sizeof lpstmt->cbDelivered);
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
        if (fFromFetch && cbCopy < cbRest) return Exit("SQLGetData", SQL_SUCCESS_WITH_INFO);
        if (!fFromFetch) {
            if (cbCopy < cbRest) {
                lpstmt->cbDelivered[i] = static_cast<SQLLEN>(cbStart + cbCopy);
                return Warn(lpstmt, "01004", "[SQLGetData] data truncated");
            }
            if (cbStart > 0) lpstmt->cbDelivered[i] = -1;
        }
        return Exit("SQLGetData", SQL_SUCCESS);
    }
    case CKind::Long:
        Store<SQLINTEGER>(rgbValue, static_cast<SQLINTEGER>(ReadInteger(pszText, INT32_MIN, INT32_MAX)));
        cbValue = 4;
        break;
    case CKind::Float: {
        SQLREAL value;
        if (ReadFloating(pszText, &value)) Store(rgbValue, value);
        cbValue = 4;
        break;
    }
    case CKind::Double: {
        SQLDOUBLE value = 0.0;
        ReadFloating(pszText, &value);
        Store(rgbValue, value);
        cbValue = sizeof value;
        break;
    }
    case CKind::Date: {
        if (fTrace) LogEntry('+', "           (SQL_C_DATE)");
        DATE_STRUCT sDate;
        ConvertmSQLDateToStandardSQLDate(pszText, &sDate);
        Store(rgbValue, sDate);
        cbValue = sizeof sDate;
        break;
    }
    case CKind::Time: {
        if (fTrace) LogEntry('+', "           (SQL_C_TIME)");
        TIME_STRUCT sTime;
        ConvertmSQLTimeToStandardSQLTime(pszText, &sTime);
        Store(rgbValue, sTime);
        cbValue = sizeof sTime;
        break;
    }
    case CKind::Timestamp: {
        TIMESTAMP_STRUCT sTimestamp;
        ConvertmSQLTextToTimestamp(pszText, &sTimestamp);
        Store(rgbValue, sTimestamp);
        cbValue = sizeof sTimestamp;
        break;
    }
    case CKind::Int8:
        Store<SQLSCHAR>(rgbValue, static_cast<SQLSCHAR>(ReadInteger(pszText, INT8_MIN, INT8_MAX)));
        cbValue = 1;
        break;
    case CKind::UInt8:
        Store<SQLCHAR>(rgbValue, static_cast<SQLCHAR>(ReadInteger(pszText, 0, UINT8_MAX)));
        cbValue = 1;
        break;
    case CKind::Int16:
        Store<SQLSMALLINT>(rgbValue, static_cast<SQLSMALLINT>(ReadInteger(pszText, INT16_MIN, INT16_MAX)));
        cbValue = 2;
        break;
    case CKind::UInt16:
        Store<SQLUSMALLINT>(rgbValue, static_cast<SQLUSMALLINT>(ReadInteger(pszText, 0, UINT16_MAX)));
        cbValue = 2;
        break;
    case CKind::Int32:
        Store<SQLINTEGER>(rgbValue, static_cast<SQLINTEGER>(ReadInteger(pszText, INT32_MIN, INT32_MAX)));
        cbValue = 4;
        break;
    case CKind::UInt32:
        Store<SQLUINTEGER>(rgbValue, static_cast<SQLUINTEGER>(ReadInteger(pszText, 0, UINT32_MAX)));
        cbValue = 4;
        break;
    case CKind::Int64:
        Store<SQLBIGINT>(rgbValue, static_cast<SQLBIGINT>(ReadInteger(pszText, INT64_MIN, INT64_MAX)));
        cbValue = 8;
        break;
    case CKind::UInt64:
        Store<SQLUBIGINT>(rgbValue, static_cast<SQLUBIGINT>(ReadUnsigned(pszText)));
        cbValue = 8;
        break;
    case CKind::Bit: {
        double value = 0;
        ReadFloating(pszText, &value);
        Store<SQLCHAR>(rgbValue, value != 0 ? 1 : 0);
        cbValue = 1;
        break;
    }
    case CKind::Unsupported:
        break;
    }
    if (pcbValue) *pcbValue = cbValue;
    return Exit("SQLGetData", SQL_SUCCESS);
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
