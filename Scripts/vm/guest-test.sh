#!/bin/busybox sh
# The kernel tests, run as init inside the virtual machine that Scripts/vm/run.sh boots: the
# virtual sensor (zelto-touch emulate through uhid) and `zelto-touch run` on its hidraw node,
# with media keys through uinput read back through evdev. The result is one line on the console,
# "VM-TEST-PASS" or "VM-TEST-FAIL: why" followed by the logs; then the machine powers off.
export PATH=/bin
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
cd /tmp

# ZT (zelto-touch), KEY_EVENTS (the evdev key reader), FEATURE_REPORT (the hidraw feature
# report reader), RECORDING (the session to play)
. /vm-test.env

finish() {
    echo "$1"
    poweroff -f
}

fail() {
    for log in /tmp/*.err /tmp/*.jsonl /tmp/keys.txt /tmp/devices.txt /tmp/round-trip.txt; do
        [ -s "$log" ] && { echo "---- $log"; cat "$log"; }
    done
    finish "VM-TEST-FAIL: $*"
}

step() { echo "vm-test: $*"; }

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    tenths=$1
    shift
    while ! "$@"; do
        tenths=$((tenths - 1))
        [ "$tenths" -gt 0 ] || return 1
        sleep 0.1
    done
}

has_lines() { [ "$(wc -l < "$1")" -ge "$2" ]; }
without_times() { sed 's/, "t": [0-9]*}$/}/' "$1"; }
same_events() { without_times "$1" | cmp -s - /tmp/expected-events.txt; }
replays_alike() { "$ZT" replay --fast --format jsonl "$1" > "$1.jsonl" 2> "$1.err" && same_events "$1.jsonl"; }

while read -r module; do
    insmod "/modules/$module" || fail "cannot load $module"
done < /modules/order
step "modules loaded: $(tr '\n' ' ' < /modules/order)"

# A user without rights, for the permission messages.
echo 'root:x:0:0:root:/tmp:/bin/sh' > /etc/passwd
echo 'nobody:x:65534:65534:nobody:/tmp:/bin/sh' >> /etc/passwd
echo 'root:x:0:' > /etc/group
echo 'nogroup:x:65534:' >> /etc/group

"$ZT" replay --fast --format jsonl "$RECORDING" > /tmp/expected.jsonl 2> /tmp/replay.err || fail "replay failed"
without_times /tmp/expected.jsonl > /tmp/expected-events.txt
expected_count=$(wc -l < /tmp/expected.jsonl)
[ "$expected_count" -gt 0 ] || fail "the session replays to no events"
step "the session replays to $expected_count events"

su nobody -c "$ZT emulate $RECORDING" > /dev/null 2> /tmp/emulate-nobody.err && fail "emulate ran without rights"
grep -q "Permission denied opening /dev/uhid" /tmp/emulate-nobody.err || fail "emulate without rights: no clear message"
step "emulate without rights: $(cat /tmp/emulate-nobody.err)"

"$ZT" emulate --write-times /tmp/writes.txt "$RECORDING" > /dev/null 2> /tmp/emulate.err &
emulate=$!
wait_for 100 ls /sys/class/hidraw/hidraw0 > /dev/null 2>&1 || fail "no hidraw node for the virtual sensor"
"$ZT" devices > /tmp/devices.txt 2>&1 || fail "devices failed"
grep -q '^/dev/hidraw0 *5a54:0001 *USB *ok *yes *ZeltoTouch Emulated Sensor$' /tmp/devices.txt \
    || fail "devices does not show the virtual sensor"
step "devices: $(grep hidraw0 /tmp/devices.txt)"

su nobody -c "$ZT run" > /dev/null 2> /tmp/run-nobody.err && fail "run ran without rights"
grep -q "Permission denied opening /dev/hidraw0" /tmp/run-nobody.err || fail "run without rights: no clear message"
step "run without rights: $(cat /tmp/run-nobody.err)"

"$KEY_EVENTS" "ZeltoTouch media keys" 60 > /tmp/keys.txt 2> /tmp/keys.err &
keys=$!
"$ZT" run --keys --latency --format jsonl --record /tmp/run.json > /tmp/run.jsonl 2> /tmp/run.err &
run=$!
# While it plays, the sensor answers feature reports through the kernel, as the service asks.
wait_for 100 has_lines /tmp/run.jsonl 1 || fail "run printed no event"
report=$("$FEATURE_REPORT" /dev/hidraw0 0x1f 2> /tmp/feature-report.err) || fail "no feature report 0x1f"
[ "$report" = "1f 10 27 00 00" ] || fail "feature report 0x1f reads $report"
report=$("$FEATURE_REPORT" /dev/hidraw0 0x04 2>> /tmp/feature-report.err) || fail "no feature report 0x04"
[ "$report" = "04 03 0e 02 9a 01 00 00" ] || fail "feature report 0x04 reads $report"
"$FEATURE_REPORT" /dev/hidraw0 0x55 2>> /tmp/feature-report.err && fail "feature report 0x55 read: the sensor has none"
step "feature reports through hidraw during playback: 0x1f and 0x04 as the sensor keeps them, 0x55 refused"

wait_for 600 has_lines /tmp/run.jsonl "$expected_count" || fail "run printed too few events"
same_events /tmp/run.jsonl || fail "run printed other events than replay"
step "run printed the same $expected_count events as replay"

kill -USR1 "$run" || fail "run ended before the sensor went"
wait_for 100 grep -q "Saved the recording" /tmp/run.err || fail "SIGUSR1 saved no recording"
cp /tmp/run.json /tmp/usr1.json
replays_alike /tmp/usr1.json || fail "the recording saved on SIGUSR1 does not replay to the same events"
step "the recording saved on SIGUSR1 replays to the same events"

wait "$emulate" || fail "emulate ended with status $?"
grep -q "removing the virtual sensor" /tmp/emulate.err || fail "emulate did not remove the sensor"
wait "$run"
status=$?
[ "$status" -eq 1 ] || fail "run ended with status $status when the sensor went, not 1"
grep -q "Lost the sensor at /dev/hidraw0" /tmp/run.err || fail "run did not say it lost the sensor"
[ "$(grep -c "Saved the recording" /tmp/run.err)" -eq 2 ] || fail "run did not save the recording again at the end"
replays_alike /tmp/run.json || fail "the recording saved at the end does not replay to the same events"
step "removing the sensor ended run with status 1 after saving a recording that replays the same"
grep -q "^latency report-to-callback: p50 " /tmp/run.err || fail "run --latency printed no latency"
grep "^latency " /tmp/run.err | while read -r line; do step "run: $line"; done

wait "$keys" || fail "the key reader failed"
awk -f /check-media-keys.awk /tmp/run.jsonl /tmp/keys.txt > /tmp/keys-check.err \
    || fail "media keys differ from the table"
step "media keys: $(cat /tmp/keys-check.err)"
awk -f /round-trip.awk /tmp/writes.txt /tmp/run.jsonl /tmp/keys.txt > /tmp/round-trip.txt 2>&1 \
    || fail "the kernel round trip: $(cat /tmp/round-trip.txt)"
step "kernel round trip, $(cat /tmp/round-trip.txt)"

finish "VM-TEST-PASS"
