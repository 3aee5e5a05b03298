// msqladmin: creates, drops and lists the databases of the embedded engine's data directory, or of
// the PostgreSQL server named with -h.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msql/msql.h"
#include "tools/common/login.h"

static int Usage() {
    std::fprintf(stderr, "usage: msqladmin " TOOLS_LOGIN_USAGE " create NAME | drop NAME | list\n");
    return 2;
}

static int Fail(const char* what) {
    char text[256];
    std::fprintf(stderr, "msqladmin: %s failed: %s\n", what, msqlGetErrMsg(text));
    return 1;
}

int main(int argc, char** argv) {
    tools::Login login;
    // Status 1 asks for the usage text; another nonzero status becomes the exit code as it is.
    if (int status = login.ParseCommandLine(argc, argv, "msqladmin")) return status == 1 ? Usage() : status;
    std::string error;
    if (optind >= argc) return Usage();
    std::string command = argv[optind];
    // The number of words after the command: "create NAME" gives 1, "list" gives 0.
    int rest = argc - optind - 1;
    // The command line is checked in full before the password prompt and the connection, so a
    // mistyped command costs neither.
    if (!((command == "create" || command == "drop") && rest == 1) && !(command == "list" && rest == 0))
        return Usage();
    if (!login.AskPasswordIfWanted(&error)) {
        std::fprintf(stderr, "msqladmin: %s\n", error.c_str());
        return 2;
    }
    int sock = login.Connect();
    if (sock < 0) return Fail("connect");
    int rc = 0;
    if (command == "create") {
        // Fail runs before msqlClose, so the message it fetches belongs to the call that just
        // failed.
        if (msqlCreateDB(sock, argv[optind + 1]) != 0)
            rc = Fail("create");
        else
            std::printf("Database \"%s\" created.\n", argv[optind + 1]);
    } else if (command == "drop") {
        if (msqlDropDB(sock, argv[optind + 1]) != 0)
            rc = Fail("drop");
        else
            std::printf("Database \"%s\" dropped.\n", argv[optind + 1]);
    } else if (m_result* result = msqlListDBs(sock)) {
        while (m_row row = msqlFetchRow(result))
            std::printf("%s\n", row[0]);
        msqlFreeResult(result);
    } else {
        rc = Fail("list");
    }
    // Failed commands come through here too, so the connection is closed whatever rc holds.
    msqlClose(sock);
    return rc;
}
