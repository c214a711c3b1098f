#!/usr/bin/python3
"""Fills <out>/<Harness>/ with the starting inputs of each fuzz harness (scripts/fuzz runs it).

  DICOM files: pydicom's test, character-set and palette files, its DICOMDIR test discs, and the
               sample disc (made by scripts/make-sample-disc) when its folder is given.
  CharsetDecode: the text values of pydicom's character-set files in the harness's own form
               (0x80, VR number, the Specific Character Set text, a line end, the value bytes).
  PictureFiles: JPEG 2000 code streams cut out of pydicom's JPEG 2000 files.
  Every harness: the files kept under fuzz/seeds/<Harness>/ (crafted inputs and every input a
               run ever found, so that each run replays them first).

usage: seeds.py <out> [<sample disc folder>]
"""

import glob
import os
import shutil
import sys

import pydicom

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = "/usr/lib/python3/dist-packages/pydicom/data"
# libFuzzer caps the input length anyway: seeds stay small.
MAX_SEED = 1 << 20
# The VR list of CharsetDecode.cpp, in its order.
CHARSET_VRS = ["", "PN", "LO", "SH", "ST", "LT", "UT", "UC", "CS", "AE", "DA"]

DICOM_HARNESSES = ["HeaderLoad", "FrameDecode", "WindowPresetsParse", "DicomDirTree", "RenderDisplay"]


def dicom_files(disc):
    files = []
    for pattern in ("test_files/*", "charset_files/*", "palettes/*", "test_files/dicomdirtests/**/*"):
        files += glob.glob(os.path.join(DATA, pattern), recursive=True)
    if disc:
        files += glob.glob(os.path.join(disc, "**", "*"), recursive=True)
    return sorted(f for f in files if os.path.isfile(f) and os.path.getsize(f) <= MAX_SEED)


def charset_values():
    seeds = []
    for path in sorted(glob.glob(os.path.join(DATA, "charset_files", "*.dcm"))):
        ds = pydicom.dcmread(path)
        if (0x0008, 0x0005) not in ds:
            continue
        value = ds[0x0008, 0x0005].value
        charset = (value if isinstance(value, str) else "\\".join(value)).encode("latin-1")
        for tag in list(ds.keys()):
            # The element as stored: its bytes, not pydicom's decoded text.
            element = ds.get_item(tag)
            vr = getattr(element, "VR", None)
            if vr in CHARSET_VRS and isinstance(element.value, bytes) and element.value:
                seeds.append(bytes([0x80, CHARSET_VRS.index(vr)]) + charset + b"\n" + element.value)
    return seeds


def jpeg2000_streams():
    streams = []
    for path in sorted(glob.glob(os.path.join(DATA, "test_files", "*.dcm"))):
        with open(path, "rb") as f:
            data = f.read()
        start = data.find(b"\xff\x4f\xff\x51")
        if start < 0:
            continue
        end = data.find(b"\xff\xd9", start)
        streams.append(data[start:end + 2 if end > 0 else len(data)][:MAX_SEED])
    return streams


def main():
    out = sys.argv[1]
    disc = sys.argv[2] if len(sys.argv) > 2 else None
    harnesses = [os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(HERE, "*.cpp"))]
    for name in harnesses:
        os.makedirs(os.path.join(out, name), exist_ok=True)
    n = 0

    def put(name, data):
        nonlocal n
        if name in harnesses:
            with open(os.path.join(out, name, "seed%d" % n), "wb") as f:
                f.write(data)
            n += 1

    for path in dicom_files(disc):
        with open(path, "rb") as f:
            data = f.read()
        for name in DICOM_HARNESSES:
            put(name, data)
    for data in charset_values():
        put("CharsetDecode", data)
    for data in jpeg2000_streams():
        put("PictureFiles", data)
    for name in harnesses:
        for kept in sorted(glob.glob(os.path.join(HERE, "seeds", name, "*"))):
            shutil.copy(kept, os.path.join(out, name, "kept-" + os.path.basename(kept)))
    for name in harnesses:
        print("%s: %d seeds" % (name, len(os.listdir(os.path.join(out, name)))))


if __name__ == "__main__":
    main()
