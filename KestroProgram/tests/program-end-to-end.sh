#!/usr/bin/env bash
# Runs the real program: on a virtual display, with private data and configuration folders, on the session bus it is
# given (a private one when there is none), which stands for the user's bus. Each case is a function named case_*;
# add one to add a case. The keyboard and the mouse are driven through the X server (xdotool), as a person would; the
# second argument is a stand-in for a file manager's window that records what is dropped on it.
set -euo pipefail
program="$(realpath "$1")"
drop_target="$(realpath "$2")"
# The build tree's desktop entry and bus service file.
share="$(realpath "$(dirname "$program")/../share")"
# The tests' bus configuration: it has no service folder, so a bus started here starts nothing of the machine.
bus_configuration="$(realpath "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../testing/test-bus.conf")"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session --config-file="$bus_configuration" -- "$0" "$@"
fi
if [ -z "${KESTRO_E2E_DISPLAY:-}" ]; then
    export KESTRO_E2E_DISPLAY=1
    # An X server resets when its last client leaves, and refuses connections meanwhile. A desktop always has a
    # client (its window manager); here the program's own check for a display may be the only one, so the server
    # keeps running instead.
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

work="$(mktemp -d)"
first=""
# Other processes a case started and must not leave behind.
others=()
cleanup() {
    if [ -n "$first" ] && kill -0 "$first" 2>/dev/null; then
        kill -CONT "$first" 2>/dev/null || true
        kill -KILL "$first" 2>/dev/null || true
    fi
    for pid in "${others[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
unset QT_QPA_PLATFORM
# The program's own log lines go to standard error, also where a journal is reachable: the cases read them there,
# and a failure report shows them.
export KESTRO_LOG_TO_STDERR=1
log="$work/first.log"
container="$XDG_DATA_HOME/K3MW7Q2TXA.com.tavmir.kestro"

fail() {
    echo "FAIL: $*" >&2
    [ -f "$log" ] && sed 's/^/  first: /' "$log" >&2
    exit 1
}

# Waits up to 60 s until the command succeeds.
wait_until() {
    local tries=0
    until "$@"; do
        [ $((tries += 1)) -lt 600 ] || return 1
        sleep 0.1
    done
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

# True once the process has ended (gone, or a zombie waiting for us).
has_ended() {
    [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

# The ids of the shown top-level windows titled exactly TITLE.
windows_titled() {
    local id
    for id in $(xwininfo -root -tree | grep -F "\"$1\": (" | awk '{print $1}'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
            echo "$id"
        fi
    done
}

window_shown() {
    [ -n "$(windows_titled "$1")" ]
}

# True when no process on the machine shows TEXT in its command line. The text is compared here, never passed to
# another program, whose own command line would show it.
no_command_line_holds() {
    local file line
    for file in /proc/[0-9]*/cmdline; do
        line="$(tr '\0' ' ' 2>/dev/null <"$file" || true)"
        if [[ "$line" == *"$1"* ]]; then
            echo "  ${file%/cmdline}: $line" >&2
            return 1
        fi
    done
}

# True while the process runs with TEXT no longer in its command line.
command_line_cleared() {
    local line
    line="$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline")" || return 1
    [ -n "$line" ] && [[ "$line" != *"$2"* ]]
}

# The pid that owns NAME on the session bus at ADDRESS.
bus_owner_pid() {
    DBUS_SESSION_BUS_ADDRESS="$1" gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID "$2" | sed -E 's/.*uint32 ([0-9]+).*/\1/'
}


# The ids of the shown windows of PID: its top-level windows and the open list of a drop-down.
shown_windows_of() {
    xdotool search --onlyvisible --pid "$1" 2>/dev/null || true
}

shown_window_count_is() {
    [ "$(shown_windows_of "$1" | wc -l)" -eq "$2" ]
}

shown_window_count_at_most() {
    [ "$(shown_windows_of "$1" | wc -l)" -le "$2" ]
}

# Gives the keyboard to the window titled TITLE, with the pointer over it.
focus_window() {
    local id
    id="$(windows_titled "$1" | head -n 1)"
    [ -n "$id" ] || return 1
    xdotool mousemove --window "$id" 20 20 windowfocus --sync "$id"
}

# Prints "X Y WIDTH HEIGHT" of the window titled TITLE.
geometry_of() {
    local id
    id="$(windows_titled "$1" | head -n 1)"
    xdotool getwindowgeometry --shell "$id" | awk -F= '$1 == "X" || $1 == "Y" || $1 == "WIDTH" || $1 == "HEIGHT" {
        printf "%s ", $2 }'
}

case_second_start_is_forwarded_and_exits() {
    start_first
    local archive="$work/sample.zip"
    # The link's sheet may still be open when the quit comes.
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

# Links come from outside: they open their sheets filled in and change nothing until the user answers.
case_forwarded_links_open_their_sheets_and_change_nothing() {
    start_first
    mkdir -p "$work/link"
    (cd "$work/link" && echo "from the link" >inside.txt && zip -q linked.zip inside.txt && rm inside.txt &&
        echo "to compress" >source.txt)
    local status=0
    timeout 60 "$program" "kestro://extract?path=$work/link/linked.zip&mode=here" \
        "kestro://compress?path=$work/link/source.txt&format=zip" >"$work/second.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$work/second.log")"
    wait_until window_shown "Extract" || fail "the extract link showed no sheet"
    wait_until window_shown "Compress" || fail "the compress link showed no sheet"
    sleep 1
    [ "$(ls "$work/link" | tr '\n' ' ')" = "linked.zip source.txt " ] ||
        fail "a link changed files without an answer: $(ls "$work/link")"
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

# A link's password is in no process's command line while the program shows the link's sheet.
case_password_of_a_link_is_in_no_command_line() {
    local secret="e2e-Link-Secret-$RANDOM$RANDOM"
    (cd "$work" && echo "locked" >locked.txt && zip -q locked.zip locked.txt)
    start_first "kestro://extract?path=$work/locked.zip&password=$secret&mode=ask"
    wait_until window_shown "Extract" || fail "the link's sheet never showed"
    no_command_line_holds "$secret" || fail "the password is readable in a command line"
    quit_first
}

# A forwarding start whose request is not taken yet: its link is already gone from its command line, and SIGTERM
# ends it at once.
case_waiting_forwarding_start_hides_its_link_and_ends_on_sigterm() {
    start_first
    kill -STOP "$first"
    local secret="e2e-Forwarded-Secret-$RANDOM$RANDOM"
    "$program" "kestro://extract?path=$work/sample.zip&password=$secret&mode=ask" >"$work/second.log" 2>&1 &
    local second=$!
    others+=("$second")
    wait_until command_line_cleared "$second" "$secret" || fail "the waiting start shows the link's password"
    sleep 0.5
    ! has_ended "$second" || fail "the forwarding start ended before its request was taken"
    kill -TERM "$second"
    wait_until has_ended "$second" || fail "the forwarding start ignored SIGTERM"
    wait "$second" 2>/dev/null || true
    kill -CONT "$first"
    quit_first
}

# The desktop starts the program through the bus (its entry is bus-activatable) and hands the link over there.
case_desktop_activation_hands_links_over_the_bus() {
    grep -qx "DBusActivatable=true" "$share/applications/com.tavmir.kestro.desktop" ||
        fail "the desktop entry is not bus-activatable"
    # A bus that can start the program and nothing else: the machine's own services (a keyring, a portal) would
    # answer in their own time, or wait on a prompt.
    cat >"$work/activation-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work</listen>
  <servicedir>$share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    local bus address daemon
    # The daemon keeps its standard error, which the program it starts inherits, for a failure report.
    bus="$(DBUS_DEBUG_OUTPUT=1 dbus-daemon --config-file="$work/activation-bus.conf" --fork --print-address=1 \
        --print-pid=1 2>"$work/activation.log")"
    address="$(sed -n 1p <<<"$bus")"
    daemon="$(sed -n 2p <<<"$bus")"
    others+=("$daemon")
    local secret="e2e-Activation-Secret-$RANDOM$RANDOM"
    (cd "$work" && echo "activated" >activated.txt && zip -q activated.zip activated.txt)
    DBUS_SESSION_BUS_ADDRESS="$address" gdbus call --session --timeout 60 --dest com.tavmir.kestro \
        --object-path /com/tavmir/kestro --method org.freedesktop.Application.Open \
        "['kestro://extract?path=$work/activated.zip&password=$secret&mode=ask']" "@a{sv} {}" >/dev/null ||
        fail "the bus did not start the program for Open: $(cat "$work/activation.log")"
    wait_until window_shown "Extract" || fail "the link handed over the bus showed no sheet"
    no_command_line_holds "$secret" || fail "the password is readable in a command line"
    local started
    started="$(bus_owner_pid "$address" com.tavmir.kestro)"
    kill -TERM "$started"
    wait_until has_ended "$started" || fail "the bus-started program did not quit"
    kill -TERM "$daemon"
}

# A forwarded start passes the desktop's token on, and the window shown for its request carries it.
case_forwarded_activation_token_reaches_the_window() {
    # Started without a window: a first window's own activation, late on a loaded machine, would otherwise make the
    # program active before the sheet shows, and the program then forgets the request's token.
    start_first --background
    mkdir -p "$work/token"
    echo "item" >"$work/token/item.txt"
    local token="kestro-e2e-$RANDOM"_TIME4242
    DESKTOP_STARTUP_ID="$token" timeout 60 "$program" "kestro://compress?path=$work/token/item.txt" >/dev/null 2>&1 ||
        fail "the second start was not forwarded"
    wait_until window_shown "Compress" || fail "the compress link showed no sheet"
    local id
    id="$(windows_titled "Compress" | head -n 1)"
    xprop -id "$id" _NET_STARTUP_ID | grep -qF "\"$token\"" ||
        fail "the sheet does not carry the start's token: $(xprop -id "$id" _NET_STARTUP_ID)"
    quit_first
}

# A second start that reaches no running program (here: another bus) never works on the same container.
case_second_program_on_the_same_container_is_refused() {
    start_first
    local status=0
    timeout 60 dbus-run-session --config-file="$bus_configuration" -- "$program" >"$work/second.log" 2>&1 ||
        status=$?
    [ "$status" -ne 0 ] || fail "a second program started on the same container"
    grep -q "another Kestro program" "$work/second.log" || fail "the refused start did not say why: $(cat "$work/second.log")"
    kill -0 "$first" 2>/dev/null || fail "the first start did not stay up"
    quit_first
}

# The first part of a volume set is its archive: it opens in an archive window, from the first start and from a
# forwarded one, and no compress sheet is offered for it.
case_first_part_of_a_volume_set_opens_as_its_archive() {
    mkdir -p "$work/volumes"
    head -c 60000 /dev/urandom >"$work/volumes/photo.bin"
    (cd "$work/volumes" && 7zz a -bd -mx0 -v20k "Holiday Photos.7z" photo.bin >/dev/null &&
        7zz a -bd -tzip -mx0 -v20k "Scans.zip" photo.bin >/dev/null && rm photo.bin)
    start_first "$work/volumes/Holiday Photos.7z.001"
    wait_until window_shown "Holiday Photos.7z.001" || fail "the first part of a 7z set opened no archive window"
    timeout 60 "$program" "$work/volumes/Scans.zip.001" >/dev/null 2>&1 || fail "the second start was not forwarded"
    wait_until window_shown "Scans.zip.001" || fail "the first part of a zip set opened no archive window"
    ! window_shown "Compress" || fail "a volume set was offered for compression"
    quit_first
}

# Escape on an open drop-down of a sheet closes the list alone; the next Escape cancels the sheet.
case_escape_on_an_open_drop_down_closes_only_the_list() {
    mkdir -p "$work/escape"
    (cd "$work/escape" && echo "to compress" >source.txt && zip -q packed.zip source.txt &&
        head -c 300000 /dev/urandom >large.bin)
    start_first
    local title link mnemonic windows
    while IFS='|' read -r title link mnemonic; do
        timeout 60 "$program" "$link" >/dev/null 2>&1 || fail "the $title link was not forwarded"
        wait_until window_shown "$title" || fail "the $title link showed no sheet"
        wait_until focus_window "$title" || fail "the $title sheet took no focus"
        windows="$(shown_windows_of "$first" | wc -l)"
        xdotool key "alt+$mnemonic" key alt+Down
        wait_until shown_window_count_is "$first" $((windows + 1)) || fail "no list opened in the $title sheet"
        xdotool key Escape
        wait_until shown_window_count_at_most "$first" "$windows" || fail "Escape left the list of the $title sheet open"
        window_shown "$title" || fail "Escape on an open list closed the $title sheet"
        xdotool key Escape
        wait_until eval '! window_shown "$title"' || fail "Escape did not cancel the $title sheet"
    done <<LINKS
Split|kestro://split?path=$work/escape/large.bin|p
Compress|kestro://compress?path=$work/escape/source.txt|l
Extract|kestro://extract?path=$work/escape/packed.zip&mode=ask|e
LINKS
    quit_first
}

# Opens an archive of 60 rows and a stand-in drop target beside its window, and defines the gestures of a drag:
# drag_until_copied N moves on with the button held until N rows are extracted for the drag, and reach_target N
# moves over the drop target until the Nth drag has entered it.
open_rows_beside_a_drop_target() {
    mkdir -p "$work/drag/rows"
    local index
    for index in $(seq -w 1 60); do
        echo "row $index" >"$work/drag/rows/row-$index.txt"
    done
    (cd "$work/drag/rows" && zip -q ../rows.zip row-*.txt)
    start_first "$work/drag/rows.zip"
    wait_until window_shown "rows.zip" || fail "the archive opened no window"
    record="$work/drag/record"
    rm -f "$record"
    "$drop_target" "Drop Here" "$record" >/dev/null 2>&1 &
    others+=("$!")
    wait_until window_shown "Drop Here" || fail "the drop target showed no window"
    xdotool windowmove "$(windows_titled "rows.zip" | head -n 1)" 0 0
    xdotool windowmove "$(windows_titled "Drop Here" | head -n 1)" 900 300
    local x y width height
    read -r x y width height <<<"$(geometry_of "rows.zip")"
    row_x=$((x + width / 2))
    row_y=$((y + height / 2))
    copies() { compgen -G "$TMPDIR/.kestro-extract-*/*/row-*.txt" || true; }
    copy_count_is() { [ "$(copies | wc -l)" -eq "$1" ]; }
    drag_until_copied() {
        xdotool mousemove_relative -- 2 1
        copy_count_is "$1"
    }
    reach_target() {
        xdotool mousemove $((1000 + RANDOM % 50)) $((400 + RANDOM % 50))
        [ "$(grep -c '^entered$' "$record" 2>/dev/null || true)" -ge "$1" ]
    }
}

# A row dragged from an archive window with the mouse arrives at the drop target as a real file, which stays.
case_a_row_dragged_onto_a_drop_target_arrives_as_a_file() {
    local record row_x row_y
    open_rows_beside_a_drop_target
    xdotool mousemove "$row_x" "$row_y" mousedown 1
    wait_until drag_until_copied 1 || fail "pressing a row and dragging extracted nothing"
    wait_until reach_target 1 || fail "the drag never reached the drop target"
    xdotool mouseup 1
    wait_until grep -q '^dropped$' "$record" || fail "nothing was dropped"
    local dropped
    dropped="$(grep -m 1 '^file://' "$record")" || fail "the drop carried no file: $(cat "$record")"
    [[ "$dropped" == */row-[0-9][0-9].txt ]] || fail "the drop carried $dropped"
    grep -qx "read 7" "$record" || fail "the dropped file could not be read: $(cat "$record")"
    copy_count_is 1 || fail "the dropped file did not stay for the drop target"
    quit_first
}

# A drag cancelled over the drop target ends in the program itself, which takes its copy away at once.
case_a_cancelled_drag_leaves_no_copy() {
    local record row_x row_y
    open_rows_beside_a_drop_target
    xdotool mousemove "$row_x" "$row_y" mousedown 1
    wait_until drag_until_copied 1 || fail "pressing a row and dragging extracted nothing"
    wait_until reach_target 1 || fail "the drag never reached the drop target"
    xdotool key Escape mouseup 1
    wait_until copy_count_is 0 || fail "the cancelled drag left its copy: $(copies)"
    ! grep -q '^dropped$' "$record" || fail "the cancelled drag was dropped"
    quit_first
}

case_help_version_and_unknown_options() {
    local arguments expected pattern stream status output
    while IFS='|' read -r arguments expected stream pattern; do
        status=0
        # No display: these answer before any window machinery.
        output="$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$program" $arguments 2>"$work/options.err")" ||
            status=$?
        [ "$stream" = out ] || output="$(cat "$work/options.err")"
        [ "$status" -eq "$expected" ] || fail "kestro $arguments ended with $status, not $expected"
        grep -q -- "$pattern" <<<"$output" || fail "kestro $arguments printed: $output"
        # An answer is its text alone.
        [ "$stream" = err ] || [ ! -s "$work/options.err" ] ||
            fail "kestro $arguments printed on standard error: $(cat "$work/options.err")"
    done <<'EOF'
--help|0|out|^Usage: kestro
-h /tmp/ignored.zip|0|out|--background
--version|0|out|^kestro [0-9]
--bogus|64|err|unknown option --bogus
/tmp/a.zip -z|64|err|^Usage: kestro
EOF
}

# Standard output and error on a pipe that nobody reads: the program's log lines must not end it.
case_closed_output_pipes_do_not_end_the_program() {
    local fifo="$work/unread"
    mkfifo "$fifo"
    exec 3<>"$fifo" 4>"$fifo"
    exec 3<&-
    # It has written log lines there (libarchive's check) before it takes its name on the bus.
    "$program" >&4 2>&4 &
    first=$!
    exec 4>&-
    gdbus wait --session --timeout 60 com.tavmir.kestro || fail "the first start never took the bus name"
    # A plain second start is answered by the first once it has handled it, logging as it does.
    timeout 60 "$program" >/dev/null 2>&1 || fail "a plain second start was not forwarded"
    ! has_ended "$first" || fail "the program ended writing to a pipe without a reader"
    quit_first
}

# A test host keeps off the user's session bus: it does not hand over to the user's program, takes no name there
# and runs on a bus of its own, which ends with it, as its container goes.
case_test_host_stays_off_the_session_bus_and_removes_its_container() {
    start_first
    KESTRO_TEST_HOST=1 "$program" >"$work/host.log" 2>&1 &
    local host=$!
    others+=("$host")
    wait_until compgen -G "$TMPDIR/kestro-testhost-*" >/dev/null || fail "no private container was made"
    local containers=("$TMPDIR"/kestro-testhost-*)
    [ "$(stat -c %a "${containers[0]}")" = 700 ] || fail "the private container is open to others"
    ! has_ended "$host" || fail "the test host ended: $(cat "$work/host.log")"
    [ "$(bus_owner_pid "$DBUS_SESSION_BUS_ADDRESS" com.tavmir.kestro)" = "$first" ] ||
        fail "the program's name on the session bus changed hands"
    local daemon
    daemon="$(pgrep -P "$host" -x dbus-daemon)" || fail "the test host runs on no bus of its own"
    kill -TERM "$host"
    local status=0
    wait "$host" || status=$?
    [ "$status" -eq 0 ] || fail "the test host ended with status $status: $(cat "$work/host.log")"
    [ ! -e "${containers[0]}" ] || fail "the private container was left behind"
    ! kill -0 "$daemon" 2>/dev/null || fail "the test host's bus outlived it"
    quit_first
}

# Posts a probe signal on the session bus and tells whether the monitor writing LOG has recorded it: a monitor that
# records a probe is subscribed, and holds what the bus carried before it.
monitor_recorded_probe() {
    gdbus emit --session --object-path /e2e/Probe --signal e2e.Probe.Mark "$2" >/dev/null
    grep -qF "$2" "$1"
}

# A snapshot run posts nothing on the user's session bus and takes no name there.
case_snapshot_run_stays_off_the_session_bus() {
    dbus-monitor --session "type='signal',interface='com.tavmir.kestro.Notifications'" \
        "type='signal',member='NameOwnerChanged',arg0='com.tavmir.kestro'" \
        "type='signal',interface='e2e.Probe'" >"$work/monitor.log" 2>&1 &
    local monitor=$!
    others+=("$monitor")
    wait_until monitor_recorded_probe "$work/monitor.log" subscribed || fail "the bus monitor never subscribed"
    KESTRO_SNAPSHOT_DIR="$work/shots" timeout 600 "$program" >"$work/snapshots.log" 2>&1 ||
        fail "the snapshot run failed: $(tail -n 20 "$work/snapshots.log")"
    grep -q "^SNAPSHOTS: " "$work/snapshots.log" || fail "the snapshot run rendered nothing"
    wait_until monitor_recorded_probe "$work/monitor.log" finished || fail "the bus monitor stopped recording"
    kill "$monitor"
    ! grep -q "com.tavmir.kestro" "$work/monitor.log" ||
        fail "the snapshot run reached the session bus: $(grep "com.tavmir.kestro" "$work/monitor.log")"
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
