#!/usr/bin/env bash
# Runs a command inside a private session bus with an unlocked Secret Service
# keyring, in a throw-away HOME, so keyring tests never touch the user's own.
#   run-with-keyring.sh PROGRAM [ARGS...]
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 0700 "$XDG_RUNTIME_DIR"
# The daemon ends with the session bus; the password only unlocks this
# scratch keyring.
exec dbus-run-session -- bash -c '
  eval "$(printf "quorvex-test" | gnome-keyring-daemon --unlock --components=secrets)"
  exec "$@"' keyring "$@"
