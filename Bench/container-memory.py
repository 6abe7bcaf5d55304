#!/usr/bin/env python3
"""Peak memory of reading hostile and normal recording containers.

Writes one container per shape into a temporary folder, runs `zelto-touch info FILE` on each in a
process of its own and prints the peak resident memory (the kernel's maximum resident set size,
as `/usr/bin/time` reports it) against the file's size, and whether the file was read or
refused. Shapes run one after another, never side by side: before the reader was bounded, some
of them took gigabytes.

    Bench/container-memory.py [--bin build/default/Tools/zelto-touch] [--plugin PATH] [--scale 1] [--only NAME]...

--scale shrinks or grows every hostile shape (0.1 for a quick look); the normal recording is
a `demo` recording repeated to about 47 MB whatever the scale.
"""

import argparse
import os
import re
import subprocess
import tempfile


def container(frames):
    return '{"Version":2,"Frames":[' + ",".join(frames) + "]}"


def value_frame(kind, value):
    return '{"Type":"%s","Timestamp":1,"Key":"K","Value":%s}' % (kind, value)


def repeated(element, count):
    return "[" + ",".join([element] * count) + "]"


def hostile_shapes(scale):
    """Name and maker of each hostile container, made only when its turn comes."""
    n = lambda count: max(1, int(count * scale))
    return {
        # One Metadata value of 25 million zeros (47.7 MiB).
        "zeros": lambda: container([value_frame("Metadata", repeated("0", n(25_000_000)))]),
        # Numbers each in an array of its own.
        "nested": lambda: container([value_frame("Metadata", repeated("[0]", n(12_000_000)))]),
        "empty-arrays": lambda: container([value_frame("Metadata", repeated("[]", n(16_000_000)))]),
        # One object of many members.
        "object": lambda: container([value_frame(
            "Metadata", "{" + ",".join('"%d":0' % i for i in range(n(4_000_000))) + "}")]),
        # A State value of 4 million numbers (16 MB), the value `info` shortens.
        "state-numbers": lambda: container([value_frame("State", repeated("0.5", n(4_000_000)))]),
        # State frames as small as they come, each with a key of its own.
        "tiny-frames": lambda: container(
            ['{"Type":"State","Timestamp":1,"Key":"%d"}' % i for i in range(n(1_200_000))]),
    }


def normal_recordings(binary, plugin, folder, target_bytes=47_000_000):
    """A demo recording repeated with shifted timestamps, as version 2 and as version 1."""
    demo = os.path.join(folder, "demo.json")
    plugin_option = ["--plugin", plugin] if plugin else []
    subprocess.run([binary, "demo", "--record", demo] + plugin_option, check=True, stdout=subprocess.DEVNULL)
    text = open(demo).read()
    os.remove(demo)
    frames = text[text.index('"Frames":[') + len('"Frames":['):text.rindex("]}")]
    stamps = [int(t) for t in re.findall(r'"Timestamp":(\d+)', frames)]
    span = max(stamps) - min(stamps) + 10_000_000
    copies = max(1, target_bytes // len(text))

    def shifted(i):
        return re.sub(r'"Timestamp":(\d+)', lambda m: '"Timestamp":%d' % (int(m.group(1)) + i * span), frames)

    def version2():
        return '{"Version":2,"Frames":[' + ",".join(shifted(i) for i in range(copies)) + "]}"

    def version1():  # a report's hex text under "Report": read the general way
        text = re.sub(r'("Type":"InputReport","Timestamp":\d+),"Data":', r'\1,"Report":', version2())
        return text.replace('{"Version":2,', '{"Version":1,', 1)

    return {"normal": version2, "normal-version-1": version1}


def peak_of(binary, path):
    """Peak resident MB, exit status and the last line of stderr of `info PATH`, as /usr/bin/time
    measures it: the command starts from that small process, not from this one, whose resident
    memory a forked child would count as its own."""
    with tempfile.TemporaryFile("w+") as errors, tempfile.NamedTemporaryFile("r") as peak:
        status = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", peak.name, binary, "info", path],
                                stdout=subprocess.DEVNULL, stderr=errors).returncode
        errors.seek(0)
        lines = errors.read().strip().splitlines()
        return int(peak.read().split()[-1]) / 1024.0, status, lines[-1] if lines else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/default/Tools/zelto-touch")
    parser.add_argument("--plugin", help="the plug-in module for the demo (default: the one built with --bin)")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--only", action="append", help="measure only this shape (repeatable)")
    options = parser.parse_args()
    binary = os.path.abspath(options.bin)
    print("| Shape | File | Peak RSS | Peak / file | Outcome |")
    print("| --- | --- | --- | --- | --- |")
    with tempfile.TemporaryDirectory() as folder:
        shapes = hostile_shapes(options.scale)
        if not options.only or any(name.startswith("normal") for name in options.only):
            shapes.update(normal_recordings(binary, options.plugin, folder))
        for name, make in shapes.items():
            if options.only and name not in options.only:
                continue
            path = os.path.join(folder, name + ".json")
            with open(path, "w") as out:
                out.write(make())
            size = os.path.getsize(path) / 1e6
            peak, status, message = peak_of(binary, path)
            outcome = "read" if status == 0 else message.replace(path, name + ".json")
            print("| %s | %.1f MB | %.1f MB | %.2f× | %s |" % (name, size, peak, peak / size, outcome), flush=True)
            os.remove(path)


if __name__ == "__main__":
    main()
