// Malformed statements: thousands of mutations of valid ones (a fixed seed, so a failure repeats)
// must each get an answer, never crash or read past a buffer (run under the sanitizers), and a
// refused statement must leave the data as it was.
#include <random>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::EngineTest;

const std::vector<std::string> kSeeds = {
    "create table t (a int not null, b char(10), c real, d date, e text(20), f time, g uint, h money)",
    "insert into t values (1, 'x\\'y', 2.5, '05-Jan-1997', 'hello', '10:30:00', 4000000000, 12.34)",
    "insert into t (a, b) values (2, 'abc')",
    "select a, b, c from t where a = 1 and b like 'x%' or c > 1.5 order by a desc limit 3",
    "select t.a, u.b from t, t=u where t.a = u.a and t._rowid < 5",
    "update t set b = 'zz', c = 3 where a <> NULL",
    "delete from t where b clike 'ZZ' or b rlike '^a.*' or b slike 'abk'",
    "create unique index i1 on t (a, b)",
    "drop index i1 from t",
    "create sequence on t step 2 value 5",
    "select _seq from t",
    "select _sysdate, _systime, _user from t",
    "select distinct b from t where d >= '01-Jan-1990' and f < '23:00:00' and h = 12.34",
    "select count(*) from t group by b",
};

std::string Mutate(std::mt19937& rng) {
    static const char kAlphabet[] = "()',;*=<>!%_\\#\"0123456789abcdefghijklmnopqrstuvwxyz .-+\n\t";
    std::string q = kSeeds[rng() % kSeeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; e++) {
        const std::size_t pos = q.empty() ? 0 : rng() % q.size();
        switch (rng() % 4) {
        case 0:
            if (!q.empty()) q.erase(pos, 1 + rng() % 4);
            break;
        case 1:
            q.insert(pos, 1, kAlphabet[rng() % (sizeof kAlphabet - 1)]);
            break;
        case 2:
            if (!q.empty()) q[pos] = kAlphabet[rng() % (sizeof kAlphabet - 1)];
            break;
        default: {
            const std::string& other = kSeeds[rng() % kSeeds.size()];
            q.insert(pos, other.substr(rng() % other.size(), rng() % 20));
            break;
        }
        }
    }
    return q;
}

TEST_F(EngineTest, MutatedStatementsGetAnAnswerAndRefusalsChangeNothing) {
    Exec(kSeeds[0]);
    Exec(kSeeds[1]);
    std::mt19937 rng(20261216);
    int refused = 0;
    for (int i = 0; i < 3000; i++) {
        const std::string before = Run("select a, b, c, d, e, f, g, h, _rowid from t order by _rowid");
        const std::string q = Mutate(rng);
        const int rc = msqlQuery(sock_, q.c_str());
        if (m_result* result = msqlStoreResult()) {
            EXPECT_EQ(rc, msqlNumRows(result)) << q;
            enginetest::RowsText(result);
            msqlFreeResult(result);
        }
        if (rc < 0) {
            refused++;
            EXPECT_FALSE(enginetest::ErrorText().empty()) << q;
            // A refused statement leaves the table as it was (or absent, if it was already gone).
            const std::string after = Run("select a, b, c, d, e, f, g, h, _rowid from t order by _rowid");
            EXPECT_EQ(before, after) << q;
        }
        if (i % 200 == 0) { // bring the table back after mutations that dropped or emptied it
            msqlQuery(sock_, kSeeds[0].c_str());
            msqlQuery(sock_, kSeeds[1].c_str());
        }
    }
    EXPECT_GT(refused, 1000); // the mutations do reach the error paths
}

// RLIKE answers in time linear in the value whatever the pattern: stacked quantifiers, nested
// repetitions and ambiguous alternations over a long value that almost matches (each took seconds to
// hours of backtracking in the C library's matcher), while ordinary patterns keep POSIX ERE's meaning.
TEST_F(EngineTest, RlikeCostIsBoundedAndKeepsPosixMeaning) {
    Exec("create table r (id int, v text(20))");
    const std::string run(20000, 'a');
    Exec("insert into r values (1, '" + run + "')");
    Exec("insert into r values (2, '" + run + "c')");
    Exec("insert into r values (3, 'ab')");
    Exec("insert into r values (4, 'x\\ny 42')");
    const std::string stars(50, '*');
    const struct {
        std::string pattern, rows;
    } cases[] = {
        {"^a" + stars + "b", "3"},
        {"^a" + stars + "$", "1"},
        {"((a*)*)*b", "3"},
        {"(((a+)+)+)+$", "1"},
        {"(a|aa)*c", "2"},
        {"^(a|aa)*$", "1"},
        {"^(a|a?)+$", "1"},
        {"a+?*+b", "3"},
        {"a{2}b", ""},
        {"a{1,5}b|^x", "3\n4"},
        {"x.y", "4"},
        {"^y", ""},
        {"x$", ""},
        {"[[:digit:]]{2}$", "4"},
        {"[*+]", ""},
        {"\\\\*", ""},
        {"a{1,1000}{1,1000}", "error: Regular expression too complex"},
        {"((a{1,100}){1,100}){1,100}", "error: Regular expression too complex"},
        {"a{2,1}", "error: Invalid regular expression"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run("select id from r where v rlike '" + c.pattern + "' order by id"), c.rows) << c.pattern;
}

} // namespace
