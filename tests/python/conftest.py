"""What the Python tests share: the built tool, the sample scans, the tool's
own reports on them, and a writer of small multi-page TIFF files."""

import json
import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

TOOL = os.environ.get("PAGEANALYZER_TOOL", "pageanalyzer")
SAMPLES = pathlib.Path(os.environ.get("PAGEANALYZER_SAMPLES", pathlib.Path(__file__).parents[2] / "samples"))
SAMPLE_FILES = sorted(p.name for p in SAMPLES.iterdir() if not p.name.startswith("."))


def run_tool(*args, cwd=None):
    """The tool's exit status and output; it must finish within a minute."""
    done = subprocess.run([TOOL, *map(str, args)], cwd=cwd, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def tool_records(*args, cwd=None):
    """The records of `pageanalyzer analyze --json ARGS...`."""
    _, out, _ = run_tool("analyze", "--json", *args, cwd=cwd)
    return [json.loads(line) for line in out.splitlines()]


@pytest.fixture(scope="session")
def sample_records():
    """The tool's record of each sample's page, by file name, without `file`."""
    records = tool_records(*SAMPLE_FILES, cwd=SAMPLES)
    assert [r["file"] for r in records] == SAMPLE_FILES
    return {r.pop("file"): r for r in records}


def write_tiff(path, pages):
    """An uncompressed little-endian TIFF of `pages`, each (array, dpi):
    (h, w) gray or (h, w, 3) RGB uint8, dpi None for no resolution tags."""
    data = bytearray(b"II*\0\0\0\0\0")
    previous_link = 4  # where the offset of the next directory goes
    for array, dpi in pages:
        array = np.ascontiguousarray(array, dtype=np.uint8)
        height, width = array.shape[:2]
        samples = 1 if array.ndim == 2 else array.shape[2]
        pixels_at = len(data)
        data += array.tobytes()
        if len(data) % 2:
            data += b"\0"
        bits_at = len(data)
        data += struct.pack("<3H", 8, 8, 8)
        resolution_at = len(data)
        data += struct.pack("<2I", dpi or 1, 1)
        entries = [
            (256, 4, 1, width),
            (257, 4, 1, height),
            (258, 3, samples, 8 if samples == 1 else bits_at),
            (259, 3, 1, 1),  # no compression
            (262, 3, 1, 1 if samples == 1 else 2),  # black is zero, or RGB
            (273, 4, 1, pixels_at),
            (277, 3, 1, samples),
            (278, 4, 1, height),
            (279, 4, 1, array.nbytes),
        ]
        if dpi:
            entries += [(282, 5, 1, resolution_at), (283, 5, 1, resolution_at), (296, 3, 1, 2)]
        directory_at = len(data)
        struct.pack_into("<I", data, previous_link, directory_at)
        data += struct.pack("<H", len(entries))
        for tag, kind, count, value in entries:
            packed = struct.pack("<H", value) + b"\0\0" if kind == 3 and count == 1 else struct.pack("<I", value)
            data += struct.pack("<HHI", tag, kind, count) + packed
        previous_link = len(data)
        data += b"\0\0\0\0"
    pathlib.Path(path).write_bytes(bytes(data))
