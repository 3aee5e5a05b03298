// Reading column data: SQLGetData and the conversions of a column's text into every C type, also
// used by SQLFetch for bound columns.
#include "driver/sqltext.h"
#include "driver/types.h"
#include "driver/unicode.h"

#include <charconv>
#include <cmath>
#include <cstring>

// ---- Reading column data ----

namespace {

// What a C type asks for.
enum CKind {
    kUnsupported,
    kChar,
    kWChar,
    kBinary,
    kLong,
    kFloat,
    kDouble,
    kDate,
    kTime,
    kTimestamp,
    kInt8,
    kUInt8,
    kInt16,
    kUInt16,
    kInt32,
    kUInt32,
    kInt64,
    kUInt64,
    kBit
};

CKind KindOfCType(SQLSMALLINT fCType) {
    switch (fCType) {
    case SQL_C_CHAR:
    case 16:
        return kChar;
    case SQL_C_WCHAR:
        return kWChar;
    case SQL_C_BINARY:
        return kBinary;
    case SQL_C_LONG:
        return kLong;
    case SQL_C_FLOAT:
        return kFloat;
    case SQL_C_DOUBLE:
        return kDouble;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return kDate;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        return kTime;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return kTimestamp;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        return kInt8;
    case SQL_C_UTINYINT:
        return kUInt8;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return kInt16;
    case SQL_C_USHORT:
        return kUInt16;
    case SQL_C_SLONG:
        return kInt32;
    case SQL_C_ULONG:
        return kUInt32;
    case SQL_C_SBIGINT:
        return kInt64;
    case SQL_C_UBIGINT:
        return kUInt64;
    case SQL_C_BIT:
        return kBit;
    default:
        return kUnsupported;
    }
}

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
    return fKind != kChar && fKind != kWChar && fKind != kBinary && fKind != kDate && fKind != kTime && fKind != kTimestamp &&
           fKind != kUnsupported;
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
    if (fKind == kDate || fKind == kTime || fKind == kTimestamp) {
        if (fNumberColumn) return "07006";
        if (fKind == kDate && fMsqlType == TIME_TYPE) return "07006";
        if (fKind == kTime && fMsqlType == DATE_TYPE) return "07006";
        DATE_STRUCT sDate;
        TIME_STRUCT sTime;
        TIMESTAMP_STRUCT sTimestamp;
        const bool fValid = fKind == kDate   ? ConvertmSQLDateToStandardSQLDate(pszText, &sDate) == 0
                            : fKind == kTime ? ConvertmSQLTimeToStandardSQLTime(pszText, &sTime) == 0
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
    if (fKind == kUnsupported) return Fail(lpstmt, "S1003", "[SQLGetData] unsupported C data type");
    if (!rgbValue) return Fail(lpstmt, "S1009", "[SQLGetData] NULL == rgbValue");
    if ((fKind == kChar || fKind == kWChar || fKind == kBinary) && cbValueMax < 0)
        return Fail(lpstmt, "S1090", "[SQLGetData] invalid buffer length");

    const int i = icol - 1;
    const char* pszText = lpstmt->sRow[i];
    if (!pszText) {
        if (fTrace) LogEntry('+', "[SQLGetData] NULL statement in column %d", icol);
        if (pcbValue) *pcbValue = SQL_NULL_DATA;
        switch (fKind) {
        case kLong:
            if (fTrace) LogEntry('+', "           (SQL_C_INTEGER)");
            Store<SQLINTEGER>(rgbValue, 0);
            break;
        case kFloat:
            if (fTrace) LogEntry('+', "           (SQL_C_REAL)");
            Store<SQLREAL>(rgbValue, 0.0f);
            break;
        case kDate:
            if (fTrace) LogEntry('+', "           (SQL_C_DATE)");
            Store(rgbValue, DATE_STRUCT{1, 1, 1});
            break;
        case kTime:
            if (fTrace) LogEntry('+', "           (SQL_C_TIME)");
            Store(rgbValue, TIME_STRUCT{1, 1, 1});
            break;
        case kChar:
            if (fTrace) LogEntry('+', "           (SQL_C_(DB)CHAR)");
            if (cbValueMax > 0) static_cast<char*>(rgbValue)[0] = '\0';
            break;
        case kBinary:
            if (cbValueMax > 0) static_cast<char*>(rgbValue)[0] = '\0';
            break;
        case kWChar:
            if (cbValueMax >= static_cast<SQLLEN>(WideUnitSize())) std::memset(rgbValue, 0, WideUnitSize());
            break;
        case kDouble:
            Store<SQLDOUBLE>(rgbValue, 0.0);
            break;
        case kTimestamp:
            Store(rgbValue, TIMESTAMP_STRUCT{1, 1, 1, 1, 1, 1, 0});
            break;
        case kInt8:
        case kUInt8:
        case kBit:
            Store<SQLCHAR>(rgbValue, 0);
            break;
        case kInt16:
        case kUInt16:
            Store<SQLSMALLINT>(rgbValue, 0);
            break;
        case kInt32:
        case kUInt32:
            Store<SQLINTEGER>(rgbValue, 0);
            break;
        case kInt64:
        case kUInt64:
            Store<SQLBIGINT>(rgbValue, 0);
            break;
        case kUnsupported:
            break;
        }
        return Exit("SQLGetData", SQL_SUCCESS);
    }

    if (fTrace) LogEntry('o', "[SQLGetData] col %d -> %s", icol, pszText);
    // A number of a result read as it is fetched goes into a numeric buffer from its typed form.
    if (const msql_value* pValues = IsNumericKind(fKind) ? msqlRowValues(pResult) : nullptr) {
        msqlFieldSeek(pResult, icol - 1);
        const m_field* pField = msqlFetchField(pResult);
        msqlFieldSeek(pResult, 0);
        if (pField && StoreTypedValue(pValues[i], pField->type, fCType, rgbValue, pcbValue))
            return Exit("SQLGetData", SQL_SUCCESS);
    }
    // A date read as text comes in ODBC's form (1999-12-31). Only a text of mSQL's date shape is
    // looked at twice: the column's type decides, since a char column may hold such a text too.
    char szIsoDate[16];
    if ((fKind == kChar || fKind == kWChar) && pszText[0] && pszText[1] && pszText[2] == '-') {
        msqlFieldSeek(pResult, icol - 1);
        const m_field* pField = msqlFetchField(pResult);
        msqlFieldSeek(pResult, 0);
        if (pField && pField->type == DATE_TYPE && MsqlDateToIsoText(pszText, szIsoDate)) pszText = szIsoDate;
    }
    if (fKind != kChar && fKind != kWChar && fKind != kBinary) {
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
    case kChar:
    case kWChar:
    case kBinary: {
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
        if (fKind == kWChar) {
            // UTF-16 of whole characters, a terminator, the rest of the buffer zero-filled; cbCopy
            // counts the bytes of the column's UTF-8 text taken.
            const std::size_t cchBuffer = cbBuffer / WideUnitSize();
            const std::size_t cch = PutWide(pszRest, cbRest, static_cast<SQLWCHAR*>(rgbValue), cchBuffer, &cbCopy);
            const std::size_t cbWritten = cchBuffer > 0 ? (cch + 1) * WideUnitSize() : 0;
            if (cbBuffer > cbWritten) std::memset(pBuffer + cbWritten, 0, cbBuffer - cbWritten);
            cbWhole = WideLength(pszRest, cbRest) * WideUnitSize();
        } else if (fKind == kChar) {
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
    case kLong:
        Store<SQLINTEGER>(rgbValue, static_cast<SQLINTEGER>(ReadInteger(pszText, INT32_MIN, INT32_MAX)));
        cbValue = 4;
        break;
    case kFloat: {
        SQLREAL value;
        if (ReadFloating(pszText, &value)) Store(rgbValue, value);
        cbValue = 4;
        break;
    }
    case kDouble: {
        SQLDOUBLE value = 0.0;
        ReadFloating(pszText, &value);
        Store(rgbValue, value);
        cbValue = sizeof value;
        break;
    }
    case kDate: {
        if (fTrace) LogEntry('+', "           (SQL_C_DATE)");
        DATE_STRUCT sDate;
        ConvertmSQLDateToStandardSQLDate(pszText, &sDate);
        Store(rgbValue, sDate);
        cbValue = sizeof sDate;
        break;
    }
    case kTime: {
        if (fTrace) LogEntry('+', "           (SQL_C_TIME)");
        TIME_STRUCT sTime;
        ConvertmSQLTimeToStandardSQLTime(pszText, &sTime);
        Store(rgbValue, sTime);
        cbValue = sizeof sTime;
        break;
    }
    case kTimestamp: {
        TIMESTAMP_STRUCT sTimestamp;
        ConvertmSQLTextToTimestamp(pszText, &sTimestamp);
        Store(rgbValue, sTimestamp);
        cbValue = sizeof sTimestamp;
        break;
    }
    case kInt8:
        Store<SQLSCHAR>(rgbValue, static_cast<SQLSCHAR>(ReadInteger(pszText, INT8_MIN, INT8_MAX)));
        cbValue = 1;
        break;
    case kUInt8:
        Store<SQLCHAR>(rgbValue, static_cast<SQLCHAR>(ReadInteger(pszText, 0, UINT8_MAX)));
        cbValue = 1;
        break;
    case kInt16:
        Store<SQLSMALLINT>(rgbValue, static_cast<SQLSMALLINT>(ReadInteger(pszText, INT16_MIN, INT16_MAX)));
        cbValue = 2;
        break;
    case kUInt16:
        Store<SQLUSMALLINT>(rgbValue, static_cast<SQLUSMALLINT>(ReadInteger(pszText, 0, UINT16_MAX)));
        cbValue = 2;
        break;
    case kInt32:
        Store<SQLINTEGER>(rgbValue, static_cast<SQLINTEGER>(ReadInteger(pszText, INT32_MIN, INT32_MAX)));
        cbValue = 4;
        break;
    case kUInt32:
        Store<SQLUINTEGER>(rgbValue, static_cast<SQLUINTEGER>(ReadInteger(pszText, 0, UINT32_MAX)));
        cbValue = 4;
        break;
    case kInt64:
        Store<SQLBIGINT>(rgbValue, static_cast<SQLBIGINT>(ReadInteger(pszText, INT64_MIN, INT64_MAX)));
        cbValue = 8;
        break;
    case kUInt64:
        Store<SQLUBIGINT>(rgbValue, static_cast<SQLUBIGINT>(ReadUnsigned(pszText)));
        cbValue = 8;
        break;
    case kBit: {
        double value = 0;
        ReadFloating(pszText, &value);
        Store<SQLCHAR>(rgbValue, value != 0 ? 1 : 0);
        cbValue = 1;
        break;
    }
    case kUnsupported:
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
