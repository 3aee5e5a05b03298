#!/usr/bin/env bash
# Perl DBI with DBD::ODBC through unixODBC: connect, prepare and execute with placeholders, fetch
# rows, the table list.
source "$(dirname "$0")/lib.sh"

msqladmin create perldb >/dev/null
add_dsn perldb

perl -w - <<'PERL'
use strict;
use DBI;
my $dbh = DBI->connect("dbi:ODBC:perldb", "", "", {RaiseError => 1, PrintError => 0, AutoCommit => 1})
    or die "connect: $DBI::errstr";
$dbh->do("create table pets (id int not null, name char(20), born date, weight real, note text(40))");
my $ins = $dbh->prepare("insert into pets values (?, ?, ?, ?, ?)");
$ins->execute(1, "Rex", "05-Jan-1997", 12.5, "good dog");
$ins->execute(2, "Tom's cat", "29-Feb-2000", 4.25, undef);
my $sth = $dbh->prepare("select id, name, born, weight, note from pets where id >= ? order by id");
$sth->execute(1);
my @rows;
while (my @r = $sth->fetchrow_array) { push @rows, join("|", map { defined $_ ? $_ : "NULL" } @r) }
my $got = join("\n", @rows);
my $want = "1|Rex|1997-01-05|12.5|good dog\n2|Tom's cat|2000-02-29|4.25|NULL";
die "rows differ:\n$got\nwanted:\n$want\n" unless $got eq $want;

my $ti = $dbh->table_info(undef, undef, "%", "TABLE");
my @tables = map { $_->{TABLE_NAME} } @{ $ti->fetchall_arrayref({}) };
die "table_info: @tables" unless grep { $_ eq "pets" } @tables;

my $ok = eval { $dbh->do("select * from nowhere"); 1 };
die "an error was not raised" if $ok;
die "unexpected error: $DBI::errstr" unless $DBI::errstr =~ /Unknown table "nowhere"/ && $DBI::state eq "42S02";

# ISO dates bound as dates, and the date escape in the statement text.
my $upd = $dbh->prepare("update pets set born = ? where id = 1");
$upd->bind_param(1, "1998-05-13", DBI::SQL_TYPE_DATE);
$upd->execute;
my ($born) = $dbh->selectrow_array("select born from pets where id = 1");
die "ISO date stored as $born" unless $born eq "1998-05-13";
my ($n) = $dbh->selectrow_array("select id from pets where born = {d '1998-05-13'}");
die "date escape: $n" unless $n == 1;
$dbh->disconnect;
print "perl DBI: ok\n";
PERL
