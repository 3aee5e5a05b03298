// msqladmin: creates, drops and lists the databases of the embedded engine's data directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "msql/msql.h"
#include "msql/client.h"

static int Usage() {
    std::fprintf(stderr, "usage: msqladmin create NAME | drop NAME | list\n");
    return 2;
}

static int Fail(const char* what) {
    char text[256];
    std::fprintf(stderr, "msqladmin: %s failed: %s\n", what, msqlGetErrMsg(text));
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "create" && argc == 3) {
        if (msql::CreateDatabase(argv[2]) != 0) return Fail("create");
        std::printf("Database \"%s\" created.\n", argv[2]);
        return 0;
    }
    if (command == "drop" && argc == 3) {
        if (msql::DropDatabase(argv[2]) != 0) return Fail("drop");
        std::printf("Database \"%s\" dropped.\n", argv[2]);
        return 0;
    }
    if (command == "list" && argc == 2) {
        int sock = msqlConnect(nullptr);
        if (sock < 0) return Fail("connect");
        m_result* result = msqlListDBs(sock);
        if (!result) {
            msqlClose(sock);
            return Fail("list");
        }
        while (m_row row = msqlFetchRow(result))
            std::printf("%s\n", row[0]);
        msqlFreeResult(result);
        msqlClose(sock);
        return 0;
    }
    return Usage();
}
