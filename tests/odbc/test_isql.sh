#!/usr/bin/env bash
# isql through unixODBC: statements, a query with its rows, the table list, a table's columns, an
# error as isql prints it.
source "$(dirname "$0")/lib.sh"

msqladmin create isqldb >/dev/null
add_dsn isqldb

out=$(isql -v -b isqldb <<'SQL' 2>&1
create table stock (id int not null, item char(20), price money, added date)
insert into stock values (1, 'widget', 2.50, '05-Jan-1997')
insert into stock values (2, 'gadget', 10.00, '29-Feb-2000')
select id, item, price, added from stock order by id
help
help stock
select * from missing
SQL
)
expect_contains "$out" "| 1          | widget              | 2.50            | 1997-01-05|"
expect_contains "$out" "| 2          | gadget              | 10.00           | 2000-02-29|"
expect_contains "$out" "2 rows fetched"
expect_contains "$out" "| stock"
expect_contains "$out" "| TABLE"
expect_contains "$out" "| added"
expect_contains "$out" "[S0002][mSQL 2.x][SQLExecute] cannot execute (Unknown table \"missing\")"
echo "isql: ok"
