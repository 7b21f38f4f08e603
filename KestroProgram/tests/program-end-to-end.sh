#!/usr/bin/env bash
# Runs the real program: on a virtual display, with private data and configuration folders, on the session bus of
# the test run (a private one when there is none). Each case is a function named case_*; add one to add a case.
set -euo pipefail
program="$(realpath "$1")"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$@"
fi
if [ -z "${KESTRO_E2E_DISPLAY:-}" ]; then
    export KESTRO_E2E_DISPLAY=1
    exec xvfb-run -a "$0" "$@"
fi

work="$(mktemp -d)"
first=""
cleanup() {
    if [ -n "$first" ] && kill -0 "$first" 2>/dev/null; then
        kill -KILL "$first" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
unset QT_QPA_PLATFORM
# The program's own log lines go to standard error when no journal is reachable; keep them for a failure report.
log="$work/first.log"

fail() {
    echo "FAIL: $*" >&2
    [ -f "$log" ] && sed 's/^/  first: /' "$log" >&2
    exit 1
}

# Starts the first instance and waits until it owns the program's name on the bus.
start_first() {
    "$program" "$@" >"$log" 2>&1 &
    first=$!
    gdbus wait --session --timeout 60 com.tavmir.kestro || fail "the first start never took the bus name"
    kill -0 "$first" 2>/dev/null || fail "the first start ended"
}

# Asks the first instance to quit as the session would, and expects a clean end.
quit_first() {
    kill -TERM "$first"
    local status=0
    wait "$first" || status=$?
    first=""
    [ "$status" -eq 0 ] || fail "the first start ended with status $status after the quit request"
}

case_second_start_is_forwarded_and_exits() {
    start_first
    local archive="$work/sample.zip"
    # The source file stays: extracting here meets it, so a conflict prompt may still be open when the quit comes.
    (cd "$work" && echo "hello" >note.txt && zip -q sample.zip note.txt)
    local status=0
    timeout 60 "$program" "$archive" "kestro://extract?path=$archive&mode=here" >"$work/second.log" 2>&1 ||
        status=$?
    [ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$work/second.log")"
    # A plain second start is forwarded too.
    timeout 60 "$program" >/dev/null 2>&1 || fail "a plain second start was not forwarded"
    kill -0 "$first" 2>/dev/null || fail "the first start did not stay up"
    quit_first
}

# Waits up to 60 s until the command succeeds.
wait_until() {
    local tries=0
    until "$@"; do
        [ $((tries += 1)) -lt 600 ] || return 1
        sleep 0.1
    done
}

container="$XDG_DATA_HOME/K3MW7Q2TXA.com.tavmir.kestro"

case_forwarded_extract_link_is_carried_out_by_the_first() {
    start_first
    mkdir -p "$work/link"
    (cd "$work/link" && echo "from the link" >inside.txt && zip -q linked.zip inside.txt && rm inside.txt)
    local status=0
    timeout 60 "$program" "kestro://extract?path=$work/link/linked.zip&mode=folder" >"$work/second.log" 2>&1 ||
        status=$?
    [ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$work/second.log")"
    wait_until test -f "$work/link/linked/inside.txt" || fail "the forwarded link extracted nothing"
    [ "$(cat "$work/link/linked/inside.txt")" = "from the link" ] || fail "the extracted file differs"
    wait_until grep -q '"extract"' "$container/config/tasks.json" || fail "the task history has no extraction"
    quit_first
}

case_request_file_is_answered_with_a_result() {
    start_first
    mkdir -p "$work/request"
    (cd "$work/request" && echo "from the request" >asked.txt && zip -q asked.zip asked.txt && rm asked.txt)
    local id
    id="$(tr '[:lower:]' '[:upper:]' </proc/sys/kernel/random/uuid)"
    mkdir -p "$container/requests"
    printf '{"action":"archive.extractHere","createdAt":"%s","id":"%s","sourceVersion":"1","urls":["file://%s"]}' \
        "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$id" "$work/request/asked.zip" >"$container/requests/.$id.tmp"
    mv "$container/requests/.$id.tmp" "$container/requests/$id.json"
    gdbus emit --session --object-path /com/tavmir/kestro/Notifications \
        --signal com.tavmir.kestro.Notifications.Posted "com.tavmir.kestro.request-posted" >/dev/null
    local result="$container/results/$id.json"
    wait_until test -f "$result" || fail "the request was never answered"
    [ "$(cat "$work/request/asked.txt")" = "from the request" ] || fail "the request extracted nothing"
    # The writer escapes "/" as "\/".
    grep -q '"succeeded":\["file:[^"]*asked.zip"\]' "$result" ||
        fail "the result does not list the archive as done: $(cat "$result")"
    grep -q '"failures":\[\]' "$result" || fail "the result lists failures: $(cat "$result")"
    quit_first
}

case_test_host_removes_its_container_at_exit() {
    KESTRO_TEST_HOST=1 start_first
    # The container is made right after the bus name is taken.
    local tries=0
    while ! compgen -G "$TMPDIR/kestro-testhost-*" >/dev/null && [ $((tries += 1)) -lt 300 ]; do
        sleep 0.1
    done
    local containers=("$TMPDIR"/kestro-testhost-*)
    [ -d "${containers[0]}" ] || fail "no private container was made"
    [ "$(stat -c %a "${containers[0]}")" = 700 ] || fail "the private container is open to others"
    quit_first
    [ ! -e "${containers[0]}" ] || fail "the private container was left behind"
}

case_without_display_says_so() {
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" >"$work/nodisplay.log" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "a start without a display succeeded"
    grep -q "display" "$work/nodisplay.log" || fail "a start without a display did not say why"
}

for name in $(declare -F | awk '{print $3}' | grep '^case_'); do
    echo "== $name"
    "$name"
done
echo "all cases passed"
