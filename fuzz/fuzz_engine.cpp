// The engine: each input is one statement text, sent through the client library to a database
// seeded with a table of every type. Any result is walked field by field and row by row. The
// connection stays open from one input to the next; an input that committed a change has the seeded
// state written back afterwards (live_seed.h), so every input meets the same database. Each
// statement runs under a time limit of 50 ms, far inside the fuzzer's own: a join of many tables may
// have more rows than any run can hold, and the limit (which fails the statement with nothing left
// behind) is how a user stops one. An input that runs into the limit is kept out of the corpus, so
// that the fuzzer does not spend its time on ever larger joins of the same few tables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "msql/client.h"
#include "fuzz/live_seed.h"
#include "fuzz/support.h"

namespace {
fuzz::LiveSeed live;
int sock = -1;
constexpr int kStatementMs = 50;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    live.Open();
    sock = msqlUserConnect(nullptr, "fuzz");
    if (sock < 0 || msqlSelectDB(sock, fuzz::kDatabase) != 0) fuzz::Die("connect");
    // msqlSetQueryTimeout counts in seconds; the engine's own limit takes milliseconds.
    std::shared_ptr<msql::Connection> conn = msql::Lookup(sock);
    if (!conn || !conn->session) fuzz::Die("find the connection");
    conn->session->backend().SetTimeout(kStatementMs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The client interface takes a terminated text: a zero byte ends the statement.
    std::string statement(reinterpret_cast<const char*>(data), size);
    statement.resize(std::strlen(statement.c_str()));
    int rc = msqlQuery(sock, statement.c_str());
    m_result* result = msqlStoreResult();
    if (result) {
        int fields = msqlNumFields(result);
        if (msqlNumRows(result) != rc) __builtin_trap();
        msqlFieldSeek(result, 0);
        while (m_field* field = msqlFetchField(result))
            if (!field->name) __builtin_trap();
        std::size_t total = 0;
        while (m_row row = msqlFetchRow(result))
            for (int i = 0; i < fields; i++)
                if (row[i]) total += std::strlen(row[i]);
        (void)total;
        msqlFreeResult(result);
    } else if (rc < 0) {
        char text[256];
        msqlGetErrMsg(text);
        if (std::strlen(text) > 255) __builtin_trap();
    }
    bool timedOut = rc < 0 && msqlGetErrorKind() == MSQL_ERR_TIMEOUT;
    if (live.Changed()) live.Restore();
    return timedOut ? -1 : 0; // -1: libFuzzer does not add the input to the corpus
}
