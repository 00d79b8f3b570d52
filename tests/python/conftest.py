"""What the Python tests share: the built tool, the sample scans, the tool's
own reports on them, and a writer of small multi-page TIFF files."""

import json
import os
import pathlib
import struct
import subprocess
import zlib

import numpy as np
import pytest

TOOL = os.environ.get("PAGEANALYZER_TOOL", "pageanalyzer")
SAMPLES = pathlib.Path(os.environ.get("PAGEANALYZER_SAMPLES", pathlib.Path(__file__).parents[2] / "samples"))
SAMPLE_FILES = sorted(p.name for p in SAMPLES.iterdir() if not p.name.startswith("."))
# The 150 dpi samples, for the tests that analyse every sample many times
# over: a 300 dpi page takes four times as long and, there, adds nothing.
SMALL_SAMPLE_FILES = [
    name for name in SAMPLE_FILES if json.loads((SAMPLES / ".truth.json").read_text())[name]["dpi"] == 150
]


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


def write_pdf(path, scan, dpi):
    """A two-page PDF: `scan` ((h, w, 3) uint8) as the one image of page 1,
    sized for `dpi`, and a page of drawn shapes, which has no resolution of
    its own."""
    height, width, _ = scan.shape
    page_w, page_h = width * 72 / dpi, height * 72 / dpi
    pixels = zlib.compress(np.ascontiguousarray(scan).tobytes())
    drawing = b"0 0 0 rg 40 500 300 12 re f 40 470 260 12 re f 0.8 0.1 0.1 rg 350 100 150 200 re f"
    scan_content = f"q {page_w:.3f} 0 0 {page_h:.3f} 0 0 cm /Im1 Do Q".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {page_w:.3f} {page_h:.3f}] "
        "/Resources << /XObject << /Im1 4 0 R >> >> /Contents 5 0 R >>".encode(),
        f"<< /Type /XObject /Subtype /Image /Width {width} /Height {height} /ColorSpace /DeviceRGB "
        f"/BitsPerComponent 8 /Filter /FlateDecode /Length {len(pixels)} >>\nstream\n".encode()
        + pixels
        + b"\nendstream",
        f"<< /Length {len(scan_content)} >>\nstream\n".encode() + scan_content + b"\nendstream",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 7 0 R >>",
        f"<< /Length {len(drawing)} >>\nstream\n".encode() + drawing + b"\nendstream",
    ]
    pdf = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        pdf += f"{offset:010d} 00000 n \n".encode()
    pdf += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    pathlib.Path(path).write_bytes(bytes(pdf))
