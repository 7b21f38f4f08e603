#!/usr/bin/env bash
# Runs a command with a listener in place of the system log, and fails when anything reached the listener. In a mount
# namespace of its own, the journal's sockets (/run/systemd/journal: the native one, the syslog one and the stream
# one that takes programs' output) and /dev/log are the listener's, whether or not the machine has a journal; the
# machine's own log is neither read nor written. Before and after the command, a marker is sent through each way into
# the log and must arrive: a listener that hears nothing counts for nothing. In a process namespace of its own too,
# the last markers wait until whatever the command left running has ended, so that a late line is heard as well.
#
#   check-system-log.sh LISTENER COMMAND...   LISTENER: kestro-log-listener of a build (its testing/ folder)
#
# For example, the whole suite:
#   scripts/check-system-log.sh build/test/testing/kestro-log-listener ctest --test-dir build/test -j8
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 LISTENER COMMAND..." >&2; exit 64; }
listener="$(realpath "$1")"
shift

if [ "${KESTRO_LOG_CHECK_NAMESPACE:-}" != inside ]; then
    # Root makes a mount namespace directly; anyone else inside a user namespace of their own.
    namespace=(--mount --propagation private --pid --fork --mount-proc)
    [ "$(id -u)" -eq 0 ] || namespace+=(--user --map-root-user)
    exec unshare "${namespace[@]}" env KESTRO_LOG_CHECK_NAMESPACE=inside "$0" "$listener" "$@"
fi
unset KESTRO_LOG_CHECK_NAMESPACE

fail() {
    echo "check-system-log: $*" >&2
    exit 1
}

# Only this namespace sees the new /run, and the real /dev's entries below it, so nothing here outlives the check.
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/systemd/journal /run/real-dev
mount --rbind /dev /run/real-dev
mount -t tmpfs -o mode=0755 tmpfs /dev
# Each entry of the real /dev is bound at its own path (links copied), so that a program sees /dev as it was.
for entry in /run/real-dev/* /run/real-dev/.[!.]*; do
    name="${entry##*/}"
    if [ "$name" = log ] || { [ ! -e "$entry" ] && [ ! -L "$entry" ]; }; then
        continue
    elif [ -L "$entry" ]; then
        cp -P "$entry" "/dev/$name"
    elif [ -d "$entry" ]; then
        mkdir "/dev/$name"
        mount --rbind "$entry" "/dev/$name"
    else
        touch "/dev/$name"
        mount --bind "$entry" "/dev/$name"
    fi
done
ln -s /run/systemd/journal/dev-log /dev/log

received="$(mktemp)"
"$listener" "$received" /run/systemd/journal/stdout /run/systemd/journal/socket /run/systemd/journal/dev-log &
listening=$!
trap 'kill "$listening" 2>/dev/null || true; rm -f "$received"' EXIT
tries=0
until [ -S /run/systemd/journal/stdout ] && [ -S /run/systemd/journal/socket ] && [ -S /run/systemd/journal/dev-log ]; do
    [ $((tries += 1)) -lt 600 ] || fail "the listener never listened"
    sleep 0.1
done

# Sends a marker through the syslog socket, one through the journal's own and one through its stream, and waits until
# each arrived.
markers=()
mark() {
    local marker
    for way in syslog journal stream; do
        marker="kestro-log-check-$way-$RANDOM$RANDOM"
        markers+=("$marker")
        case "$way" in
        syslog) logger --socket /dev/log -t kestro-log-check "$marker" ;;
        journal) echo "MESSAGE=$marker" | logger --journald ;;
        stream) echo "$marker" | systemd-cat -t kestro-log-check ;;
        esac
        local tries=0
        until grep -qF "$marker" "$received"; do
            [ $((tries += 1)) -lt 600 ] || fail "the listener did not hear its $way marker: it cannot tell a silent log"
            sleep 0.1
        done
    done
}

# Whether a process other than this script (the namespace's first) and the listener is still running.
leftovers() {
    local stat state
    for entry in /proc/[0-9]*; do
        case "${entry#/proc/}" in
        1 | "$listening") continue ;;
        esac
        read -r stat 2>/dev/null <"$entry/stat" || continue
        state="${stat##*) }"
        [ "${state%% *}" = Z ] || return 0
    done
    return 1
}

mark
status=0
"$@" || status=$?
while leftovers; do
    sleep 0.1
done
mark
heard="$(grep -vF -f <(printf '%s\n' "${markers[@]}") "$received" || true)"
if [ -n "$heard" ]; then
    echo "check-system-log: the command wrote to the system log:" >&2
    echo "$heard" >&2
    exit 1
fi
echo "check-system-log: nothing but the markers reached the system log"
exit "$status"
