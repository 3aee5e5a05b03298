#!/usr/bin/env bash
# Node's odbc package (npm, built against Node's headers and unixODBC) end to end: connect with a
# connection string, a query, a prepared statement with parameters, the table list, and close().
source "$(dirname "$0")/lib.sh"

command -v node >/dev/null || { echo "skipped: node is not installed"; exit 0; }
NODE_PATH=$(npm root -g 2>/dev/null || true)
export NODE_PATH
node -e "require('odbc')" 2>/dev/null || { echo "skipped: Node's odbc package is not installed (scripts/deps-extra)"; exit 0; }

msqladmin create farm >/dev/null
script="$ODBC_TMP/session.js"
cat > "$script" <<'JS'
const odbc = require('odbc');
const assert = require('assert');

// close() rolls back what is open first. A rollback with nothing to undo since the last commit
// succeeds, so closing must succeed: any error here fails the test.
async function close(conn) {
  await conn.close();
  console.log('closed');
}

(async () => {
  const conn = await odbc.connect('DRIVER={mSQL};DSN=farm;UID=joe');
  await conn.query('create table animal (id int, name char(20), weight real)');
  await conn.query("insert into animal values (1, 'cow', 600.5)");

  // Parameters through a prepared statement, bound again for each row.
  const stmt = await conn.createStatement();
  await stmt.prepare('insert into animal values (?, ?, ?)');
  for (const row of [[2, "goat's milk", 45.25], [3, 'hen', 2]]) {
    await stmt.bind(row);
    await stmt.execute();
  }
  await stmt.close();

  // A query with a parameter of its own.
  const heavy = await conn.query('select id, name from animal where weight > ? order by id', [10]);
  assert.deepStrictEqual(heavy.map((r) => [r.id, r.name]), [[1, 'cow'], [2, "goat's milk"]]);
  // A forward-only result is read as it is fetched: its row count is not known when it is asked.
  assert.strictEqual(heavy.count, -1);
  console.log('query: ' + JSON.stringify(heavy.map((r) => r.name)));

  const all = await conn.query('select name, weight from animal order by id');
  assert.deepStrictEqual(all.map((r) => r.weight), [600.5, 45.25, 2]);
  assert.deepStrictEqual(all.columns.map((c) => c.name), ['name', 'weight']);

  // A cursor hands the rows over in blocks of fetchSize, fetched as row arrays.
  const cursor = await conn.query('select id from animal order by id', { cursor: true, fetchSize: 2 });
  const blocks = [];
  while (!cursor.noData) {
    const block = await cursor.fetch();
    if (block.length) blocks.push(block.map((r) => r.id));
  }
  await cursor.close();
  assert.deepStrictEqual(blocks, [[1, 2], [3]]);
  console.log('blocks: ' + JSON.stringify(blocks));

  const tables = await conn.tables(null, null, null, null);
  const names = tables.map((t) => t.TABLE_NAME);
  assert.ok(names.includes('animal'), 'tables() lists animal: ' + JSON.stringify(names));
  console.log('tables: ' + JSON.stringify(names));

  // An error reaches the application with its state.
  await assert.rejects(conn.query('select * from nosuch'), (e) => {
    console.log('error: ' + e.odbcErrors.map((x) => x.state + ' ' + x.message).join('; '));
    return e.odbcErrors.length > 0;
  });

  // The inserts cannot be undone: a commit marks them final, after which close() rolls back nothing.
  await conn.commit();
  await close(conn);

  const again = await odbc.connect('DRIVER={mSQL};DSN=farm');
  const count = await again.query('select id from animal');
  assert.strictEqual(count.length, 3);
  await close(again);
  console.log('node: ok');
})().catch((e) => {
  console.error(e, e.odbcErrors);
  process.exit(1);
});
JS
out=$(node "$script" 2>&1) || fail "the Node session failed:
$out"
expect_contains "$out" 'query: ["cow","goat'"'"'s milk"]'
expect_contains "$out" 'tables: '
expect_contains "$out" 'error: '
expect_contains "$out" 'closed'
expect_contains "$out" 'blocks: [[1,2],[3]]'
expect_contains "$out" 'node: ok'
echo "$out"
