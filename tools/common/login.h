// How msql, msqladmin and msqldump take a login from their command line: -h host, -u user and -P,
// which asks for the password so that it never shows on the command line (a password given in -u as
// user/password is refused, for anyone on the machine could read it there). Without -P the password
// comes from libpq's own means on a server: PGPASSWORD, ~/.pgpass, PGPASSFILE.
#ifndef QUELMINT_TOOLS_COMMON_LOGIN_H
#define QUELMINT_TOOLS_COMMON_LOGIN_H

#include <string>

namespace tools {

// The options every tool shares, for getopt.
#define TOOLS_LOGIN_OPTIONS "h:u:P"
#define TOOLS_LOGIN_USAGE "[-h host[:port] | -h /socket/dir] [-u user] [-P]"

class Login {
  public:
    Login();
    // Wipes the password.
    ~Login();
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    // Takes option opt ('h', 'u' or 'P') with its argument; false, with *error, when its use is
    // wrong. Options other than these three are not the caller's to pass.
    bool TakeOption(int opt, const char* arg, std::string* error);
    // Reads the shared options of argv with getopt, leaving optind at the first operand. Returns 0,
    // or the tool's exit status: 1 for an option getopt refused (the caller prints its usage), 2 for
    // an option used wrongly (told on standard error after "tool: ").
    int ParseCommandLine(int argc, char** argv, const char* tool);
    // Asks for the password when -P was given (see ReadPassword); true when there was nothing to
    // ask. False, with *error, when -P was given without a server or the password could not be read.
    bool AskPasswordIfWanted(std::string* error);
    // Connects (msqlUserPassConnect) and wipes the password: the handle, or -1 with the client
    // library's error text set.
    int Connect();

  private:
    std::string host_;
    std::string user_;
    bool ask_ = false;
    std::string password_;
};

// Reads a password: from the controlling terminal with its echo off, prompt shown there; without a
// controlling terminal, one line of standard input (through stdio's stdin, so that a program reading
// stdin after it goes on from the next line). The line's end is not part of it. False with *error
// when nothing could be read.
bool ReadPassword(const char* prompt, std::string* password, std::string* error);

// Zeroes a string's bytes and empties it.
void Wipe(std::string* secret);

} // namespace tools

#endif
