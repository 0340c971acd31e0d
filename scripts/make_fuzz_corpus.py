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


def fmt(channels, bits=16, size=16, extra=b"", tag=1):
    block = channels * bits // 8
    return b"fmt " + struct.pack("<IHHIIHH", size, tag, channels, 44100, 44100 * block, block, bits) + extra


GUID_TAIL = bytes.fromhex("000000001000800000aa00389b71")


def extensible(channels, bits, sub_tag, valid=None):
    ext = struct.pack("<HHIH", 22, bits if valid is None else valid, 3, sub_tag) + GUID_TAIL
    return fmt(channels, bits, size=40, extra=ext, tag=0xFFFE)


def samples(frames, channels, width, is_float=False):
    out = bytearray()
    for n in range(frames):
        for c in range(channels):
            s = ((n * 7919 + c * 131) % 65536) - 32768
            if is_float:
                out += struct.pack("<f" if width == 4 else "<d", s / 32768)
            elif width == 1:
                out += bytes([(s >> 8) + 128])
            else:
                out += (s << (8 * (width - 2))).to_bytes(width, "little", signed=True)
    return bytes(out)


def data_as(frames, channels, width, is_float=False, size=None):
    body = samples(frames, channels, width, is_float)
    return b"data" + struct.pack("<i", len(body) if size is None else size) + body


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
        "pcm8_stereo.wav": riff(fmt(2, bits=8), data_as(16, 2, 1)),
        "pcm24.wav": riff(fmt(1, bits=24), data_as(16, 1, 3)),
        "pcm24_three.wav": riff(fmt(3, bits=24), data_as(8, 3, 3)),
        "pcm24_truncated.wav": riff(fmt(2, bits=24), data_as(10, 2, 3))[:-4],
        "pcm24_huge.wav": riff(fmt(1, bits=24), data_as(3, 1, 3, size=0x7FFFFFFE)),
        "pcm32.wav": riff(fmt(2, bits=32), data_as(8, 2, 4)),
        "float32.wav": riff(fmt(1, bits=32, size=18, extra=b"\0\0", tag=3), chunk(b"fact", struct.pack("<I", 8)),
                            data_as(8, 1, 4, True)),
        "float32_specials.wav": riff(fmt(1, bits=32, tag=3),
                                     b"data" + struct.pack("<I", 24) + struct.pack("<6f", 1.0, -1.0, 2.0, float("nan"),
                                                                                   float("inf"), 0.5 / 32768)),
        "float64.wav": riff(fmt(2, bits=64, tag=3), data_as(8, 2, 8, True)),
        "ext_pcm24.wav": riff(extensible(2, 24, 1), data_as(8, 2, 3)),
        "ext_pcm20in24.wav": riff(extensible(1, 24, 1, valid=20), data_as(8, 1, 3)),
        "ext_float32.wav": riff(extensible(6, 32, 3), data_as(4, 6, 4, True)),
        "ext_adpcm.wav": riff(extensible(1, 4, 0x11), data(8, 1)),
        "ext_short.wav": riff(fmt(1, size=18, extra=b"\0\0", tag=0xFFFE), data(8, 1)),
        "ima_adpcm.wav": riff(fmt(1, bits=4, size=20, extra=struct.pack("<HH", 2, 505), tag=0x11), data(8, 1)),
        "alaw.wav": riff(fmt(1, bits=8, size=18, extra=b"\0\0", tag=6), data_as(8, 1, 1)),
        "pcm12.wav": riff(fmt(1, bits=12), data(8, 1)),
    }


# lv2_atom_fuzz: the URIs' fixed numbers (the order of kUris in fuzz/lv2_atom_fuzz.cpp, from 1).
(SEQUENCE, OBJECT, PATH, STRING, URID, PATCH_SET, PATCH_GET, PATCH_PROPERTY, PATCH_VALUE, WAVE, WAVE_STATUS,
 OUTCOME, EVENT_TRANSFER, INT, LONG, FLOAT, DOUBLE, POSITION, SPEED, BAR, BAR_BEAT, BEAT_UNIT, BEATS_PER_BAR,
 BEATS_PER_MINUTE, FRAME, MIDI_EVENT, REASON, VECTOR, PLAY_POSITION, STEPS, SAMPLES) = range(1, 32)


def padded(b):
    return b + b"\0" * (-len(b) % 8)


def atom(atom_type, body):
    return struct.pack("<II", len(body), atom_type) + body


def lv2_object(otype, *properties):
    body = struct.pack("<II", 0, otype)
    for key, value in properties:
        body += padded(struct.pack("<II", key, 0) + value)
    return atom(OBJECT, body)


def event(value, frames=0):
    return struct.pack("<q", frames) + padded(value)


def text(atom_type, s):
    return atom(atom_type, s.encode() + b"\0")


def lv2_atom_seeds():
    wave = (PATCH_PROPERTY, atom(URID, struct.pack("<I", WAVE)))
    position = lv2_object(POSITION, (SPEED, atom(FLOAT, struct.pack("<f", 1.0))),
                          (BAR, atom(LONG, struct.pack("<q", 3))), (BAR_BEAT, atom(DOUBLE, struct.pack("<d", 1.5))),
                          (BEAT_UNIT, atom(INT, struct.pack("<i", 4))), (BEATS_PER_BAR, atom(FLOAT, struct.pack("<f", 4))),
                          (BEATS_PER_MINUTE, atom(FLOAT, struct.pack("<f", 90.0))),
                          (FRAME, atom(LONG, struct.pack("<q", 44100))))
    return {
        "get": event(lv2_object(PATCH_GET, wave)),
        "get_all": event(lv2_object(PATCH_GET)),
        "set_path": event(lv2_object(PATCH_SET, wave, (PATCH_VALUE, text(PATH, "/nonexistent/table.wav")))),
        "set_string": event(lv2_object(PATCH_SET, wave, (PATCH_VALUE, text(STRING, "table.wav")))),
        "set_empty": event(lv2_object(PATCH_SET, wave, (PATCH_VALUE, text(PATH, "")))),
        "set_int": event(lv2_object(PATCH_SET, wave, (PATCH_VALUE, atom(INT, struct.pack("<i", 7))))),
        "two": event(lv2_object(PATCH_GET, wave)) + event(lv2_object(PATCH_SET, wave, (PATCH_VALUE, text(PATH, ""))), 17),
        "position": event(position, 5),
        "midi": event(atom(MIDI_EVENT, bytes([0x90, 64, 100]))) + event(atom(MIDI_EVENT, bytes([0x80, 64, 0])), 30),
        "notify_status": lv2_object(WAVE_STATUS, (OUTCOME, text(STRING, "loaded")), (WAVE, text(PATH, "/tmp/a.wav"))),
        "notify_refused": lv2_object(WAVE_STATUS, (OUTCOME, text(STRING, "refused: cannot open the file")),
                                     (WAVE, text(PATH, "")), (REASON, text(STRING, "no such file"))),
        "notify_set": lv2_object(PATCH_SET, wave, (PATCH_VALUE, text(PATH, "/tmp/a.wav"))),
        "notify_position": lv2_object(PLAY_POSITION,
                                      (STEPS, atom(VECTOR, struct.pack("<II3i", 4, INT, 1, 2, 3))),
                                      (SAMPLES, atom(LONG, struct.pack("<q", 4410)))),
    }


SEEDS = {"wav_fuzz": wav_seeds, "lv2_atom_fuzz": lv2_atom_seeds}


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
