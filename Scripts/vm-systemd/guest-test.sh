#!/bin/bash
# The package's path on a real system, run inside the virtual machine that Scripts/vm-systemd/run.sh
# boots, by zelto-vm-test.service once systemd has brought the system up: apt installs the package,
# the virtual sensor (zelto-touch emulate through uhid) makes udev start zelto-touch@hidraw0.service,
# whose media keys are read back through evdev and whose recording must replay to the session's
# events, and `run --wait --reconnect` follows the sensor through udevd. The result is one line on
# the console, "VM-TEST-PASS" or "VM-TEST-FAIL: why" followed by the logs; then the unit powers the
# machine off.
set -u
echo "vm-test: booted in $(cut -d' ' -f1 /proc/uptime) s"
disk=$(dirname "$(realpath "$0")")  # the test disk: the package, the session, the key reader
work=/tmp/vm-test
mkdir -p "$work"
cd "$work" || exit 1
ZT=/usr/bin/zelto-touch
unit=zelto-touch@hidraw0.service
recording=/var/lib/zelto-touch/hidraw0.json

# Prints the result and powers off at once: nothing on the disks needs keeping, and an orderly
# shutdown takes minutes under software emulation.
finish() {
    echo "$1"
    sleep 1  # for the console to take the line
    systemctl poweroff --force --force
    exit 1
}

fail() {
    kill $(jobs -p) 2> /dev/null
    for log in "$work"/*.log "$work"/*.err "$work"/*.jsonl "$work"/keys.txt; do
        [ -s "$log" ] && { echo "---- $log"; cat "$log"; }
    done
    echo "---- journal of zelto-touch@*.service"
    journalctl --no-pager -o short-monotonic -u 'zelto-touch@*.service'
    finish "VM-TEST-FAIL: $*"
}

step() { echo "vm-test: $*"; }

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tenths=$1
    shift
    while ! "$@"; do
        tenths=$((tenths - 1))
        [ "$tenths" -gt 0 ] || return 1
        sleep 0.1
    done
}

lost_the_sensor() { [ "$(grep -c '^Lost the sensor at /dev/hidraw[0-9]*: ' "$work/wait.err")" -ge "$1" ]; }
unit_is() { [ "$(systemctl show -P ActiveState "$unit")" = "$1" ]; }
has_lines() { [ -f "$1" ] && [ "$(wc -l < "$1")" -ge "$2" ]; }
without_times() { sed 's/, "t": [0-9]*}$/}/' "$1"; }
same_events() { without_times "$1" | cmp -s - "$work/expected-events.txt"; }
# Replays a recording to NAME.jsonl beside the copy NAME.json; true when its events are the session's.
replays_alike() {
    cp "$1" "$work/$2.json" && "$ZT" replay --fast --format jsonl "$work/$2.json" > "$work/$2.jsonl" \
        2> "$work/$2.err" && same_events "$work/$2.jsonl"
}

install_the_package() {
    apt-get install -y --no-install-recommends "$disk"/zelto-touch_*.deb > "$work/apt.log" 2>&1 \
        || fail "apt could not install the package"
    ! grep -E '^(W|E): |warning|error' "$work/apt.log" || fail "apt warned while installing the package"
    [ "$(id -nG zelto-touch 2>&1)" = zelto-touch ] || fail "the service user is missing or in other groups"
    getent group zelto-touch-uinput > /dev/null || fail "no zelto-touch-uinput group"
    [ "$(systemctl show -P LoadState "$unit")" = loaded ] || fail "systemd cannot load $unit"
    step "apt installed $(basename "$disk"/zelto-touch_*.deb); the service user and its groups exist"
}

expect_the_session() {
    "$ZT" replay --fast --format jsonl "$disk/session.json" > "$work/expected.jsonl" 2> "$work/replay.err" \
        || fail "replay failed"
    without_times "$work/expected.jsonl" > "$work/expected-events.txt"
    expected_count=$(wc -l < "$work/expected.jsonl")
    [ "$expected_count" -gt 0 ] || fail "the session replays to no events"
    step "the session replays to $expected_count events"
}

the_sensor_starts_the_service() {
    "$disk/zelto-key-events" "ZeltoTouch media keys" 120 > "$work/keys.txt" 2> "$work/keys.err" &
    keys=$!
    # Playback starts when the service opens the node, so the service sees the whole session.
    "$ZT" emulate "$disk/session.json" > /dev/null 2> "$work/emulate.err" &
    emulate=$!
    wait_for 300 test -e /dev/hidraw0 || fail "no hidraw node for the virtual sensor"
    wait_for 300 unit_is active || fail "udev did not start $unit"
    [ "$(stat -c '%G %a' /dev/hidraw0)" = "zelto-touch 660" ] \
        || fail "/dev/hidraw0 is $(stat -c '%U:%G %a' /dev/hidraw0), not root:zelto-touch 660"
    # Loaded for the service after the package was installed: no boot applied the rule's static node.
    [ "$(stat -c '%G %a' /dev/uinput)" = "zelto-touch-uinput 660" ] \
        || fail "/dev/uinput is $(stat -c '%U:%G %a' /dev/uinput), not root:zelto-touch-uinput 660"
    step "udev started $unit for the virtual sensor, whose node is $(stat -c '%U:%G %a' /dev/hidraw0)"
}

the_sensor_going_stops_the_service() {
    wait "$emulate" || fail "emulate ended with status $?"
    wait_for 300 unit_is inactive || fail "$unit is $(systemctl show -P ActiveState "$unit") after the sensor went"
    local result restarts
    result=$(systemctl show -P Result "$unit")
    restarts=$(systemctl show -P NRestarts "$unit")
    [ "$result" = success ] && [ "$restarts" = 0 ] \
        || fail "$unit ended with result $result after $restarts restarts when the sensor went"
    step "removing the sensor stopped $unit (result $result)"
}

the_recording_replays_alike() {
    [ "$(stat -c '%U %a' "$recording" 2>&1)" = "zelto-touch 600" ] \
        || fail "$recording is $(stat -c '%U %a' "$recording" 2>&1), not the service user's 600"
    replays_alike "$recording" service || fail "the service's recording does not replay to the session's events"
    step "the service saved $recording, which replays to the same $expected_count events"
}

# The replayed events carry the reports' arrival times, on the clock the key reader reads.
the_media_keys_reach_evdev() {
    wait "$keys" || fail "the key reader failed"
    awk -f "$disk/check-media-keys.awk" "$work/service.jsonl" "$work/keys.txt" > "$work/keys-check.err" \
        || fail "media keys differ from the table"
    step "media keys through evdev: $(cat "$work/keys-check.err")"
}

# systemd says nothing worse than notices about the unit, and the service logs (errors only) no
# more than the two faults the session brings: its firmware reset, and the unplug at its end.
the_journal_shows_no_error() {
    journalctl --no-pager -q -o cat -u "$unit" > "$work/unit-journal.log"
    journalctl --no-pager -q -o cat -u "$unit" -p warning > "$work/unit-warnings.err"
    [ ! -s "$work/unit-warnings.err" ] || fail "systemd warned about $unit"
    grep ' error: ' "$work/unit-journal.log" \
        | grep -v -e ' error: Disjoint image (frame number: [0-9]* -> 0)$' -e ' error: Lost /dev/hidraw0: ' \
        > "$work/unit-errors.err"
    [ ! -s "$work/unit-errors.err" ] || fail "$unit logged errors"
    grep -q "^Saved the recording to $recording$" "$work/unit-journal.log" || fail "$unit did not log its recording"
    step "the journal of $unit shows no error ($(wc -l < "$work/unit-journal.log") lines)"
}

# udevd's own announcements, not a made-up message: `run --wait --reconnect` finds the sensor when it
# appears, carries on when it goes, and finds it again (the kernel may give it another node). The
# service stays out of the way meanwhile, so that this run's opening of the node is what starts the
# playback.
run_waits_for_the_sensor_and_reconnects() {
    systemctl mask --runtime --quiet zelto-touch@.service || fail "cannot mask zelto-touch@.service"
    "$ZT" run --wait --reconnect --format jsonl --record "$work/wait.json" > "$work/wait.jsonl" 2> "$work/wait.err" &
    local run=$! session status
    wait_for 300 grep -q "^Waiting for a hidraw device that matches 5a54:0001 to appear$" "$work/wait.err" \
        || fail "run --wait did not wait"
    for session in 1 2; do
        "$ZT" emulate "$disk/session.json" > /dev/null 2> "$work/emulate-$session.err" || fail "emulate $session failed"
        wait_for 300 lost_the_sensor "$session" || fail "run --reconnect did not see sensor $session go"
    done
    kill -TERM "$run"
    wait "$run"
    status=$?
    [ "$status" -eq 0 ] || fail "run --wait ended with status $status on SIGTERM"
    systemctl unmask --runtime --quiet zelto-touch@.service
    [ "$(grep -c '^Found the sensor at /dev/hidraw[0-9]*$' "$work/wait.err")" -eq 2 ] \
        || fail "run did not find the sensor twice"
    has_lines "$work/wait.jsonl" $((2 * expected_count)) || fail "run printed too few events"
    replays_alike "$work/wait.json" session-1 && replays_alike "$work/wait-2.json" session-2 \
        || fail "the recordings of the two sessions do not replay to the session's events"
    step "run --wait --reconnect found the sensor through udevd twice; both sessions replay alike"
}

# The control interface on the system bus, against the service of a looping session: who may do
# what (polkit), what a root `ctl set` changes, and what `ctl save-recording` hands over.
ctl_user=zelto-ctl
as_ctl_user() { setpriv --reuid="$ctl_user" --regid="$ctl_user" --init-groups "$ZT" ctl "$@"; }
digitizer_events() { grep -c '"region": ' "$1"; }
# Follows the service a little longer than the session lasts (15 s), so that every event of it comes,
# and shorter than the recording's window of frames keeps (about 24 s of it).
follow_a_loop() { timeout 17 "$ZT" ctl follow --format jsonl > "$1" 2> "$1.err"; [ $? -eq 124 ]; }

a_looping_session_is_on_the_bus() {
    "$ZT" emulate --loop "$disk/session.json" > /dev/null 2> "$work/emulate-loop.err" &
    emulate=$!
    wait_for 300 unit_is active || fail "udev did not start $unit for the looping sensor"
    wait_for 300 sh -c "'$ZT' ctl list | grep -q '^hidraw0 '" || fail "$unit did not come on the system bus"
    step "$unit answers on the system bus: $("$ZT" ctl list)"
}

an_unprivileged_user_reads_once_granted() {
    echo "$ctl_user:x:1500:1500::/tmp:/bin/sh" >> /etc/passwd
    echo "$ctl_user:x:1500:" >> /etc/group
    as_ctl_user get Algs.HoldTimeoutMilliseconds > /dev/null 2> "$work/ctl-get-refused.err" \
        && fail "ctl get worked for $ctl_user before it was granted"
    grep -q 'polkit does not allow uid 1500' "$work/ctl-get-refused.err" \
        || fail "ctl get was refused without saying why"
    # The grant the package documents: membership of zelto-touch-control.
    sed -i "s/^zelto-touch-control:x:\([0-9]*\):$/zelto-touch-control:x:\1:$ctl_user/" /etc/group
    as_ctl_user get Algs.HoldTimeoutMilliseconds > "$work/ctl-get.log" 2>&1 || fail "ctl get failed once granted"
    as_ctl_user stats > "$work/ctl-stats.log" 2>&1 || fail "ctl stats failed once granted"
    grep -q '^Event statistics:$' "$work/ctl-stats.log" || fail "ctl stats printed no statistics"
    as_ctl_user set Algs.HoldTimeoutMilliseconds=400 > /dev/null 2> "$work/ctl-set-refused.err" \
        && fail "ctl set worked for $ctl_user"
    grep -q 'needs authentication as an administrator' "$work/ctl-set-refused.err" \
        || fail "ctl set was refused without saying why"
    step "polkit refused $ctl_user until granted, then let it read ($(cat "$work/ctl-get.log") ms hold timeout);" \
        "ctl set stays refused"
}

the_saved_recording_replays_to_what_the_reader_saw() {
    follow_a_loop "$work/followed.jsonl" || fail "ctl follow ended early"
    [ "$(digitizer_events "$work/followed.jsonl")" -gt 0 ] || fail "ctl follow saw no gesture"
    "$ZT" ctl save-recording -o "$work/fetched.json" 2> "$work/fetched.err" || fail "ctl save-recording failed"
    "$ZT" replay --fast --format jsonl "$work/fetched.json" > "$work/fetched.jsonl" 2>> "$work/fetched.err" \
        || fail "the fetched recording does not replay"
    # The recording keeps the last frames only: every line it holds from the first one followed on
    # is a line the reader saw.
    local first
    first=$(head -n 1 "$work/followed.jsonl")
    sed -n "\|^$first\$|,\$p" "$work/fetched.jsonl" > "$work/fetched-since.jsonl"
    [ -s "$work/fetched-since.jsonl" ] && head -n "$(wc -l < "$work/followed.jsonl")" "$work/fetched-since.jsonl" \
        | cmp -s - "$work/followed.jsonl" || fail "the fetched recording does not replay to the followed events"
    step "ctl follow saw $(wc -l < "$work/followed.jsonl") events; the fetched recording replays to them"
}

root_tunes_as_replay_predicts() {
    local setting=Algs.ActivationThreshold=1000000000
    "$ZT" replay --fast --format jsonl --set "$setting" "$disk/session.json" > "$work/predicted.jsonl" \
        || fail "replay --set failed"
    "$ZT" ctl set "$setting" > "$work/ctl-set.log" 2>&1 || fail "ctl set failed as root"
    sleep 2  # a gesture the write cut short ends before the following starts
    follow_a_loop "$work/tuned.jsonl" || fail "ctl follow ended early"
    [ "$(digitizer_events "$work/predicted.jsonl")" = 0 ] && [ "$(digitizer_events "$work/tuned.jsonl")" = 0 ] \
        || fail "after ctl set $setting the service's gestures differ from replay --set's"
    without_times "$work/tuned.jsonl" | sort -u > "$work/tuned-kinds.txt"
    without_times "$work/predicted.jsonl" | sort -u | cmp -s - "$work/tuned-kinds.txt" \
        || fail "after ctl set $setting the service's events differ from replay --set's"
    # The value comes back over the bus as a double, so it is compared as a number.
    "$ZT" ctl get Algs.ActivationThreshold | awk '{ exit !($1 == 1000000000) }' \
        || fail "ctl get does not read the new value"
    # A tuning file in /etc, reloaded, writes what ctl set wrote.
    "$ZT" ctl set Algs.ActivationThreshold=200 > /dev/null 2>&1 || fail "ctl set failed as root"
    mkdir -p /etc/zelto-touch/tuning.d
    echo "$setting" > /etc/zelto-touch/tuning.d/50-vm-test.conf
    "$ZT" ctl reload > "$work/ctl-reload.log" 2>&1 || fail "ctl reload failed"
    rm /etc/zelto-touch/tuning.d/50-vm-test.conf
    grep -q "^  Algs.ActivationThreshold=" "$work/ctl-reload.log" || fail "ctl reload did not write the tuning file"
    "$ZT" ctl get Algs.ActivationThreshold | awk '{ exit !($1 == 1000000000) }' \
        || fail "ctl reload did not write the file's value"
    kill -INT "$emulate"
    wait "$emulate"
    wait_for 300 unit_is inactive || fail "$unit did not stop when the looping sensor went"
    step "as root, ctl set $setting left the events replay --set predicts ($(wc -l < "$work/tuned.jsonl") lines);" \
        "a tuning file in /etc and ctl reload wrote it again"
}

dbus_checks=(a_looping_session_is_on_the_bus an_unprivileged_user_reads_once_granted
    the_saved_recording_replays_to_what_the_reader_saw root_tunes_as_replay_predicts)

# The checks in order; the first fault ends the run.
checks=(
    install_the_package
    expect_the_session
    the_sensor_starts_the_service
    the_sensor_going_stops_the_service
    the_recording_replays_alike
    the_media_keys_reach_evdev
    the_journal_shows_no_error
    "${dbus_checks[@]}"
    run_waits_for_the_sensor_and_reconnects
)
started=$SECONDS
for check in "${checks[@]}"; do
    "$check"
done
step "the checks took $((SECONDS - started)) s"
finish "VM-TEST-PASS"
