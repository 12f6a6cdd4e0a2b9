#!/usr/bin/env bash
# Whole-process timings of quorvex-cli beside sqlite3 doing the same reading,
# in one hyperfine run: `platform` and `config get` beside sqlite3 reading the
# settings row, and `issues list --json` on a store of 10,000 open issues
# beside `sqlite3 -json` of the same rows. Wall-clock medians on a shared
# machine are noisy, so callgrind's instruction counts of the same commands
# (repeatable whatever else runs) and the number of shared objects the tool
# maps follow as rows. The session bus is unset, so no keyring is reachable
# and the settings read stays on the database (the tool's usual case on a
# server).
# usage: bench/cli_bench.sh HYPERFINE_JSON ROWS_TSV
set -euo pipefail
cd "$(dirname "$0")/.."
export_json=$1
rows=$2

cmake --preset release >/dev/null
cmake --build --preset release --target quorvex_cli >/dev/null
tool=$PWD/build/release/bin/quorvex-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
export HOME=$work/home QUORVEX_DATA_DIR=$work/data NO_COLOR=1
unset DBUS_SESSION_BUS_ADDRESS
db=$QUORVEX_DATA_DIR/quorvex.db

# The first command creates the database with its schema; the issues are
# then written directly, as 10,000 scans of different log lines would.
"$tool" config get >/dev/null
sqlite3 "$db" <<'SQL'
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

# What the tool reads for the same answers: the settings row, and every
# column of the open issues.
settings_sql="SELECT json FROM settings WHERE id = 1"
issues_sql="SELECT id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, last_seen,
acknowledged, recommendations_json, evidence, source, triage_status, triage_summary, triaged_at, triage_cost_usd,
triage_detail FROM issues WHERE acknowledged = 0"
settings_read=(sqlite3 "$db" "$settings_sql")
issues_read=(sqlite3 -json "$db" "$issues_sql")

# hyperfine names each command by its text; the reads get short names.
hyperfine --warmup 5 --min-runs 40 -N --export-json "$export_json" \
  -n "quorvex-cli platform" "$tool platform" \
  -n "quorvex-cli config get" "$tool config get" \
  -n "sqlite3 settings row" "sqlite3 $db '$settings_sql'" \
  -n "quorvex-cli issues list --json" "$tool issues list --json" \
  -n "sqlite3 -json open issues" "sqlite3 -json $db '${issues_sql//$'\n'/ }'" >&2

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
shared_objects() {
  LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -c 'generating link map'
}
{
  python3 - "$export_json" <<'PY'
import json, sys
medians = {r["command"]: r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]}
for ours, theirs in [("quorvex-cli platform", "sqlite3 settings row"),
                     ("quorvex-cli config get", "sqlite3 settings row"),
                     ("quorvex-cli issues list --json", "sqlite3 -json open issues")]:
    print(f"{ours} / {theirs} (median)\t{medians[ours] / medians[theirs]}\tx")
PY
  settings_instructions=$(instructions "${settings_read[@]}")
  issues_instructions=$(instructions "${issues_read[@]}")
  for command in platform "config get" "issues list --json"; do
    # shellcheck disable=SC2086
    count=$(instructions "$tool" $command)
    reference=$settings_instructions
    name="sqlite3 settings row"
    [ "$command" = "issues list --json" ] && reference=$issues_instructions && name="sqlite3 -json open issues"
    printf 'quorvex-cli %s instructions\t%s\tM\n' "$command" "$(python3 -c "print($count / 1e6)")"
    printf 'quorvex-cli %s / %s (instructions)\t%s\tx\n' "$command" "$name" \
      "$(python3 -c "print($count / $reference)")"
  done
  printf 'sqlite3 settings row instructions\t%s\tM\n' "$(python3 -c "print($settings_instructions / 1e6)")"
  printf 'sqlite3 -json open issues instructions\t%s\tM\n' "$(python3 -c "print($issues_instructions / 1e6)")"
  printf 'quorvex-cli platform shared objects mapped\t%s\t\n' "$(shared_objects "$tool" platform)"
} >>"$rows"
