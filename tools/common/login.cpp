/*
 * Collects a host, a user and, if wanted, a typed password, and opens a connection with them. The
 * options come first, because the prompt names the user and asking needs a host; Connect comes
 * last, because it wipes the password. While a password is typed at the terminal, the saved
 * settings and descriptor are shared with a signal handler through variables at file level.
 */
#include "tools/common/login.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "msql/msql.h"

namespace tools {

namespace {

// The terminal whose echo is off while a password is typed, and its settings before: a signal that
// ends the program meanwhile puts them back first.
int echoOffFd = -1;
struct termios savedTerminal;

// Raising the signal again under its default action lets the parent see a death by that signal.
// The signal is blocked while its handler runs, so it takes effect once the handler returns.
void RestoreTerminalAndDie(int sig) {
    if (echoOffFd >= 0) tcsetattr(echoOffFd, TCSAFLUSH, &savedTerminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Reads up to the end of the line from fd, byte by byte (nothing past the line is taken from it).
bool ReadLineFrom(int fd, std::string* out) {
    char c;
    bool any = false;
    for (;;) {
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // At the end of input, a last line without a newline still counts: "ab" gives true,
        // nothing at all gives false. An empty line gives true with an empty string.
        if (got <= 0) return any;
        any = true;
        if (c == '\n') return true;
        out->push_back(c);
    }
}

void WriteAll(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t put = write(fd, text, left);
        if (put < 0 && errno == EINTR) continue;
        // Gives up quietly: a prompt that cannot be shown does not stop the reading.
        if (put <= 0) return;
        text += put;
        left -= static_cast<std::size_t>(put);
    }
}

bool ReadFromTerminal(int fd, const char* prompt, std::string* password) {
    struct termios quiet;
    // When the settings cannot be read, there is nothing to put back, so the echo and the signal
    // handlers are left alone.
    bool echoOff = tcgetattr(fd, &savedTerminal) == 0;
    struct sigaction restore = {}, oldInt = {}, oldTerm = {}, oldQuit = {}, oldHup = {};
    if (echoOff) {
        restore.sa_handler = RestoreTerminalAndDie;
        sigemptyset(&restore.sa_mask);
        // The descriptor and handlers are in place before the echo goes off, so a signal in
        // between cannot leave the terminal silent.
        echoOffFd = fd;
        sigaction(SIGINT, &restore, &oldInt);
        sigaction(SIGTERM, &restore, &oldTerm);
        sigaction(SIGQUIT, &restore, &oldQuit);
        sigaction(SIGHUP, &restore, &oldHup);
        quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Echoes the newline alone, so that later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    WriteAll(fd, prompt);
    bool ok = ReadLineFrom(fd, password);
    if (echoOff) {
        // Undone in this order, the handlers stay until the terminal is itself again.
        tcsetattr(fd, TCSAFLUSH, &savedTerminal);
        echoOffFd = -1;
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        sigaction(SIGHUP, &oldHup, nullptr);
    }
    return ok;
}

} // namespace

void Wipe(std::string* secret) {
    // explicit_bzero is not optimised away as a plain memset may be. It must come before clear,
    // which sets the size to 0.
    if (!secret->empty()) explicit_bzero(&(*secret)[0], secret->size());
    secret->clear();
}

bool ReadPassword(const char* prompt, std::string* password, std::string* error) {
    // Room for any password anyone types, so that the string does not move and leave copies behind.
    password->reserve(1024);
    // Opening the terminal itself lets the password be typed even when standard input is
    // redirected.
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    bool ok;
    if (tty >= 0) {
        ok = ReadFromTerminal(tty, prompt, password);
        close(tty);
    } else {
        char* line = nullptr;
        std::size_t capacity = 0;
        ssize_t got = getline(&line, &capacity, stdin);
        ok = got > 0;
        if (ok) {
            std::size_t n = static_cast<std::size_t>(got);
            if (line[n - 1] == '\n') n--;
            password->assign(line, n);
        }
        // getline may allocate the buffer even when it fails, so wiping and freeing do not depend
        // on ok.
        if (line) explicit_bzero(line, capacity);
        std::free(line);
    }
    // Input with CRLF line ends leaves a '\r' once the newline is gone.
    if (!password->empty() && password->back() == '\r') password->pop_back();
    if (!ok) *error = "no password given (the input ended)";
    return ok;
}

Login::Login() {
    // Only a default: -u replaces it. Without USER the name stays empty.
    if (const char* user = std::getenv("USER")) user_ = user;
}

Login::~Login() {
    Wipe(&password_);
}

int Login::ParseCommandLine(int argc, char** argv, const char* tool) {
    std::string error;
    int opt;
    while ((opt = getopt(argc, argv, TOOLS_LOGIN_OPTIONS)) != -1) {
        if (opt == '?') return 1;
        // optarg is null for -P, which takes no argument; TakeOption reads arg only for 'h' and
        // 'u'.
        if (!TakeOption(opt, optarg, &error)) {
            std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
            return 2;
        }
    }
    return 0;
}

bool Login::TakeOption(int opt, const char* arg, std::string* error) {
    switch (opt) {
    case 'h':
        host_ = arg;
        return true;
    case 'u':
        if (std::strchr(arg, '/')) {
            *error = "-u takes a user name only: a password on the command line can be read by anyone "
                     "on this machine. Give -P to be asked for it, or set PGPASSWORD or use ~/.pgpass";
            return false;
        }
        user_ = arg;
        return true;
    case 'P':
        ask_ = true;
        return true;
    default:
        *error = "unknown option";
        return false;
    }
}

bool Login::AskPasswordIfWanted(std::string* error) {
    if (!ask_) return true;
    if (host_.empty()) {
        *error = "-P needs a server (-h): the embedded engine's databases take no password";
        return false;
    }
    std::string prompt = "Password for " + (user_.empty() ? std::string("the default user") : user_) + ": ";
    return ReadPassword(prompt.c_str(), &password_, error);
}

int Login::Connect() {
    int sock = msqlUserPassConnect(host_.c_str(), user_.c_str(), password_.c_str());
    // Wiped whether or not the connection succeeded, so another attempt has to ask for the
    // password again.
    Wipe(&password_);
    return sock;
}

} // namespace tools
