// msqlsetup: runs the driver's setup dialog on the "dsn" entry of a data source in odbc.ini and
// writes the edited user.database@host back when the user chooses Okay. A data source that does not
// exist yet is made (with Driver = mSQL); a password is never written.
#include "driver/dll.h"
#include "pm/frontend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace {

void Usage() {
    std::fprintf(stderr, "usage: msqlsetup [-f odbc.ini] [-t template] SECTION\n"
                         "  Edits the user, database and host of data source SECTION (its \"dsn\" entry),\n"
                         "  making the data source (Driver = mSQL) when it does not exist yet.\n"
                         "  -f FILE      the odbc.ini to edit (default: $ODBCINI, else ~/.odbc.ini)\n"
                         "  -t TEMPLATE  read the dialog template from this resource file\n");
}

std::string Trim(const std::string& s) {
    // The carriage return is included so that lines of a file with CRLF endings compare and parse
    // like the others.
    const char* ws = " \t\r";
    std::size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// What FindSection learned about one section. The line numbers are indexes into the vector it was
// given, so inserting or removing lines makes them stale and calls for a new search.
struct IniSection {
    bool found = false;
    std::size_t end = 0; // the line after the section's last entry
    long dsnLine = -1;   // the line of its "dsn" entry; -1 when none
    std::vector<std::pair<std::string, std::string>> entries;
};

// Finds the first section called name, ignoring case, and collects its entries in file order. With
// the lines "[a]", "Driver = mSQL", "" and "[b]", the section a gets end = 2, so an entry inserted
// there lands above the blank line and not below it.
IniSection FindSection(const std::vector<std::string>& lines, const std::string& name) {
    IniSection section;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = Trim(lines[i]);
        if (!line.empty() && line[0] == '[') {
            // The next header ends the section, even a malformed one without "]"; a later section
            // of the same name is not looked at.
            if (inside) break;
            std::size_t close = line.find(']');
            if (close != std::string::npos &&
                strcasecmp(Trim(line.substr(1, close - 1)).c_str(), name.c_str()) == 0) {
                inside = section.found = true;
                // Until an entry is seen, end points just below the header, which is where the
                // first entry of an empty section belongs.
                section.end = i + 1;
            }
            continue;
        }
        if (!inside || line.empty() || line[0] == ';' || line[0] == '#') continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        // Only the first dsn entry counts as the one to edit. Its key is set to lower case here
        // because main looks for it with an exact comparison, while the file may spell it "DSN".
        if (section.dsnLine < 0 && strcasecmp(key.c_str(), "dsn") == 0) {
            section.dsnLine = static_cast<long>(i);
            key = "dsn";
        }
        section.entries.emplace_back(key, value);
        section.end = i + 1;
    }
    return section;
}

// True when a user.database@host target carries a password in its user part (user/password).
bool HoldsPassword(const std::string& target) {
    // In "u/pw.sales@db1" the part before the host is "u/pw.sales" and its first point is at 4,
    // leaving "u/pw", which holds a slash. In "u.sales/x@db1" the slash comes after the point, so
    // it is no password. A target without a point has no user part here.
    const std::string beforeHost = target.substr(0, target.find('@'));
    const std::size_t dot = beforeHost.find('.');
    return dot != std::string::npos && beforeHost.substr(0, dot).find('/') != std::string::npos;
}

// Writes lines to path through a temporary file in the same directory, keeping the file's mode
// (a new file is the user's alone: 0600).
bool WriteFile(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
    struct stat st = {};
    bool haveMode = ::stat(path.c_str(), &st) == 0;
    // The temporary file must be in the same directory because rename cannot move a file across
    // file systems.
    std::string tmpl = path + ".XXXXXX";
    // mkstemp writes the chosen name into its argument, so it needs a writable, terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = std::string("cannot write next to ") + path + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, haveMode ? (st.st_mode & 07777) : 0600);
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
    // tried again; a return of 0 counts as a failure, or the loop could spin forever.
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The data is forced to disk before the rename, so that the name does not come to stand for
    // content that was not yet stored.
    ok = ok && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = (::close(fd) == 0) && ok;
    // rename replaces the old file in one step: a reader finds either the old content or the new,
    // and a failure before it leaves the old file as it was.
    if (!ok || ::rename(name.data(), path.c_str()) != 0) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        ::unlink(name.data());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, ""); // line drawing as the terminal's character set has it
    std::string path;
    const char* templatePath = nullptr;
    int opt;
    while ((opt = ::getopt(argc, argv, "f:t:h")) != -1) {
        switch (opt) {
        case 'f':
            path = optarg;
            break;
        case 't':
            templatePath = optarg;
            break;
        default:
            Usage();
            return 2;
        }
    }
    if (optind + 1 != argc) {
        Usage();
        return 2;
    }
    const std::string sectionName = argv[optind];
    // The -f option wins over ODBCINI, which wins over HOME; a variable that is set but empty
    // counts as unset.
    if (path.empty()) {
        const char* odbcini = std::getenv("ODBCINI");
        const char* home = std::getenv("HOME");
        if (odbcini && *odbcini)
            path = odbcini;
        else if (home && *home)
            path = std::string(home) + "/.odbc.ini";
        else {
            std::fprintf(stderr, "msqlsetup: no odbc.ini given and no HOME\n");
            return 1;
        }
    }

    // A "]" would end the name early when FindSection reads the header back, and a line break
    // would split the header in two.
    if (sectionName.empty() || sectionName.find_first_of("[]\r\n") != std::string::npos) {
        std::fprintf(stderr, "msqlsetup: a data source name cannot be empty or hold [, ] or a line break\n");
        return 2;
    }
    std::vector<std::string> lines;
    // A file that does not exist is no error: lines stays empty and the file is created at the
    // end. Any other failure to open stops here, before a file that could not be read is replaced.
    std::ifstream in(path);
    if (in) {
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        in.close();
    } else if (errno != ENOENT) {
        std::fprintf(stderr, "msqlsetup: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }

    // A new data source, or one without entries, is made a data source of this driver.
    IniSection section = FindSection(lines, sectionName);
    const bool fMade = !section.found || section.entries.empty();
    if (!section.found) {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + sectionName + "]");
        lines.emplace_back("Driver = mSQL");
        // The search is repeated because the lines have changed: end, dsnLine and entries must
        // describe the vector as it now is. The additions exist in memory only until WriteFile
        // runs.
        section = FindSection(lines, sectionName);
    } else if (section.entries.empty()) {
        lines.insert(lines.begin() + static_cast<long>(section.end), "Driver = mSQL");
        section = FindSection(lines, sectionName);
    }
    for (const auto& [key, value] : section.entries)
        if (key == "dsn" && value.size() >= OPT_TEXT_SIZE) { // it would be cut and written back cut
            std::fprintf(stderr, "msqlsetup: the dsn of [%s] is longer than %d characters\n",
                         sectionName.c_str(), OPT_TEXT_SIZE - 1);
            return 1;
        }
    if (!isatty(0) || !isatty(1)) {
        std::fprintf(stderr, "msqlsetup: the dialog needs a terminal\n");
        return 1;
    }
    HMODULE hmod = NULLHANDLE;
    if (templatePath) {
        std::string error;
        if (pm::LoadResourceFile(templatePath, &hmod, &error) != 0) {
            std::fprintf(stderr, "msqlsetup: %s\n", error.c_str());
            return 1;
        }
    }

    // The section as a driver entry, and the dialog on it.
    SQLDriverList entry = {};
    CopyBounded(entry.szName, sizeof entry.szName, sectionName.c_str());
    // link points at the pointer to fill next, first the list's head and then each node's pNext.
    // Nodes are thus appended in file order, which matters because the first "dsn" node is the one
    // that counts.
    SQLPDrvOptList* link = &entry.pOptions;
    SQLPDrvOptList pOriginalDsn = nullptr;
    for (const auto& [key, value] : section.entries) {
        auto* node = static_cast<SQLPDrvOptList>(std::calloc(1, sizeof(SQLDrvOptList)));
        if (!node) {
            std::fprintf(stderr, "msqlsetup: out of memory\n");
            return 1;
        }
        CopyBounded(node->szOptName, sizeof node->szOptName, key.c_str());
        CopyBounded(node->szOptValue, sizeof node->szOptValue, value.c_str());
        // This is the same entry that section.dsnLine points to, which lets the code below put the
        // new value into that line.
        if (!pOriginalDsn && key == "dsn") pOriginalDsn = node;
        *link = node;
        link = &node->pNext;
    }
    // The old value is copied because the dialog edits the node in place; afterwards there would
    // be nothing to compare with.
    const std::string before = pOriginalDsn ? pOriginalDsn->szOptValue : "";

    SQLHENV henv = nullptr;
    SQLHDBC hdbc = nullptr;
    if (SQLAllocEnv(&henv) != SQL_SUCCESS || SQLAllocConnect(henv, &hdbc) != SQL_SUCCESS) {
        std::fprintf(stderr, "msqlsetup: cannot allocate a connection handle\n");
        return 1;
    }
    SQLRETURN rc = SQLDriverSetup(static_cast<LPDBC>(hdbc), nullptr, hmod, &entry);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);

    // Okay changed the first "dsn" node or added one at the end of the list.
    SQLPDrvOptList pDsn = nullptr;
    for (SQLPDrvOptList p = entry.pOptions; p && !pDsn; p = p->pNext)
        if (std::strcmp(p->szOptName, "dsn") == 0) pDsn = p;
    int status = 0;
    // Only the last branch writes. Before it come a failed dialog, a dsn that is missing or still
    // equal to before, and values that the file must not hold; in all of these odbc.ini stays
    // untouched, including a section added in memory.
    if (rc != SQL_SUCCESS) {
        std::fprintf(stderr, "msqlsetup: the setup dialog failed\n");
        status = 1;
    } else if (!pDsn || (pDsn == pOriginalDsn && before == pDsn->szOptValue && !fMade)) {
        std::printf("msqlsetup: [%s] unchanged\n", sectionName.c_str());
    } else if (std::strpbrk(pDsn->szOptValue, "\r\n")) {
        std::fprintf(stderr, "msqlsetup: the new dsn holds a line break; nothing written\n");
        status = 1;
    } else if (HoldsPassword(pDsn->szOptValue)) {
        std::fprintf(stderr, "msqlsetup: the user holds a password (user/password); odbc.ini keeps no "
                             "password: give it with PWD= when connecting, or in ~/.pgpass; nothing written\n");
        status = 1;
    } else {
        const std::string value = pDsn->szOptValue;
        if (pDsn == pOriginalDsn) {
            std::string& line = lines[static_cast<std::size_t>(section.dsnLine)];
            // Only the value is replaced, so the key's spelling and the spacing stay. "DSN=old"
            // has eq = 3 and start = 4 and becomes "DSN=" plus the value. An entry without a
            // value, "dsn=", has no start: the value goes right after the sign and a blank is then
            // put between them, giving "dsn= value".
            std::size_t eq = line.find('=');
            std::size_t start = line.find_first_not_of(" \t", eq + 1);
            line = line.substr(0, start == std::string::npos ? eq + 1 : start) + value;
            if (start == std::string::npos) line.insert(eq + 1, " ");
        } else {
            lines.insert(lines.begin() + static_cast<long>(section.end), "dsn = " + value);
        }
        std::string error;
        if (WriteFile(path, lines, error)) {
            // What the data source now holds, as written.
            const IniSection written = FindSection(lines, sectionName);
            std::printf("msqlsetup: wrote [%s] to %s\n", sectionName.c_str(), path.c_str());
            for (const auto& [key, entry] : written.entries)
                std::printf("  %s = %s\n", key.c_str(), entry.c_str());
        } else {
            std::fprintf(stderr, "msqlsetup: %s\n", error.c_str());
            status = 1;
        }
    }
    // The list may include a node that the dialog added, so such nodes must come from malloc or
    // calloc as well. The next pointer is read before its node is freed.
    for (SQLPDrvOptList p = entry.pOptions; p;) {
        SQLPDrvOptList next = p->pNext;
        std::free(p);
        p = next;
    }
    return status;
}
