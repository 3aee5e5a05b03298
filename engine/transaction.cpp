// The application's transactions on a session: autocommit, the transaction a statement opens when
// autocommit is off, commit and rollback, and the isolation of the transactions to come.
#include "engine/engine.h"

namespace engine {

void Session::TakeFailure(const Status& status, std::string* error) {
    int kind = ErrorKindOf(status);
    errorKind_ = kind ? kind : MSQL_ERR_OTHER;
    *error = status.code == Status::Lost ? "MSQL server has gone away (" + status.message + ")" : status.message;
}

bool Session::EnsureTransaction(std::string* error) {
    if (autocommit_ || backend_->InTransaction()) return true;
    Status status = backend_->BeginTransaction(isolation_);
    if (status.ok()) return true;
    TakeFailure(status, error);
    return false;
}

bool Session::Begin(std::string* error) {
    if (backend_->InTransaction()) return true;
    Status status = backend_->BeginTransaction(isolation_);
    if (!status.ok()) {
        TakeFailure(status, error);
        return false;
    }
    errorKind_ = MSQL_ERR_NONE;
    return true;
}

bool Session::EndTransaction(bool commit, std::string* error) {
    if (!backend_->InTransaction()) {
        errorKind_ = MSQL_ERR_NONE;
        return true;
    }
    Status status = backend_->EndTransaction(commit);
    // Tables made or dropped inside a transaction that did not commit are not what the cache says.
    if (!commit || !status.ok()) ForgetCatalog();
    if (!status.ok()) {
        TakeFailure(status, error);
        return false;
    }
    errorKind_ = MSQL_ERR_NONE;
    return true;
}

bool Session::SetAutocommit(bool on, std::string* error) {
    if (on && !autocommit_ && !EndTransaction(true, error)) return false;
    autocommit_ = on;
    errorKind_ = MSQL_ERR_NONE;
    return true;
}

bool Session::SetIsolation(Isolation isolation, std::string* error) {
    if (backend_->InTransaction()) {
        *error = "The isolation cannot change while a transaction is open";
        errorKind_ = MSQL_ERR_OTHER;
        return false;
    }
    if (!(backend_->IsolationLevels() & (1u << static_cast<int>(isolation)))) {
        *error = "Isolation level not supported by this database";
        errorKind_ = MSQL_ERR_OTHER;
        return false;
    }
    isolation_ = isolation;
    errorKind_ = MSQL_ERR_NONE;
    return true;
}

} // namespace engine
