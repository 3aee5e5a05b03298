// Numbers of a result read as it is fetched go from the database's integer or real straight into
// the application's numeric buffer, with the answer the conversion of their text would give.
#include "driver/driver.h"

#include <cfloat>
#include <cmath>

namespace {

// value held to [lo, hi], as ReadInteger holds the number of a text.
std::int64_t Held(std::int64_t value, std::int64_t lo, std::int64_t hi) {
    return value < lo ? lo : value > hi ? hi : value;
}

// The float the shortest text of d reads as: the float nearest d, unless d lies so near the middle
// between two floats that its text (within half a unit of d's last place) may fall on the other
// side. False then, and for numbers outside a float's normal range (the text decides those).
bool FloatOfText(double d, float* pValue) {
    if (!std::isfinite(d) || std::fabs(d) > FLT_MAX || (d != 0 && std::fabs(d) < FLT_MIN)) return false;
    const float f = static_cast<float>(d);
    if (static_cast<double>(f) != d) {
        const float other = std::nextafter(f, static_cast<double>(f) < d ? HUGE_VALF : -HUGE_VALF);
        const double middle = (static_cast<double>(f) + static_cast<double>(other)) / 2;
        const double ulp = std::fabs(std::nextafter(d, HUGE_VAL) - d);
        if (std::fabs(d - middle) <= ulp) return false;
    }
    *pValue = f;
    return true;
}

} // namespace

bool StoreTypedValue(const msql_value& value, std::int32_t fMsqlType, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                     SQLLEN* pcbValue) {
    const bool fInteger = value.kind == MSQL_VALUE_INT && (fMsqlType == INT_TYPE || fMsqlType == UINT_TYPE);
    const bool fReal = fMsqlType == REAL_TYPE && (value.kind == MSQL_VALUE_REAL || value.kind == MSQL_VALUE_INT);
    if (!fInteger && !fReal) return false;
    // A real column's text is that of a double, whatever the database kept.
    const double d = value.kind == MSQL_VALUE_REAL ? value.r : static_cast<double>(value.i);
    SQLLEN cbValue;
    switch (fCType) {
    case SQL_C_DOUBLE:
        if (fReal && !std::isfinite(d)) return false;
        Store<SQLDOUBLE>(rgbValue, fInteger ? static_cast<double>(value.i) : d);
        cbValue = sizeof(SQLDOUBLE);
        break;
    case SQL_C_FLOAT: {
        SQLREAL f;
        if (fInteger)
            f = static_cast<float>(value.i); // rounded once, as the digits of the text are
        else if (!FloatOfText(d, &f))
            return false;
        Store<SQLREAL>(rgbValue, f);
        cbValue = sizeof(SQLREAL);
        break;
    }
    case SQL_C_BIT:
        if (fReal && std::isnan(d)) return false;
        Store<SQLCHAR>(rgbValue, (fInteger ? value.i != 0 : d != 0) ? 1 : 0);
        cbValue = 1;
        break;
    default: {
        if (!fInteger) return false; // a real's text may be written with an exponent
        const std::int64_t i = value.i;
        switch (fCType) {
        case SQL_C_LONG:
        case SQL_C_SLONG:
            Store<SQLINTEGER>(rgbValue, static_cast<SQLINTEGER>(Held(i, INT32_MIN, INT32_MAX)));
            cbValue = 4;
            break;
        case SQL_C_ULONG:
            Store<SQLUINTEGER>(rgbValue, static_cast<SQLUINTEGER>(Held(i, 0, UINT32_MAX)));
            cbValue = 4;
            break;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
            Store<SQLSMALLINT>(rgbValue, static_cast<SQLSMALLINT>(Held(i, INT16_MIN, INT16_MAX)));
            cbValue = 2;
            break;
        case SQL_C_USHORT:
            Store<SQLUSMALLINT>(rgbValue, static_cast<SQLUSMALLINT>(Held(i, 0, UINT16_MAX)));
            cbValue = 2;
            break;
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
            Store<SQLSCHAR>(rgbValue, static_cast<SQLSCHAR>(Held(i, INT8_MIN, INT8_MAX)));
            cbValue = 1;
            break;
        case SQL_C_UTINYINT:
            Store<SQLCHAR>(rgbValue, static_cast<SQLCHAR>(Held(i, 0, UINT8_MAX)));
            cbValue = 1;
            break;
        case SQL_C_SBIGINT:
            Store<SQLBIGINT>(rgbValue, static_cast<SQLBIGINT>(i));
            cbValue = 8;
            break;
        case SQL_C_UBIGINT:
            Store<SQLUBIGINT>(rgbValue, i < 0 ? 0 : static_cast<SQLUBIGINT>(i));
            cbValue = 8;
            break;
        default:
            return false;
        }
        break;
    }
    }
    if (pcbValue) *pcbValue = cbValue;
    return true;
}
