# Checks the media keys a session sent against the gestures it printed, by the README's table.
# Usage: awk -f check-media-keys.awk EVENTS.jsonl KEYS.txt
#   EVENTS.jsonl: `zelto-touch run --format jsonl` lines (t: CLOCK_MONOTONIC ns of the report)
#   KEYS.txt:     "<ns> <key> <value>" lines of the evdev key reader, on the same clock
# Taps and play/pause holds press their key once, just after the event. A volume hold presses
# its key at once and then every 250 ms until the hold ends, is cancelled or moves onto
# play/pause: never faster (the k-th repeat comes no earlier than k intervals after the start),
# and on a machine that stalls never catching up, so fewer may come; at least half must. Every
# press must fall between its gesture's start and end plus `lag`: the time a slow machine (software
# emulation on a busy host) may take to send a key after the report that called for it.
# Runs of the same key are compared as one run. Prints a summary; exits 1 with the difference.

function field(line, name,    rest) {
    if (!match(line, "\"" name "\": \"?[^,\"}]*")) return ""
    rest = substr(line, RSTART, RLENGTH)
    sub("\"" name "\": \"?", "", rest)
    return rest
}

function tapKey(region) {
    return region == 1 ? "KEY_PLAYPAUSE" : region == 2 ? "KEY_VOLUMEDOWN" : region == 3 ? "KEY_VOLUMEUP" : ""
}

function volumeKey(region) { return region == 2 ? "KEY_VOLUMEDOWN" : region == 3 ? "KEY_VOLUMEUP" : "" }

# Adds between low and high presses of key, all within [from, to], to the expected runs.
function expect(key, low, high, from, to) {
    if (expectedRuns == 0 || expectedKey[expectedRuns] != key) {
        expectedRuns++
        expectedKey[expectedRuns] = key
        expectedFrom[expectedRuns] = from
    }
    expectedLow[expectedRuns] += low
    expectedHigh[expectedRuns] += high
    expectedTo[expectedRuns] = to
}

function stopRepeating(t,    nominal) {
    if (repeatKey == "") return
    nominal = int((t - repeatStart + interval - 1) / interval)
    expect(repeatKey, nominal > 1 ? int(nominal / 2) : 1, int((t + lag - repeatStart) / interval) + 1,
           repeatStart, t + lag)
    repeatKey = ""
}

function startRepeating(key, t) {
    stopRepeating(t)
    repeatKey = key
    repeatStart = t
}

function press(key, t) { expect(key, 1, 1, t, t + lag) }

BEGIN { interval = 250000000; lag = 500000000 }

FNR == NR {
    event = field($0, "event")
    region = field($0, "region") + 0
    t = field($0, "t") + 0
    if (event == "tap") {
        if (tapKey(region) != "") press(tapKey(region), t)
    } else if (event == "hold-start") {
        if (region == 1) press("KEY_VOICECOMMAND", t)
        else if (volumeKey(region) != "") startRepeating(volumeKey(region), t)
    } else if (event == "hold-change") {
        if (volumeKey(region) != "") startRepeating(volumeKey(region), t)
        else stopRepeating(t)
    } else if (event == "hold-end" || event == "cancel") {
        stopRepeating(t)
    }
    next
}

$3 == 1 {
    if (actualRuns == 0 || actualKey[actualRuns] != $2) {
        actualKey[++actualRuns] = $2
        actualFirst[actualRuns] = $1
    }
    actualCount[actualRuns]++
    actualLast[actualRuns] = $1
    presses++
}
$3 == 0 { releases++ }

END {
    if (repeatKey != "") { print "a volume hold never ended"; exit 1 }
    for (i = 1; i <= (expectedRuns > actualRuns ? expectedRuns : actualRuns); i++) {
        line = sprintf("run %d: expected %s x%d..%d, got %s x%d", i, expectedKey[i], expectedLow[i], expectedHigh[i],
                       actualKey[i], actualCount[i])
        if (expectedKey[i] != actualKey[i] || actualCount[i] < expectedLow[i] || actualCount[i] > expectedHigh[i]) {
            print line
            bad = 1
        } else if (actualFirst[i] < expectedFrom[i] || actualLast[i] > expectedTo[i]) {
            line = sprintf("%s pressed from %.3f s to %.3f s, outside its gestures (%.3f s to %.3f s)", actualKey[i],
                           actualFirst[i] / 1e9, actualLast[i] / 1e9, expectedFrom[i] / 1e9, expectedTo[i] / 1e9)
            print line
            bad = 1
        } else {
            summary = summary (summary == "" ? "" : ", ") sprintf("%s x%d (%d..%d)", actualKey[i], actualCount[i],
                                                                 expectedLow[i], expectedHigh[i])
        }
    }
    if (presses != releases) { print presses " presses but " releases " releases"; bad = 1 }
    if (bad) exit 1
    print summary
}
