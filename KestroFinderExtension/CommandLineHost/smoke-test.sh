#!/usr/bin/env bash
# The command-line host end to end: the exit status of every kind of input, names that are not UTF-8, a deleted
# working folder, and an invocation that leaves exactly one request file and starts the program beside the host
# with the caller's environment.
set -uo pipefail
scratch="$(mktemp -d)"
trap 'cd /; rm -rf "$scratch"' EXIT
# A copy of the host, so that the program it starts is the stand-in beside it.
mkdir "$scratch/bin"
cp "$1" "$scratch/bin/kestro-finder-extension"
host="$scratch/bin/kestro-finder-extension"
export XDG_DATA_HOME="$scratch/data"
printf 'PK\005\006%018d' 0 > "$scratch/a.zip"
printf 'PK\005\006%018d' 0 > "$scratch/caf"$'\xe9'".zip"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# arguments | expected status
while IFS='|' read -r arguments expected; do
    eval "set -- $arguments"
    "$host" "$@" > "$scratch/out" 2> "$scratch/err"
    status=$?
    [ "$status" -eq "$expected" ] || fail "$arguments: status $status, expected $expected ($(cat "$scratch/err"))"
    if [ "$status" -eq 64 ]; then grep -q "^usage:" "$scratch/err" || fail "$arguments: no usage"; fi
done <<ROWS
|64
--help|0
menu|64
frobnicate $scratch/a.zip|64
invoke extractHere|64
invoke noSuchAction $scratch/a.zip|64
menu $scratch/a.zip|0
menu $scratch/missing.zip|0
menu ''|2
invoke compressZip $scratch/a.zip|2
menu "$scratch/caf"$'\xe9'".zip"|0
ROWS

# Names that are not UTF-8 are shown with replacement characters.
"$host" menu "$scratch/caf"$'\xe9'".zip" > "$scratch/out" || fail "menu of a name that is not UTF-8"
python3 - "$scratch/out" <<'PY' || fail "menu of a name that is not UTF-8 is not JSON with a replaced name"
import json, sys
items = json.load(open(sys.argv[1], encoding="utf-8"))
assert any("caf\ufffd" in item["title"] for item in items), items
PY

menu="$("$host" menu "$scratch/a.zip")"
python3 - "$menu" <<'PY' || fail "menu of an archive"
import json, sys
items = json.loads(sys.argv[1])
actions = [item["action"] for item in items]
assert "archive.extractHere" in actions, actions
assert actions[-1] == "app.openSettings", actions
assert [item["tag"] for item in items] == list(range(1, len(items) + 1)), items
PY

# A working folder that no longer exists: relative paths cannot be resolved, absolute ones still can.
mkdir "$scratch/gone"
(
    cd "$scratch/gone" && rmdir "$scratch/gone"
    "$host" menu a.zip > /dev/null 2>&1; [ $? -eq 2 ] || exit 1
    "$host" menu "$scratch/a.zip" > /dev/null 2>&1 || exit 1
) || fail "deleted working folder"

# The stand-in program records its argument and the environment it was started with.
cat > "$scratch/bin/kestro" <<STANDIN
#!/bin/sh
{ echo "argument=\$1"; env; } > "$scratch/started.part" && mv "$scratch/started.part" "$scratch/started"
STANDIN
chmod +x "$scratch/bin/kestro"
XDG_ACTIVATION_TOKEN=token-7 LANGUAGE=de:fr "$host" invoke extractHere "$scratch/a.zip" > "$scratch/id" 2>/dev/null ||
    fail "invoke extractHere"
id="$(cat "$scratch/id")"
request="$(find "$XDG_DATA_HOME" -path "*/requests/$id.json")"
[ -n "$request" ] || fail "no request file for $id"
[ -n "$request" ] && { grep -q '"action":"archive.extractHere"' "$request" || fail "request without its action"; }
# The program starts detached: its record appears when it has run. The minute only stops a hang.
for _ in $(seq 600); do [ -e "$scratch/started" ] && break; sleep 0.1; done
grep -qx "argument=kestro://request?id=$id" "$scratch/started" 2>/dev/null || fail "the program was not started with the request's link"
grep -qx "XDG_ACTIVATION_TOKEN=token-7" "$scratch/started" 2>/dev/null || fail "the activation token did not reach the program"
grep -qx "LANGUAGE=de:fr" "$scratch/started" 2>/dev/null || fail "the caller's environment did not reach the program"

[ "$failures" -eq 0 ]
