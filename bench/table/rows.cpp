// The rows every side writes and reads, the check of what a fetch read, diagnostics and the clocks.
#include "table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <unistd.h>

namespace table {

// Formats without printf: the check runs once per value fetched, on every side alike, and should
// cost little beside the work measured.
void MakeRow(long i, Row* r) {
    r->id = static_cast<int>(i + 1);
    std::memcpy(r->name, "customer ", 9);
    long v = (i * 7919) % 10000000;
    for (int k = 15; k >= 9; k--) {
        r->name[k] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    r->price = static_cast<double>(i % 100000) / 100.0 + 0.25;
    r->year = 1950 + static_cast<int>(i % 70);
    r->month = 1 + static_cast<int>(i % 12);
    r->day = 1 + static_cast<int>(i % 28);
}

// Howard Hinnant's days_from_civil.
long DaysFromCivil(int year, int month, int day) {
    long y = month <= 2 ? year - 1 : year;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

RowCheck::RowCheck(long rows) : seen_(static_cast<std::size_t>(rows), 0) {}

void RowCheck::Add(long id, const char* name, long nameLength, double price, int year, int month, int day) {
    auto wrong = [&](const char* what) {
        char b[200];
        std::snprintf(b, sizeof b, "wrong value: row with id %ld: %s", id, what);
        throw Failure(b, true);
    };
    if (id < 1 || id > static_cast<long>(seen_.size())) wrong("id out of range");
    if (seen_[static_cast<std::size_t>(id - 1)]++) wrong("id read twice");
    count_++;
    Row r;
    MakeRow(id - 1, &r);
    if (nameLength != kNameLength || std::memcmp(name, r.name, kNameLength) != 0) wrong("name");
    if (!(std::fabs(price - r.price) <= 1e-6)) wrong("price");
    if (year != r.year || month != r.month || day != r.day) wrong("born");
}

void RowCheck::Finish() const {
    if (count_ != static_cast<long>(seen_.size()))
        throw Failure("wrong row count: " + std::to_string(count_) + " of " + std::to_string(seen_.size()),
                      true);
}

bool ParseIsoDate(const char* t, int* year, int* month, int* day) {
    auto digits = [&](int from, int n) {
        int v = 0;
        for (int k = from; k < from + n; k++) {
            if (t[k] < '0' || t[k] > '9') return -1;
            v = v * 10 + (t[k] - '0');
        }
        return v;
    };
    if (!t || std::strlen(t) < 10 || t[4] != '-' || t[7] != '-') return false;
    *year = digits(0, 4);
    *month = digits(5, 2);
    *day = digits(8, 2);
    return *year >= 0 && *month >= 0 && *day >= 0;
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc)) return;
    SQLCHAR state[6] = "", text[400] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len);
    std::string message = std::string(what) + ": " + reinterpret_cast<char*>(state) + " " +
                          reinterpret_cast<char*>(text);
    if (message.size() > 160) message.resize(160);
    throw Failure(message);
}

namespace {

double Seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int gPostmaster = 0;

// The fields of /proc/PID/stat after the command's closing parenthesis, split at spaces (field 3 of
// proc(5), the state, comes first); empty when the process is gone.
std::vector<std::string> StatFields(const std::string& pid) {
    std::vector<std::string> fields;
    FILE* f = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
    if (!f) return fields;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* p = read ? std::strrchr(line, ')') : nullptr;
    if (!p) return fields;
    for (p++; *p;) {
        while (*p == ' ')
            p++;
        const char* end = p;
        while (*end && *end != ' ' && *end != '\n')
            end++;
        if (end == p) break;
        fields.emplace_back(p, end);
        p = end;
    }
    return fields;
}

// CPU nanoseconds a live process has run (the first field of /proc/PID/schedstat), 0 when gone.
double RunNanoseconds(const std::string& pid) {
    FILE* f = std::fopen(("/proc/" + pid + "/schedstat").c_str(), "r");
    if (!f) return 0;
    double ns = 0;
    if (std::fscanf(f, "%lf", &ns) != 1) ns = 0;
    std::fclose(f);
    return ns;
}

// The cluster's CPU seconds so far: the postmaster's and its live children's (schedstat, exact), and
// those of its children that ended (the postmaster's cutime and cstime, in clock ticks).
double ServerSeconds() {
    if (!gPostmaster) return 0;
    const std::string postmaster = std::to_string(gPostmaster);
    double ns = RunNanoseconds(postmaster);
    std::vector<std::string> own = StatFields(postmaster);
    double ended = 0;
    if (own.size() > 14) ended = (std::atof(own[13].c_str()) + std::atof(own[14].c_str())) / sysconf(_SC_CLK_TCK);
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            std::vector<std::string> fields = StatFields(e->d_name);
            if (fields.size() > 1 && fields[1] == postmaster) ns += RunNanoseconds(e->d_name);
        }
        closedir(proc);
    }
    return ns / 1e9 + ended;
}

} // namespace

void CountServer(int postmaster) {
    gPostmaster = postmaster;
}

// The cluster is read first and last, so that scanning /proc falls outside the times measured.
Stopwatch::Stopwatch()
    : server0_(ServerSeconds()) {
    wall0_ = Seconds(CLOCK_MONOTONIC);
    cpu0_ = Seconds(CLOCK_PROCESS_CPUTIME_ID);
}

Times Stopwatch::Elapsed() const {
    Times t;
    t.wall = Seconds(CLOCK_MONOTONIC) - wall0_;
    t.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0_;
    t.server = ServerSeconds() - server0_;
    return t;
}

} // namespace table
