"""The Python entry points against numbers and paths of a caller's making:
what the pipeline cannot honour raises, naming the argument, and never
crashes the interpreter or opens another file than the one named."""

import base64
import math
import os
import shutil

import pytest

import pageanalyzer
from conftest import SAMPLES

# A photo's rectangle as analyze() carries it to extract():
# (id, top, left, width, height, rotWidth, rotHeight, originX, originY, angle, isColor).
ANGLE, LEFT, ORIGIN_X, ROT_WIDTH = 9, 2, 7, 5
BIG = 2**31 - 1


@pytest.fixture(scope="module")
def page():
    ((image, dpi),) = list(pageanalyzer.load(SAMPLES / "photos.jpg"))
    return image, pageanalyzer.analyze(image, dpi)["photos"][0]


@pytest.mark.parametrize(
    "changes, message",
    [
        ({ANGLE: math.nan}, "angle is not a finite number"),
        ({ANGLE: math.inf}, "angle is not a finite number"),
        ({ANGLE: -math.inf}, "angle is not a finite number"),
        ({LEFT: BIG, ORIGIN_X: BIG}, "beyond the page's coordinates"),
        ({LEFT: -BIG - 1, ORIGIN_X: -BIG - 1}, "beyond the page's coordinates"),
        ({ROT_WIDTH: 0}, "empty"),
        ({ROT_WIDTH: BIG}, "too large"),
    ],
)
def test_a_rectangle_that_cannot_be_cut_raises(page, changes, message):
    image, photo = page
    region = list(photo._region)
    for index, value in changes.items():
        region[index] = value
    forged = pageanalyzer.Photo(photo, tuple(region))
    with pytest.raises(ValueError, match="photo: .*" + message):
        pageanalyzer.extract(image, forged)


def test_a_path_with_a_nul_is_refused_as_open_refuses_it(tmp_path):
    shutil.copy(SAMPLES / "blank.jpg", tmp_path / "scan.jpg")
    named = str(tmp_path / "scan.jpg") + "\0.png"
    with pytest.raises(ValueError):
        open(named, "rb")
    for call in (lambda: list(pageanalyzer.load(named)), lambda: pageanalyzer.analyze_file(named)):
        with pytest.raises(ValueError, match="embedded null byte"):
            call()


def test_a_name_that_is_not_utf8_is_opened_and_kept_recoverable(tmp_path):
    path = os.fsdecode(bytes(tmp_path) + b"/scan-\xff\xfe.jpg")
    shutil.copy(SAMPLES / "blank.jpg", path)
    ((image, _),) = list(pageanalyzer.load(path))
    assert image.shape[2] == 3
    (record,) = pageanalyzer.analyze_file(path)
    assert "error" not in record
    assert "\ufffd" in record["file"]
    assert base64.b64decode(record["fileBytes"]) == os.fsencode(path)
    # The message names the file as Python names it, bytes and all.
    with pytest.raises(OSError) as error:
        list(pageanalyzer.load(os.fsdecode(bytes(tmp_path) + b"/missing-\xff.jpg")))
    assert b"/missing-\xff.jpg: cannot open file" in os.fsencode(str(error.value))
