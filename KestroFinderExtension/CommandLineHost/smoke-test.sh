#!/usr/bin/env bash
# The command-line host end to end, without the program: the menu of an archive, and an invocation that leaves
# exactly one request file in a private container.
set -euo pipefail
host="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data"
printf 'PK\005\006%018d' 0 > "$scratch/a.zip"

menu="$("$host" menu "$scratch/a.zip")"
python3 - "$menu" <<'PY'
import json, sys
items = json.loads(sys.argv[1])
actions = [item["action"] for item in items]
assert "archive.extractHere" in actions, actions
assert actions[-1] == "app.openSettings", actions
assert [item["tag"] for item in items] == list(range(1, len(items) + 1)), items
PY

"$host" invoke compressZip "$scratch/a.zip" > "$scratch/id" 2>/dev/null && exit_status=0 || exit_status=$?
[ "$exit_status" -eq 2 ] || { echo "an action the menu does not offer was dispatched"; exit 1; }

"$host" invoke extractHere "$scratch/a.zip" > "$scratch/id" 2>/dev/null
id="$(cat "$scratch/id")"
request="$(find "$XDG_DATA_HOME" -path "*/requests/$id.json")"
[ -n "$request" ] || { echo "no request file for $id"; exit 1; }
grep -q '"action":"archive.extractHere"' "$request"
