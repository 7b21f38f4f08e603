#!/usr/bin/env bash
# A private desktop session for tests, kept in one folder: a session bus, an unlocked keyring daemon on it, and the
# home, data, configuration, cache, state and runtime folders. Nothing of the user's session is read or changed.
#
# A test run (ctest) has a session of its own in a folder below BASE named by the run, the process that starts this
# script, so that runs side by side in one build folder never meet:
#   test-session.sh start BASE             starts the run's session, ending those of runs that have ended
#   test-session.sh stop BASE              ends the run's session and removes its folder
#   test-session.sh enter BASE COMMAND...  runs the command inside the run's session
#   test-session.sh run COMMAND...         runs the command inside a session of its own, in a temporary folder
set -euo pipefail
bus_configuration="$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../testing/test-bus.conf"

usage() {
    echo "usage: $0 start|stop BASE, $0 enter BASE COMMAND..., or $0 run COMMAND..." >&2
    exit 64
}

# The start time of process PID (the 22nd field of its stat, after the name in parentheses, which may hold spaces);
# empty when there is no such process.
start_time_of() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    local fields
    read -r -a fields <<<"${stat##*) }"
    echo "${fields[19]}"
}

# The folder below BASE of the run that started this script: its process id and start time, so that a later process
# given the same id is another run.
run_folder() {
    echo "$1/run-$PPID-$(start_time_of "$PPID")"
}

[ $# -ge 2 ] || usage
command="$1"
shift
case "$command" in
run)
    # A session of its own, below no run's folder.
    base=""
    folder="$(mktemp -d)"
    ;;
enter)
    [ $# -ge 2 ] || usage
    base="$(realpath -m "$1")"
    shift
    folder="$(run_folder "$base")"
    ;;
start | stop)
    [ $# -eq 1 ] || usage
    base="$(realpath -m "$1")"
    folder="$(run_folder "$base")"
    ;;
*) usage ;;
esac

# The bus listens on an abstract socket: its name fits whatever the folder's path, and it goes with the daemon. The
# daemon lets in only connections of its own user.
bus_address() {
    echo "unix:abstract=kestro-tests-$(printf '%s' "$folder" | sha256sum | cut -c1-32)"
}

environment() {
    echo "KESTRO_TEST_SESSION=$folder"
    echo "DBUS_SESSION_BUS_ADDRESS=$(bus_address)"
    echo "HOME=$folder/home"
    echo "XDG_DATA_HOME=$folder/data"
    echo "XDG_CONFIG_HOME=$folder/config"
    echo "XDG_CACHE_HOME=$folder/cache"
    echo "XDG_STATE_HOME=$folder/state"
    echo "XDG_RUNTIME_DIR=$folder/runtime"
    # The program logs to the journal where one is reachable: a test's lines belong in its own output.
    echo "KESTRO_LOG_TO_STDERR=1"
}

enter_session() {
    local line
    while IFS= read -r line; do
        export "${line?}"
    done < <(environment)
    # A bus-activated parent's variables would lead back to the user's bus.
    unset DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE
}

# The daemons of a session carry its folder in their environment, so a recorded pid that has since gone to another
# process is never signalled.
belongs_to_session() {
    tr '\0' '\n' 2>/dev/null <"/proc/$1/environ" | grep -qxF "KESTRO_TEST_SESSION=$folder"
}

has_ended() {
    [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

stop() {
    local pid pids=()
    if [ -f "$folder/pids" ]; then
        while read -r pid; do
            if belongs_to_session "$pid"; then
                kill -TERM "$pid" 2>/dev/null || true
                pids+=("$pid")
            fi
        done <"$folder/pids"
    fi
    # The daemons are not our children: their end is seen in /proc. The deadline only stops a hang.
    local tries=0
    for pid in "${pids[@]}"; do
        until has_ended "$pid"; do
            if [ $((tries += 1)) -gt 600 ]; then
                echo "test session: process $pid did not end; killing it" >&2
                kill -KILL "$pid" 2>/dev/null || true
                break
            fi
            sleep 0.05
        done
    done
    rm -rf "$folder"
}

# Ends the sessions below BASE whose runs have ended (an interrupted run leaves its session behind).
stop_ended_runs() {
    local run pid started
    for run in "$base"/run-*; do
        [ -d "$run" ] || continue
        pid="${run##*/run-}"
        started="${pid#*-}"
        pid="${pid%%-*}"
        if [ "$(start_time_of "$pid")" != "$started" ]; then
            folder="$run" stop
        fi
    done
}

start() {
    if [ -n "$base" ]; then
        stop_ended_runs
        mkdir -p "$base"
    fi
    stop
    enter_session
    mkdir -p -m 0700 "$folder" "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
        "$XDG_RUNTIME_DIR"
    # With --fork the daemon prints its pid once it listens. The daemons write into the session's log, never into
    # the caller's output, whose reader (ctest) would wait for them to close it.
    local bus
    bus="$(dbus-daemon --config-file="$bus_configuration" --address="$DBUS_SESSION_BUS_ADDRESS" --fork --nopidfile \
        --print-pid=1 </dev/null 2>>"$folder/log")"
    echo "$bus" >"$folder/pids"
    # KESTRO_QUIET_SYSLOG (set by the build) keeps the daemon's warnings out of the machine's journal.
    printf 'kestro-test-keyring' |
        LD_PRELOAD="${KESTRO_QUIET_SYSLOG:-}" gnome-keyring-daemon --unlock --components=secrets >>"$folder/log" 2>&1
    gdbus wait --session --timeout 60 org.freedesktop.secrets ||
        { echo "test session: the keyring daemon never took its name on the bus" >&2; cat "$folder/log" >&2; exit 1; }
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets |
        sed -E 's/.*uint32 ([0-9]+).*/\1/' >>"$folder/pids"
    echo "test session ready in $folder"
}

run() {
    trap stop EXIT
    start >/dev/null
    local status=0
    "$@" || status=$?
    exit "$status"
}

case "$command" in
start) start ;;
stop) stop ;;
enter)
    enter_session
    exec "$@"
    ;;
run) run "$@" ;;
esac
