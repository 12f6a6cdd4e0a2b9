#!/usr/bin/env bash
# Whole-process timings of quorvex-cli with hyperfine (start-up to exit):
# `platform`, and `config get` and `issues list --json` on a store of 10,000
# open issues. The session bus is unset, so no keyring is reachable and the
# settings read stays on the database (the tool's usual case on a server).
# usage: bench/cli_bench.sh [extra hyperfine options]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target quorvex_cli >/dev/null
tool=$PWD/build/release/bin/quorvex-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
export HOME=$work/home QUORVEX_DATA_DIR=$work/data NO_COLOR=1
unset DBUS_SESSION_BUS_ADDRESS

# The first command creates the database with its schema; the issues are
# then written directly, as 10,000 scans of different log lines would.
"$tool" config get >/dev/null
sqlite3 "$QUORVEX_DATA_DIR/quorvex.db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count,
                    first_seen, last_seen, acknowledged, recommendations_json, evidence, source)
SELECT printf('%08x-0000-4000-8000-%012x', i, i), printf('filelog:bench:%d', i),
       printf('Possible issue in app%d.log', i % 50), 'A log line looked like an error.',
       CASE i % 3 WHEN 0 THEN 'critical' WHEN 1 THEN 'warning' ELSE 'info' END, 'updates', 1 + i % 7,
       '2026-12-01T10:00:00+00:00', printf('2026-12-01T10:%02d:%02d+00:00', (i / 60) % 60, i % 60), 0,
       '["Open the log","Restart the app"]', printf('LogTime: 2026-12-01T10:00:00+00:00\nerror %d in module', i),
       printf('filelog:/var/log/app%d.log', i % 50)
FROM n;
SQL

hyperfine --warmup 5 --min-runs 30 -N "$@" \
  "$tool platform" \
  "$tool config get" \
  "$tool issues list --json"
