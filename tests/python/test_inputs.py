"""Pages as users have them, through the module: pages a pixel wide or tall
answered as the analyzer answers them, never as a false MemoryError, and a
phone photo stored on its side read upright from its file."""

import struct

import numpy as np
import pytest

import pageanalyzer
from conftest import SAMPLES


@pytest.mark.parametrize("height,width,dpi", [(1, 1, 300), (1, 2000, 300), (2000, 1, 300), (2, 2, 300),
                                              (3, 3, 600), (2, 3000, 1200)])
@pytest.mark.parametrize("level", [0, 255])
def test_a_page_a_pixel_wide_or_tall_is_analysed(height, width, dpi, level):
    record = pageanalyzer.analyze(np.full((height, width, 3), level, np.uint8), dpi)
    assert "error" not in record
    assert (record["width"], record["height"], record["dpi"]) == (width, height, dpi)


def test_a_jpeg_stored_on_its_side_is_read_upright(tmp_path):
    stored = (SAMPLES / "photos.jpg").read_bytes()
    entry = struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0)  # Orientation, SHORT, 1: a quarter clockwise
    exif = b"Exif\0\0" + b"MM\0\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1) + entry + struct.pack(">I", 0)
    sideways = tmp_path / "sideways.jpg"
    sideways.write_bytes(stored[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + stored[2:])
    ((upright, _),) = list(pageanalyzer.load(SAMPLES / "photos.jpg"))
    ((turned, _),) = list(pageanalyzer.load(sideways))
    assert turned.shape == (upright.shape[1], upright.shape[0], 3)
    assert np.array_equal(turned, np.rot90(upright, -1))
    # Its record says so, as the tool's does.
    (record,) = pageanalyzer.analyze_file(sideways)
    assert (record["orientation"], record["width"], record["height"]) == (6, upright.shape[0], upright.shape[1])
    assert "orientation" not in pageanalyzer.analyze_file(SAMPLES / "photos.jpg")[0]
