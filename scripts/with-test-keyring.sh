#!/usr/bin/env bash
# Runs a command inside a private test session of its own (scripts/test-session.sh): a session bus, an unlocked
# throw-away keyring, and home, data, configuration, cache and runtime folders, all removed afterwards.
set -euo pipefail
session_script="$(dirname "$(realpath "${BASH_SOURCE[0]}")")/test-session.sh"
folder="$(mktemp -d)"
trap '"$session_script" stop "$folder"' EXIT
"$session_script" start "$folder" >/dev/null
while IFS= read -r line; do
    export "${line?}"
done < <("$session_script" environment "$folder")
unset DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE
status=0
"$@" || status=$?
exit "$status"
