#!/usr/bin/env python3
"""seqsynth.dll's editor in a Wine window on the X display of DISPLAY: the screenshot shows the
background picture with the controls over it, and a click and a typed note reach the host as
automation. Exits 77 (skipped) without a display or the X tools."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 525, 244
TITLE = "^seqsynth$"  # the window is named after the plug-in

# Every control's rectangle (left, top, right, bottom) in window pixels.
CONTROLS = (
    [(11 + 40 * i, 30, 51 + 40 * i, 44) for i in range(10)]
    + [(11 + 40 * i, 151, 51 + 40 * i, 165) for i in range(10)]
    + [(11 + 40 * j, 227, 51 + 40 * j, 241) for j in range(6)]
    + [(320, 227, 370, 241), (370, 227, 410, 241), (478, 212, 519, 226), (200, 7, 260, 20),
       (200, 127, 260, 140), (200, 84, 260, 97)]
    + [(11 + 40 * k, 108, 51 + 40 * k, 122) for k in range(10)]
    + [(100, 7, 160, 20), (100, 127, 160, 140), (270, 127, 330, 140), (100, 84, 160, 97),
       (270, 227, 320, 241), (431, 212, 452, 226)]
    + [(133, 202, 154, 214), (338, 202, 412, 217)]
    + [(418, 7 + 20 * n, 521, 20 + 20 * n) for n in range(10)] + [(341, 7, 411, 20), (341, 127, 411, 140)]
    + [(174, 201, 238, 217)]
)
# Controls whose drawing must show: a note field, a menu, both switches, a slider, the reset button.
SHOWN = [(11, 30, 51, 44), (100, 7, 160, 20), (133, 202, 154, 214), (338, 202, 412, 217),
         (418, 7, 521, 20), (174, 201, 238, 217)]
SWITCH_58 = (143, 208)
NOTE_FIELD_0 = (31, 37)


def rgb(command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout


def covered(x, y):
    return any(l <= x < r and t <= y < b for l, t, r, b in CONTROLS)


def check_screenshot(shot, background):
    failures = []
    pixel = lambda data, x, y: data[3 * (y * WIDTH + x):3 * (y * WIDTH + x) + 3]
    free = same = 0
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if not covered(x, y):
                free += 1
                same += pixel(shot, x, y) == pixel(background, x, y)
    if same < free * 0.99:
        failures.append(f"background: only {same} of {free} pixels outside the controls match picture 128")
    for l, t, r, b in SHOWN:
        differing = sum(pixel(shot, x, y) != pixel(background, x, y) for y in range(t, b) for x in range(l, r))
        if differing == 0:
            failures.append(f"control at {(l, t, r, b)}: nothing drawn over the background")
    return failures, same, free


def automation(log_path):
    calls = {}
    with open(log_path) as log:
        for line in log:
            if line.startswith("audioMasterAutomate "):
                fields = dict(f.split("=", 1) for f in line.split()[1:] if "=" in f)
                calls.setdefault(int(fields["index"]), []).append(as_float32(float(fields["opt"])))
    return calls


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--render", required=True, help="the Windows seqsynth-render.exe")
    ap.add_argument("--wine", required=True)
    ap.add_argument("--background", required=True, help="resources/128.png")
    a = ap.parse_args()
    if not os.environ.get("DISPLAY") or not all(shutil.which(t) for t in ("xdotool", "import", "convert")):
        print("no X display or no xdotool/ImageMagick: skipped")
        return 77

    work = tempfile.mkdtemp(prefix="seqsynth-editor-")
    log = os.path.join(work, "calls.log")
    host = subprocess.Popen([a.wine, a.render, "--editor", "--editor-seconds", "6", "--log", log],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    failures = []
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and host.poll() is None:
            if subprocess.run(["xdotool", "search", "--name", TITLE], stdout=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.2)
        else:
            raise RuntimeError("the editor window did not appear")
        time.sleep(1.0)  # a few idle calls: the first one paints everything

        shot = rgb(["import", "-window", "root", "-crop", f"{WIDTH}x{HEIGHT}+0+0", "-depth", "8", "rgb:-"])
        background = rgb(["convert", a.background, "-depth", "8", "rgb:-"])
        found, same, free = check_screenshot(shot, background)
        failures += found
        print(f"screenshot: {same} of {free} background pixels as in picture 128")

        subprocess.run(["xdotool", "mousemove", *map(str, SWITCH_58), "click", "1"], check=True)
        time.sleep(0.3)
        subprocess.run(["xdotool", "mousemove", *map(str, NOTE_FIELD_0), "click", "1"], check=True)
        time.sleep(0.3)
        # The field keeps its text when editing starts: clear it, then the new note.
        subprocess.run(["xdotool", "key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", "64"], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        time.sleep(0.5)
    except (RuntimeError, subprocess.CalledProcessError) as e:
        failures.append(str(e))
    finally:
        try:
            output, _ = host.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            host.kill()
            output, _ = host.communicate()
    print(output.strip())
    if host.returncode != 0:
        failures.append(f"seqsynth-render exited with {host.returncode}")

    calls = automation(log) if os.path.exists(log) else {}
    if calls.get(58) != [1.0]:
        failures.append(f"click on switch 58: automation {calls.get(58)}, expected [1.0]")
    if calls.get(0) != [as_float32(0.64)]:
        failures.append(f"note 64 typed into field 0: automation {calls.get(0)}, expected [{as_float32(0.64)!r}]")
    shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
