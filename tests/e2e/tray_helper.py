#!/usr/bin/python3
"""tray_helper.py RECORD PID: the tray item of program PID, as registered
with the fake watcher whose record file is RECORD, driven over the session
bus with the desktop tests' own helpers (tests/desktop/harness.py).

Reads one JSON object a line and answers each with one JSON line:
  {"op": "tooltip"}                 {"tooltip": TITLE}
  {"op": "labels"}                  {"labels": [LABEL, ...]}
  {"op": "icon"}                    {"width": W, "height": H, "argb_sha": HEX, "visible": BOOL}
  {"op": "click", "label": LABEL}   {"ok": true}
  {"op": "activate"}                {"ok": true}
A failed call answers {"error": TEXT}. Ends when standard input closes.
"""
import hashlib
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
import harness as h  # noqa: E402


def answer(item, command):
    op = command.get("op")
    if op == "tooltip":
        return {"tooltip": item.tooltip()}
    if op == "labels":
        return {"labels": [label.replace("&", "") for _, label in item.menu_layout()]}
    if op == "icon":
        width, height, argb = item.largest_icon()
        return {"width": width, "height": height, "argb_sha": hashlib.sha256(bytes(argb)).hexdigest(),
                "visible": any(argb[0::4])}
    if op == "click":
        item.click(command["label"])
        return {"ok": True}
    if op == "activate":
        item.activate()
        return {"ok": True}
    return {"error": f"unknown op: {op}"}


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    try:
        item = h.TrayItem(argv[1], int(argv[2]))
    except Exception as error:  # noqa: BLE001 - reported to the driver, which fails the flow
        print(json.dumps({"error": f"no tray item: {error}"}), flush=True)
        return
    print(json.dumps({"ready": True}), flush=True)
    for line in sys.stdin:
        try:
            reply = answer(item, json.loads(line))
        except Exception as error:  # noqa: BLE001
            reply = {"error": str(error)}
        print(json.dumps(reply), flush=True)


if __name__ == "__main__":
    main(sys.argv)
