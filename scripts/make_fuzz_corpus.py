#!/usr/bin/env python3
"""Writes seed inputs for a fuzz target into a directory.

Usage: scripts/make_fuzz_corpus.py DIR [TARGET]   (TARGET defaults to wav_fuzz; a target with no
seeds listed here starts from an empty corpus)
"""

import os
import struct
import sys


def riff(*chunks):
    body = b"".join(chunks)
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body


def fmt(channels, bits=16, size=16, extra=b""):
    block = channels * bits // 8
    return b"fmt " + struct.pack("<IHHIIHH", size, 1, channels, 44100, 44100 * block, block, bits) + extra


def data(frames, channels, size=None):
    samples = b"".join(struct.pack("<h", ((n * 7919 + c * 131) % 65536) - 32768)
                       for n in range(frames) for c in range(channels))
    return b"data" + struct.pack("<i", len(samples) if size is None else size) + samples


def chunk(ident, payload, size=None):
    return ident + struct.pack("<i", len(payload) if size is None else size) + payload


def wav_seeds():
    return {
        "mono.wav": riff(fmt(1), data(64, 1)),
        "stereo.wav": riff(fmt(2), data(64, 2)),
        "three.wav": riff(fmt(3), data(20, 3)),
        "two_fmt.wav": riff(fmt(1), fmt(2), data(16, 2)),
        "data_first.wav": riff(data(8, 1), fmt(1)),
        "empty_data.wav": riff(fmt(1), data(0, 1)),
        "audi.wav": riff(fmt(1), b"Audi", data(8, 1)),
        "list.wav": riff(chunk(b"LIST", b"INFOabcd"), fmt(1), data(8, 1), chunk(b"junk", b"x")),
        "odd_chunk.wav": riff(chunk(b"junk", b"abc"), fmt(1), data(8, 1)),
        "padded_chunk.wav": riff(chunk(b"junk", b"abc", 3) + b"\0", fmt(1), data(8, 1)),
        "fmt18.wav": riff(fmt(1, size=18, extra=b"\0\0"), data(8, 1)),
        "truncated.wav": riff(fmt(2), data(32, 2))[:-37],
        "huge.wav": riff(fmt(1), data(2, 1, size=0x7FFFFFFF)),
        "negative.wav": riff(fmt(1), data(2, 1, size=-4)),
        "negative_skip.wav": riff(fmt(1), chunk(b"junk", b"", -8), data(4, 1)),
        "eight_bit.wav": riff(fmt(1, bits=8), data(9, 1)),
        "header_only.wav": riff(),
    }


SEEDS = {"wav_fuzz": wav_seeds}


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    target = sys.argv[2] if len(sys.argv) > 2 else "wav_fuzz"
    os.makedirs(out, exist_ok=True)
    for name, content in SEEDS.get(target, dict)().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
