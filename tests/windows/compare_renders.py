#!/usr/bin/env python3
"""Renders the same settings with the Linux seqsynth-render and seqsynth.so and with the Windows
seqsynth-render.exe and seqsynth.dll under Wine, and compares the samples bit for bit."""
import argparse
import math
import os
import struct
import subprocess
import sys

RATE = 44100

# (name, arguments given to both tools); files named here are written by make_inputs().
CASES = [
    ("default program", ["--seconds", "10"]),
    ("program 7", ["--program", "7", "--seconds", "4"]),
    # Ten of the eighteen operators, then the other eight, with glide, sync and pulse widths moved.
    ("operators 1-10", ["--seconds", "4"] + [f"--param={20 + k}={k / 17:.6f}" for k in range(10)]
     + ["--param=38=0.6", "--param=47=0.7", "--param=36=0.2", "--param=45=0.8"]),
    ("operators 11-18", ["--seconds", "4"] + [f"--param={20 + k}={(10 + k) / 17:.6f}" for k in range(8)]
     + ["--param=39=0.4", "--param=46=0.3", "--param=41=0.9", "--param=37=0.7"]),
    ("arpeggio and tempo", ["--seconds", "4", "--param=58=1", "--param=55=0.5", "--param=56=1",
                            "--param=57=0.7", "--param=48=0.3", "--param=60=0.4"]),
    ("wave shapes over time", ["--seconds", "5", "--block", "64"]
     + [f"--at={i * 0.5:.1f}s:61={i / 9:.6f}" for i in range(10)]),
    ("live input", ["--seconds", "3", "--input", "input.wav", "--param=59=0"]),
    ("wave file", ["--seconds", "3", "--wave", "wave.wav", "--param=61=1"]),
    ("process entry, odd blocks, prefill", ["--seconds", "3", "--entry", "process", "--block", "37",
                                            "--prefill", "0.25", "--at=1s:program=3", "--at=2s:48=0.9"]),
]


def write_pcm16(path, samples, channels=1):
    data = b"".join(struct.pack("<h", s) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, channels, RATE, RATE * 2 * channels, 2 * channels, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def make_inputs(work):
    # A sweep as the live input; a two-channel file whose first channel is a lopsided saw.
    write_pcm16(os.path.join(work, "input.wav"),
                [int(20000 * math.sin(2 * math.pi * (110 + i / 400) * i / RATE)) for i in range(RATE * 3)])
    frames = []
    for i in range(3000):
        frames += [(i * 37) % 50000 - 25000, -i % 9000]
    write_pcm16(os.path.join(work, "wave.wav"), frames, channels=2)


def samples(path):
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt = 12, None
    while pos + 8 <= len(raw):
        tag, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            if fmt is None or fmt[0] != 3 or fmt[1] != 1 or fmt[5] != 32:
                raise ValueError(f"{path}: not mono 32-bit float ({fmt})")
            return body
        pos += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stderr}")
    return result.stderr


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--linux-render", required=True)
    ap.add_argument("--linux-plugin", required=True)
    ap.add_argument("--windows-render", required=True)
    ap.add_argument("--wine", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    make_inputs(a.work)

    failed = 0
    for number, (name, args) in enumerate(CASES):
        linux_out, windows_out = f"linux-{number}.wav", f"windows-{number}.wav"
        try:
            said = [run([a.linux_render, "--plugin", a.linux_plugin, "-o", linux_out, "--format", "float"] + args,
                        a.work),
                    run([a.wine, a.windows_render, "-o", windows_out, "--format", "float"] + args, a.work)]
            # A wave file that failed to load on both sides would still compare equal.
            if "--wave" in args and not all("loaded (plug-in answered 1)" in text for text in said):
                raise RuntimeError("the wave file was not loaded:\n" + "".join(said))
            lin = samples(os.path.join(a.work, linux_out))
            win = samples(os.path.join(a.work, windows_out))
        except (RuntimeError, ValueError) as e:
            print(f"FAIL {name}: {e}")
            failed += 1
            continue
        count = len(lin) // 4
        lin_words = struct.unpack(f"<{count}I", lin)
        if len(win) != len(lin):
            print(f"FAIL {name}: {len(win) // 4} samples from Windows, {count} from Linux")
            failed += 1
            continue
        win_words = struct.unpack(f"<{count}I", win)
        differing = [i for i in range(count) if lin_words[i] != win_words[i]]
        silent = all(w & 0x7FFFFFFF == 0 for w in lin_words)
        if differing:
            i = differing[0]
            as_float = lambda w: struct.unpack("<f", struct.pack("<I", w))[0]
            print(f"FAIL {name}: {len(differing)} of {count} samples differ, first at {i}: "
                  f"Linux {as_float(lin_words[i])!r} (0x{lin_words[i]:08x}), "
                  f"Windows {as_float(win_words[i])!r} (0x{win_words[i]:08x})")
            failed += 1
        elif silent:
            print(f"FAIL {name}: both renders are silent, which compares nothing")
            failed += 1
        else:
            print(f"ok   {name}: {count} samples identical")
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
