#!/bin/bash
# The package's path on a real system, run inside the virtual machine that Scripts/vm-systemd/run.sh
# boots, by zelto-vm-test.service once systemd has brought the system up: apt installs the package,
# the virtual sensor (zelto-touch emulate through uhid) makes udev start zelto-touch@hidraw0.service,
# whose media keys are read back through evdev and whose field recording must replay to the
# session's events; the control interface tunes a running session exactly as replay predicts, a new
# session takes the tuning files, a field recording ends after an idle gap, and
# `run --wait --reconnect` follows the sensor through udevd. The result is one line on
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
field=/var/lib/zelto-touch/EMU-0001  # the emulated sensor's unique id names its folder
recording=  # the first session's field recording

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
field_files() { ls "$field" 2> /dev/null | grep -E '^[0-9]{8}T[0-9]{6}Z(-[0-9]+)?\.json$'; }
# The lines of $2 appear in $1, in order, from $2's first line on: a follower saw what the replay prints.
same_lines_from_first() {
    local first
    first=$(head -n 1 "$2")
    [ -s "$2" ] && sed -n "\|^$first\$|,\$p" "$1" | head -n "$(wc -l < "$2")" | cmp -s - "$2"
}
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

the_field_recording_replays_alike() {
    [ "$(field_files | wc -l)" = 1 ] || fail "the session left $(field_files | wc -l) field recordings in $field"
    recording=$field/$(field_files)
    [ "$(stat -c '%U %a' "$recording" "$field" 2>&1 | tr '\n' ' ')" = "zelto-touch 600 zelto-touch 700 " ] \
        || fail "$recording and its folder are $(stat -c '%U %a' "$recording" "$field" 2>&1 | tr '\n' ' ')"
    replays_alike "$recording" service || fail "the field recording does not replay to the session's events"
    step "the service kept the field recording $recording, which replays to the same $expected_count events"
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
    grep -q "^Saved the field recording $recording$" "$work/unit-journal.log" || fail "$unit did not log its recording"
    step "the journal of $unit shows no error ($(wc -l < "$work/unit-journal.log") lines)"
}

# udevd's own announcements, not a made-up message: `run --wait --reconnect` finds the sensor when it
# appears, carries on when it goes, and finds it again (the kernel may give it another node). The
# service stays out of the way meanwhile, so that this run's opening of the node is what starts the
# playback.
run_waits_for_the_sensor_and_reconnects() {
    [ "$(systemctl is-active systemd-udevd.service)" = active ] || fail "udevd does not run"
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
    # The recording began before the follower: every line from the first one followed on is a line it saw.
    same_lines_from_first "$work/fetched.jsonl" "$work/followed.jsonl" \
        || fail "the fetched recording does not replay to the followed events"
    step "ctl follow saw $(wc -l < "$work/followed.jsonl") events; the fetched recording replays to them"
}

# A setting that changes the session's events without silencing them: fewer holds.
setting=Algs.HoldTimeoutMilliseconds=1000

# After $1 wrote $setting, what a follower sees is, line for line, what `replay --set` of the saved
# recording (the same reports) prints, and not what the key's default would give. NAME: $2.
events_are_as_replay_predicts() {
    sleep 2  # a gesture the write cut short ends before the following starts
    follow_a_loop "$work/$2.jsonl" || fail "ctl follow ended early"
    [ "$(digitizer_events "$work/$2.jsonl")" -gt 0 ] || fail "after $1 the service made no gesture"
    "$ZT" ctl save-recording -o "$work/$2-saved.json" 2> "$work/$2-saved.err" || fail "ctl save-recording failed"
    "$ZT" replay --fast --format jsonl --set "$setting" "$work/$2-saved.json" > "$work/$2-predicted.jsonl" \
        2>> "$work/$2-saved.err" || fail "replay --set failed"
    same_lines_from_first "$work/$2-predicted.jsonl" "$work/$2.jsonl" \
        || fail "after $1 the service's events differ from those replay --set $setting predicts"
    "$ZT" replay --fast --format jsonl --set "$default_setting" "$work/$2-saved.json" > "$work/$2-default.jsonl" \
        2>> "$work/$2-saved.err" || fail "replay --set failed"
    ! same_lines_from_first "$work/$2-default.jsonl" "$work/$2.jsonl" || fail "$setting changed no event"
}

root_tunes_as_replay_predicts() {
    default_setting=Algs.HoldTimeoutMilliseconds=$("$ZT" ctl get Algs.HoldTimeoutMilliseconds)
    "$ZT" ctl set "$setting" > "$work/ctl-set.log" 2>&1 || fail "ctl set failed as root"
    events_are_as_replay_predicts "ctl set" tuned
    # The value comes back over the bus as a number of its own kind, so it is compared as a number.
    "$ZT" ctl get Algs.HoldTimeoutMilliseconds | awk '{ exit !($1 == 1000) }' \
        || fail "ctl get does not read the new value"
    # A tuning file in /etc, reloaded, changes the events the same way.
    "$ZT" ctl set "$default_setting" > /dev/null 2>&1 || fail "ctl set failed as root"
    mkdir -p /etc/zelto-touch/tuning.d
    echo "$setting" > /etc/zelto-touch/tuning.d/50-vm-test.conf
    "$ZT" ctl reload > "$work/ctl-reload.log" 2>&1 || fail "ctl reload failed"
    rm /etc/zelto-touch/tuning.d/50-vm-test.conf
    grep -q "^  $setting$" "$work/ctl-reload.log" || fail "ctl reload did not write the tuning file"
    events_are_as_replay_predicts "ctl reload" reloaded
    kill -INT "$emulate"
    wait "$emulate"
    wait_for 300 unit_is inactive || fail "$unit did not stop when the looping sensor went"
    step "as root, ctl set $setting, then a tuning file in /etc and ctl reload, gave exactly the events" \
        "replay --set predicts ($(wc -l < "$work/tuned.jsonl") and $(wc -l < "$work/reloaded.jsonl") lines)"
}

# The event lines a session printed, or a replay prints, without their times.
event_columns() { grep -E '^ *[0-9]+\.[0-9]{3} s  ' | sed -E 's/^ *[0-9]+\.[0-9]{3} s  //'; }

# A new session reads the tuning files in /etc: the service prints the events that replay --settings
# of the same reports (its field recording) predicts, which are not the defaults'.
a_new_session_takes_the_tuning_files() {
    local tuning=/etc/zelto-touch/tuning.d/50-vm-test.conf before invocation new
    mkdir -p /etc/zelto-touch/tuning.d
    echo "$setting" > "$tuning"
    cp "$tuning" "$work/tuning.conf"
    before=$(field_files)
    "$ZT" emulate "$disk/session.json" > /dev/null 2> "$work/emulate-tuned.err" &
    emulate=$!
    wait_for 300 unit_is active || fail "udev did not start $unit for the tuned session"
    invocation=$(systemctl show -P InvocationID "$unit")
    wait "$emulate" || fail "emulate ended with status $?"
    wait_for 300 unit_is inactive || fail "$unit did not stop after the tuned session"
    rm "$tuning"
    new=$(comm -13 <(echo "$before") <(field_files))
    [ "$(echo "$new" | grep -c .)" = 1 ] || fail "the tuned session left no field recording of its own"
    journalctl --sync
    journalctl --no-pager -q -o cat _SYSTEMD_INVOCATION_ID="$invocation" | event_columns > "$work/tuned-session.txt"
    "$ZT" replay --fast --settings "$work/tuning.conf" "$field/$new" 2> "$work/tuned-replay.err" | event_columns \
        > "$work/tuned-predicted.txt" || fail "replay --settings failed"
    [ -s "$work/tuned-session.txt" ] && cmp -s "$work/tuned-session.txt" "$work/tuned-predicted.txt" \
        || fail "the tuned session's events differ from those replay --settings predicts"
    "$ZT" replay --fast "$disk/session.json" | event_columns | cmp -s - "$work/tuned-session.txt" \
        && fail "the tuning file changed no event of the new session"
    step "a new session with $setting in /etc printed the $(wc -l < "$work/tuned-session.txt") events" \
        "replay --settings predicts for its field recording"
}

# With a short idle gap, a session of two taps far apart leaves two field recordings, one tap each.
a_field_recording_ends_after_an_idle_gap() {
    local dropin=/run/systemd/system/zelto-touch@.service.d before new file
    mkdir -p "$dropin"
    printf '[Service]\nExecStart=\nExecStart=%s\n' "$ZT run --device /dev/%I --keys --dbus --exit-on-unplug \
--field-recordings /var/lib/zelto-touch --field-idle-gap 2" > "$dropin/50-vm-test.conf"
    systemctl daemon-reload
    printf 'idle 1000ms\ntap play-pause 120ms\nidle 4500ms\ntap volume-up 120ms\nidle 1000ms\n' > "$work/gap.txt"
    "$ZT" demo --script "$work/gap.txt" --record "$work/gap.json" > /dev/null 2> "$work/gap-demo.err" \
        || fail "demo --record failed"
    before=$(field_files)
    "$ZT" emulate "$work/gap.json" > /dev/null 2> "$work/emulate-gap.err" || fail "emulate failed"
    wait_for 300 unit_is inactive || fail "$unit did not stop after the session with a gap"
    rm "$dropin/50-vm-test.conf"
    systemctl daemon-reload
    new=$(comm -13 <(echo "$before") <(field_files))
    [ "$(echo "$new" | grep -c .)" = 2 ] || fail "the session with a gap left these field recordings: $new"
    for file in $new; do
        [ "$("$ZT" replay --fast --format jsonl "$field/$file" | grep -c '"event": "tap"')" = 1 ] \
            || fail "the field recording $file does not hold one tap"
    done
    step "after an idle gap the service began a new field recording: $(echo $new)"
}

dbus_checks=(a_looping_session_is_on_the_bus an_unprivileged_user_reads_once_granted
    the_saved_recording_replays_to_what_the_reader_saw root_tunes_as_replay_predicts)

# The checks in order; the first fault ends the run.
checks=(
    install_the_package
    expect_the_session
    the_sensor_starts_the_service
    the_sensor_going_stops_the_service
    the_field_recording_replays_alike
    the_media_keys_reach_evdev
    the_journal_shows_no_error
    "${dbus_checks[@]}"
    a_new_session_takes_the_tuning_files
    a_field_recording_ends_after_an_idle_gap
    run_waits_for_the_sensor_and_reconnects
)
started=$SECONDS
for check in "${checks[@]}"; do
    "$check"
done
step "the checks took $((SECONDS - started)) s"
finish "VM-TEST-PASS"
