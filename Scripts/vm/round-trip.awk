# The kernel's whole round trip for each media key a gesture sent: from emulate's write of the
# report to uhid to the evdev time of the key's press at a reader, all on CLOCK_MONOTONIC.
# Usage: awk -f round-trip.awk WRITES.txt EVENTS.jsonl KEYS.txt
#   WRITES.txt:   `emulate --write-times` lines, when each report's write began (ns)
#   EVENTS.jsonl: `zelto-touch run --format jsonl` lines (t: the ns the service had the report)
#   KEYS.txt:     "<ns> <key> <value>" lines of the evdev key reader
# A press counts for the event just before it when it comes within 100 ms, once per event, so
# the repeats of a held volume key (every 250 ms, from the main loop) are left out; the event's
# report is the last one written before the service had it. Prints p50, p99 and max; exits 1
# when no press could be timed.

function field(line, name,    rest) {
    if (!match(line, "\"" name "\": \"?[^,\"}]*")) return ""
    rest = substr(line, RSTART, RLENGTH)
    sub("\"" name "\": \"?", "", rest)
    return rest
}

# The sample of rank ceil(percent/100 × n), counting from 1, of the sorted samples.
function at(percent,    rank) {
    rank = int((n * percent + 99) / 100)
    return sorted[rank < 1 ? 1 : rank]
}

FILENAME == ARGV[1] { writes[writeCount++] = $1 + 0; next }
FILENAME == ARGV[2] { events[eventCount++] = field($0, "t") + 0; next }
$3 == 1 {
    press = $1 + 0
    while (nextEvent < eventCount && events[nextEvent] <= press) nextEvent++
    event = nextEvent - 1
    if (event < 0 || used[event] || press - events[event] > 100000000) next
    used[event] = 1
    while (nextWrite < writeCount && writes[nextWrite] <= events[event]) nextWrite++
    if (nextWrite == 0) next
    samples[n++] = press - writes[nextWrite - 1]
}

END {
    if (n == 0) {
        print "no key press could be timed against its report's write"
        exit 1
    }
    for (i = 0; i < n; i++) {  # insertion sort: a session has a few dozen presses
        value = samples[i]
        for (j = i; j > 0 && sorted[j] > value; j--) sorted[j + 1] = sorted[j]
        sorted[j + 1] = value
    }
    printf "uhid write to evdev key, %d presses: p50 %.1f us, p99 %.1f us, max %.1f us\n", \
        n, at(50) / 1000, at(99) / 1000, sorted[n] / 1000
}
