#!/usr/bin/env bash
# The server path end to end: isql and Perl DBI through unixODBC with a PostgreSQL host in the data
# source, the password from libpq's environment; a wrong password refused with the server's words.
# Fails when no server is named in QUELMINT_PG_HOST (scripts/test starts one).
source "$(dirname "$0")/lib.sh"
[ -n "${QUELMINT_PG_HOST:-}" ] || { echo "no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)" >&2; exit 1; }

host="$QUELMINT_PG_HOST:$QUELMINT_PG_PORT"
user="$QUELMINT_PG_USER"
db="i$(($$ % 10000))" # a data source name is at most 32 characters
export PGPASSWORD="$QUELMINT_PG_PASSWORD"
msqladmin -h "$host" -u "$user" create "$db" >/dev/null
dsn="$user.$db@$host"
add_dsn "$dsn"

out=$(isql -v -b "$dsn" <<'SQL' 2>&1
create table stock (id int not null, item char(20), price money, added date)
insert into stock values (1, 'widget', 2.50, '05-Jan-1997')
insert into stock values (2, 'gadget', 10.00, '29-Feb-2000')
select id, item, price, added from stock order by id
help
select * from missing
SQL
)
expect_contains "$out" "| 1          | widget              | 2.50            | 1997-01-05|"
expect_contains "$out" "| 2          | gadget              | 10.00           | 2000-02-29|"
expect_contains "$out" "2 rows fetched"
expect_contains "$out" "| stock"
expect_contains "$out" "cannot execute (Unknown table \"missing\")"

DSN="DRIVER={mSQL};DSN=$db@$host" USER_NAME="$user" perl -w - <<'PERL'
use strict;
use DBI;
my $dbh = DBI->connect("dbi:ODBC:$ENV{DSN}", $ENV{USER_NAME}, "", {RaiseError => 1, PrintError => 0, AutoCommit => 1})
    or die "connect: $DBI::errstr";
my $ins = $dbh->prepare("insert into stock values (?, ?, ?, ?)");
$ins->execute(3, "gizmo's", 7.25, "01-Mar-2001");
my $sth = $dbh->prepare("select id, item, price from stock where id >= ? order by id");
$sth->execute(2);
my $got = join("\n", map { join("|", @$_) } @{ $sth->fetchall_arrayref });
die "rows differ:\n$got\n" unless $got eq "2|gadget|10.00\n3|gizmo's|7.25";
$dbh->disconnect;
print "perl DBI on the server: ok\n";
PERL

# A wrong password: the connect fails and the password is not shown.
out=$(PGPASSWORD="Wr0ngSecret" isql -v "$dsn" 2>&1 </dev/null || true)
expect_contains "$out" "[28000]"
expect_contains "$out" "Access to database denied"
expect_contains "$out" "password authentication failed"
case "$out" in *Wr0ngSecret*) fail "the password was shown: $out" ;; esac

msqladmin -h "$host" -u "$user" drop "$db" >/dev/null
echo "server isql and perl: ok"
