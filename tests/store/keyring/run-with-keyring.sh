#!/usr/bin/env bash
# Runs a command inside a private session bus with an unlocked Secret Service
# keyring, in a throw-away HOME, so keyring tests never touch the user's own.
#   run-with-keyring.sh PROGRAM [ARGS...]
set -euo pipefail
# A daemon that outlives its session bus must not keep whatever the caller
# had open (a lock file, a log), so only the three standard streams go on.
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  case $fd in
    0 | 1 | 2 | 255) ;;
    *) eval "exec $fd>&-" ;;
  esac
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 0700 "$XDG_RUNTIME_DIR"
# The daemon runs in the foreground as a child of this session, so it is
# always stopped when the command ends (a daemonised one could outlive a test
# that timed out, holding its output pipes). The password only unlocks this
# scratch keyring. The session runs as a child, not through exec, so the EXIT
# trap above still removes the scratch folder.
status=0
dbus-run-session -- bash -c '
  printf "quorvex-test" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  trap "kill \$daemon 2>/dev/null || true; wait \$daemon 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.05
  done
  "$@"' keyring "$@" || status=$?
exit "$status"
