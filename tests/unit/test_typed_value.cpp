// The typed path of a fetched number: what it writes into a numeric C type is what the conversion
// of the number's text (the engine's shortest text of an integer or a double) would write.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "driver/columns.h"
#include "driver/driver.h"

namespace {

// The text the engine gives a value: an integer's digits, a double's shortest round-trip form.
std::string TextOf(const msql_value& v) {
    char buf[64];
    auto r = v.kind == MSQL_VALUE_INT ? std::to_chars(buf, buf + sizeof buf, v.i) : std::to_chars(buf, buf + sizeof buf, v.r);
    return std::string(buf, r.ptr);
}

msql_value Int(std::int64_t i) {
    return msql_value{MSQL_VALUE_INT, i, 0};
}
msql_value Real(double r) {
    return msql_value{MSQL_VALUE_REAL, 0, r};
}

TEST(TypedValue, IntegersAreHeldToTheTypeAsTheirTextIs) {
    const std::int64_t values[] = {0, 1, -1, 127, 128, -129, 255, 256, 32767, -32769, 65536, INT32_MAX, INT32_MIN,
                                   static_cast<std::int64_t>(INT32_MAX) + 1, 4294967296LL, INT64_MAX, INT64_MIN};
    const struct {
        SQLSMALLINT fCType;
        std::int64_t lo, hi;
        int cb;
    } types[] = {{SQL_C_LONG, INT32_MIN, INT32_MAX, 4},    {SQL_C_SLONG, INT32_MIN, INT32_MAX, 4},
                 {SQL_C_ULONG, 0, UINT32_MAX, 4},          {SQL_C_SHORT, INT16_MIN, INT16_MAX, 2},
                 {SQL_C_USHORT, 0, UINT16_MAX, 2},         {SQL_C_TINYINT, INT8_MIN, INT8_MAX, 1},
                 {SQL_C_UTINYINT, 0, UINT8_MAX, 1},        {SQL_C_SBIGINT, INT64_MIN, INT64_MAX, 8}};
    for (std::int64_t i : values) {
        const std::string text = TextOf(Int(i));
        for (const auto& t : types) {
            unsigned char typed[8] = {}, expected[8] = {};
            SQLLEN cb = 0;
            ASSERT_TRUE(StoreTypedValue(Int(i), INT_TYPE, t.fCType, typed, &cb));
            EXPECT_EQ(cb, t.cb);
            const std::int64_t held = ReadInteger(text.c_str(), t.lo, t.hi);
            std::memcpy(expected, &held, t.cb); // little-endian: the low bytes of the value
            EXPECT_EQ(std::memcmp(typed, expected, t.cb), 0) << i << " as C type " << t.fCType;
        }
        SQLUBIGINT u = 1;
        ASSERT_TRUE(StoreTypedValue(Int(i), UINT_TYPE, SQL_C_UBIGINT, &u, nullptr));
        EXPECT_EQ(u, i < 0 ? 0u : static_cast<SQLUBIGINT>(i));
        double d = 0;
        float f = 0;
        ASSERT_TRUE(StoreTypedValue(Int(i), INT_TYPE, SQL_C_DOUBLE, &d, nullptr));
        ASSERT_TRUE(StoreTypedValue(Int(i), INT_TYPE, SQL_C_FLOAT, &f, nullptr));
        double dt = 0;
        float ft = 0;
        std::from_chars(text.data(), text.data() + text.size(), dt);
        std::from_chars(text.data(), text.data() + text.size(), ft);
        EXPECT_EQ(d, dt) << i;
        EXPECT_EQ(f, ft) << i;
    }
}

// A double goes into a float as its text would: directly rounded, except near the middle between
// two floats, where the text decides (the typed path declines).
TEST(TypedValue, RealsReadAsTheirText) {
    std::mt19937_64 random(27);
    std::vector<double> values = {0.0, -0.0, 0.1, 2.5, -1e-3, 1e300, 3.4028234663852886e38, 1.1754943508222875e-38,
                                  1e-40, 16777217.0, 0.30000000000000004};
    // Numbers a double's last place away from the middle between two floats.
    for (float f : {1.0f, 0.1f, 3.3333f, 1e20f, 7e-30f}) {
        const double middle = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 2 * f))) / 2;
        for (double d = std::nextafter(std::nextafter(middle, 0.0), 0.0); d <= std::nextafter(std::nextafter(middle, 1e300), 1e300);
             d = std::nextafter(d, 1e300))
            values.push_back(d);
    }
    // Doubles of every bit pattern, and numbers of a float's range as applications store them.
    for (int k = 0; k < 20000; k++) {
        std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * std::pow(10.0, static_cast<int>(random() % 60) - 30));
    }
    int declined = 0;
    for (double d : values) {
        const std::string text = TextOf(Real(d));
        double dt = 0;
        std::from_chars(text.data(), text.data() + text.size(), dt);
        double typed = 1;
        SQLLEN cb = 0;
        ASSERT_TRUE(StoreTypedValue(Real(d), REAL_TYPE, SQL_C_DOUBLE, &typed, &cb));
        EXPECT_EQ(cb, 8);
        EXPECT_EQ(std::memcmp(&typed, &dt, sizeof dt), 0) << text;
        float f = 0;
        if (!StoreTypedValue(Real(d), REAL_TYPE, SQL_C_FLOAT, &f, nullptr)) {
            declined++;
            continue;
        }
        float ft = 0;
        std::from_chars(text.data(), text.data() + text.size(), ft);
        EXPECT_EQ(f, ft) << text;
    }
    EXPECT_LT(declined, static_cast<int>(values.size()) / 2); // the typed path serves most floats
    // What only the text answers: a real into an integer type, a date column's number, a text value.
    SQLINTEGER l = 0;
    EXPECT_FALSE(StoreTypedValue(Real(2.5), REAL_TYPE, SQL_C_LONG, &l, nullptr));
    EXPECT_FALSE(StoreTypedValue(Int(729000), DATE_TYPE, SQL_C_LONG, &l, nullptr));
    EXPECT_FALSE(StoreTypedValue(Int(1234), MONEY_TYPE, SQL_C_DOUBLE, &l, nullptr));
    EXPECT_FALSE(StoreTypedValue(msql_value{MSQL_VALUE_TEXT, 0, 0}, CHAR_TYPE, SQL_C_LONG, &l, nullptr));
    EXPECT_FALSE(StoreTypedValue(Real(NAN), REAL_TYPE, SQL_C_DOUBLE, &l, nullptr));
}

} // namespace
