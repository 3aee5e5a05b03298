#!/usr/bin/env bash
# R's RODBC (Debian's r-cran-rodbc) through unixODBC: sqlQuery and sqlFetch read a table with a date
# and a time column (RODBC reads every value as text and reads a date in ODBC's form). On the
# embedded engine, and on the PostgreSQL server when one is named in QUELMINT_PG_HOST.
source "$(dirname "$0")/lib.sh"
command -v Rscript >/dev/null && Rscript -e 'library(RODBC)' >/dev/null 2>&1 ||
    { echo "skipped: R's RODBC (r-cran-rodbc) is not installed"; exit 77; }

msqladmin create rdb >/dev/null
add_dsn rdb
targets=("DSN=rdb")
[ -n "${QUELMINT_PG_HOST:-}" ] || { echo "no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)" >&2; exit 1; }
host="$QUELMINT_PG_HOST:$QUELMINT_PG_PORT"
db="r$(($$ % 10000))"
export PGPASSWORD="$QUELMINT_PG_PASSWORD"
msqladmin -h "$host" -u "$QUELMINT_PG_USER" create "$db" >/dev/null
targets+=("DRIVER={mSQL};DSN=$db@$host;UID=$QUELMINT_PG_USER")

for target in "${targets[@]}"; do
    out=$(Rscript - "$target" <<'R' 2>&1
library(RODBC)
# mSQL has no quoted names: RODBC is told not to quote them.
ch <- odbcDriverConnect(commandArgs(trailingOnly = TRUE)[1], colQuote = NULL, tabQuote = NULL)
if (!inherits(ch, "RODBC")) stop("no connection")
run <- function(sql) {
    r <- sqlQuery(ch, sql, errors = FALSE)
    if (identical(r, -1L)) stop(paste(sql, odbcGetErrMsg(ch), collapse = " "))
}
run("create table visits (id int, who char(10), day date, at time)")
run("insert into visits values (1, 'ann', '1999-12-31', '23:59:59')")
run("insert into visits values (2, 'bob', '29-Feb-2000', '08:00:00')")
run("insert into visits values (3, 'cy', NULL, NULL)")
q <- sqlQuery(ch, "select id, who, day, at from visits order by id", stringsAsFactors = FALSE)
stopifnot(is.data.frame(q), nrow(q) == 3)
stopifnot(inherits(q$day, "Date"), identical(as.character(q$day), c("1999-12-31", "2000-02-29", NA)))
stopifnot(identical(as.character(q$at), c("23:59:59", "08:00:00", NA)))
f <- sqlFetch(ch, "visits", stringsAsFactors = FALSE)
stopifnot(nrow(f) == 3, identical(format(f$day[f$id == 2]), "2000-02-29"))
close(ch)
cat("rodbc ok\n")
R
) || fail "RODBC on $target:
$out"
    expect_contains "$out" "rodbc ok"
done
echo "rodbc: ok"
