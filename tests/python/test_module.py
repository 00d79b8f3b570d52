"""The module against the tool: the same records, crops and settings, from
arrays of every layout the module takes, and a clear error for each it
does not."""

import concurrent.futures
import json
import math
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import pageanalyzer
from conftest import SAMPLES, SAMPLE_FILES, SMALL_SAMPLE_FILES, run_tool, tool_records, write_pdf, write_tiff


def sample_page(name):
    ((image, dpi),) = list(pageanalyzer.load(SAMPLES / name))
    return image, dpi


def test_records_equal_the_tools_on_the_samples(sample_records):
    for name in SAMPLE_FILES:
        image, dpi = sample_page(name)
        assert image.dtype == np.uint8 and image.ndim == 3 and image.shape[2] == 3
        assert pageanalyzer.analyze(image, dpi) == sample_records[name], name
        assert pageanalyzer.analyze_file(SAMPLES / name) == [{"file": str(SAMPLES / name), **sample_records[name]}]


def in_layout(image, channels, pad):
    """`image` (RGB) in the byte order `channels`, the pad bytes (the A of a
    4-byte order, and `pad` pixels past each row's end) filled with noise
    that must not change the result."""
    height, width, _ = image.shape
    rng = np.random.default_rng(7)
    step = len(channels)
    buffer = rng.integers(0, 256, size=(height, width + pad, step), dtype=np.uint8)
    for i, letter in enumerate(channels):
        if letter in "RGB":
            buffer[:, :width, i] = image[..., "RGB".index(letter)]
    return buffer[:, :width]


@pytest.mark.parametrize("name", ["photos.jpg", "mixed.png"])
@pytest.mark.parametrize(
    "channels, pad",
    [("RGB", 5), ("BGR", 0), ("RGBA", 0), ("RGBA", 3), ("BGRA", 1), ("ARGB", 0), ("ABGR", 2)],
)
def test_every_layout_gives_the_plain_arrays_record_and_crops(name, channels, pad, sample_records):
    image, dpi = sample_page(name)
    view = in_layout(image, channels, pad)
    assert pad == 0 or not view.flags.c_contiguous
    view.setflags(write=False)
    record = pageanalyzer.analyze(view, dpi, channels=channels)
    assert record == sample_records[name]
    plain = pageanalyzer.analyze(image, dpi)
    for photo, plain_photo in zip(record["photos"], plain["photos"]):
        np.testing.assert_array_equal(
            pageanalyzer.extract(view, photo, channels=channels), pageanalyzer.extract(image, plain_photo)
        )


def test_rgb_names_the_colours_of_a_four_byte_pixel(sample_records):
    image, dpi = sample_page("photos.jpg")
    assert pageanalyzer.analyze(in_layout(image, "BGRA", 0), dpi, channels="BGR") == sample_records["photos.jpg"]
    assert pageanalyzer.analyze(in_layout(image, "RGBA", 0), dpi) == sample_records["photos.jpg"]


def test_crops_equal_the_files_the_tool_extracts(tmp_path):
    # The colour photos of the sample, and the same page in gray, whose
    # crops the tool saves as gray.
    image, dpi = sample_page("photos.jpg")
    gray = np.round(image @ np.array([0.3, 0.5, 0.2])).astype(np.uint8)
    write_tiff(tmp_path / "gray.tif", [(gray, dpi)])
    sources = {"photos": (SAMPLES / "photos.jpg", image), "gray": (tmp_path / "gray.tif", np.dstack([gray] * 3))}
    shapes = set()
    for stem, (path, array) in sources.items():
        status, _, err = run_tool("extract", path, "-o", tmp_path / "crops")
        assert status == 0, err
        photos = pageanalyzer.analyze(array, dpi)["photos"]
        assert photos, stem
        for photo in photos:
            crop = pageanalyzer.extract(array, photo)
            ((saved, _),) = list(pageanalyzer.load(tmp_path / "crops" / f"{stem}-photo-{photo['id']}.png"))
            if not photo["isColor"]:
                assert crop.ndim == 2
                saved = saved[..., 0]
            np.testing.assert_array_equal(crop, saved, err_msg=f"{stem} photo {photo['id']}")
            shapes.add(crop.ndim)
    assert shapes == {2, 3}  # both kinds of crop were compared


def test_gray_arrays_of_every_form_give_the_gray_files_record_and_crops(tmp_path):
    # Half the sample's size, which still has its photos, for a quicker run.
    image, dpi = sample_page("photos.jpg")
    image, dpi = image[::2, ::2], dpi // 2
    gray = np.round(image @ np.array([0.3, 0.5, 0.2])).astype(np.uint8)
    path = tmp_path / "gray.tif"
    write_tiff(path, [(gray, dpi)])
    (expected,) = tool_records(path)
    del expected["file"]
    padded = np.zeros((gray.shape[0], gray.shape[1] + 3), np.uint8)
    padded[:, : gray.shape[1]] = gray
    read_only = gray.copy()
    read_only.setflags(write=False)
    spread = np.dstack([gray] * 3)
    forms = {
        "(h, w)": gray,
        "(h, w, 1)": gray[..., None],
        "read-only": read_only,
        "padded rows": padded[:, : gray.shape[1]],
        "every other column of a wider page": np.repeat(gray, 2, axis=1)[:, ::2],
        "memoryview": memoryview(gray),
    }
    plain_photos = pageanalyzer.analyze(spread, dpi)["photos"]
    assert expected["photos"]
    for what, form in forms.items():
        record = pageanalyzer.analyze(form, dpi)
        assert record == expected, what
        for photo, plain in zip(record["photos"], plain_photos):
            np.testing.assert_array_equal(pageanalyzer.extract(form, photo), pageanalyzer.extract(spread, plain))


class ArrayInterfaceOnly:
    """An array of another library: no buffer, only the array interface."""

    def __init__(self, array):
        self._array = array
        self.__array_interface__ = array.__array_interface__


def test_objects_with_the_array_interface_and_pillow_images():
    Image = pytest.importorskip("PIL.Image")
    # A quarter of the sample's size: the pixels only have to arrive alike.
    image, dpi = sample_page("photos.jpg")
    image, dpi = np.ascontiguousarray(image[::4, ::4]), dpi // 4
    expected = pageanalyzer.analyze(image, dpi)
    assert expected["photos"]
    assert pageanalyzer.analyze(ArrayInterfaceOnly(image), dpi) == expected
    rgb = Image.fromarray(image)
    for mode in ["RGB", "RGBA", "RGBX"]:
        assert pageanalyzer.analyze(rgb.convert(mode), dpi) == expected, mode
    record = pageanalyzer.analyze(rgb, dpi)
    np.testing.assert_array_equal(
        pageanalyzer.extract(rgb, record["photos"][0]), pageanalyzer.extract(image, record["photos"][0])
    )
    # Modes whose arrays are not gray levels or RGB are converted first.
    gray = rgb.convert("L")
    assert pageanalyzer.analyze(gray, dpi) == pageanalyzer.analyze(np.asarray(gray), dpi)
    assert pageanalyzer.analyze(gray.convert("LA"), dpi) == pageanalyzer.analyze(np.asarray(gray), dpi)
    for mode in ["P", "CMYK", "YCbCr"]:
        converted = rgb.convert(mode)
        assert pageanalyzer.analyze(converted, dpi) == pageanalyzer.analyze(np.asarray(converted.convert("RGB")), dpi)
    bits = gray.convert("1")
    assert pageanalyzer.analyze(bits, dpi) == pageanalyzer.analyze(np.asarray(bits.convert("L")), dpi)
    with pytest.raises(TypeError, match="uint8 array.*uint16"):
        pageanalyzer.analyze(Image.fromarray(np.zeros((40, 30), np.uint16)), dpi)


def test_records_follow_the_schema_of_the_tools(tmp_path):
    jsonschema = pytest.importorskip("jsonschema")
    schema = json.loads((pathlib.Path(__file__).parents[2] / "doc" / "record.schema.json").read_text())
    validator = jsonschema.Draft202012Validator(schema)
    # A page with photos, one with a page region, and a file's error.
    for name in ["photos.jpg", "text.tif"]:
        validator.validate(pageanalyzer.analyze(*sample_page(name)))
    (tmp_path / "notes.txt").write_text("not an image\n")
    (record,) = pageanalyzer.analyze_file(tmp_path / "notes.txt")
    validator.validate(record)


def test_settings_are_the_tools_and_overrides_act_as_its_options(tmp_path):
    for dpi in (300, 600, 75):
        _, out, _ = run_tool("settings", "--dpi", dpi)
        assert pageanalyzer.settings(dpi) == json.loads(out)
    image, dpi = sample_page("text.tif")
    # The effective settings passed back change nothing.
    assert pageanalyzer.analyze(image, dpi, settings=pageanalyzer.settings(dpi)) == pageanalyzer.analyze(image, dpi)
    # NumPy numbers are numbers too.
    overrides = {"minBlockWidth": np.int16(10), "minBlockHeight": 10, "colorThreshold": np.float32(0.25)}
    (expected,) = tool_records(
        "--min-block-width", 10, "--min-block-height", 10, "--color-threshold", 0.25, "text.tif", cwd=SAMPLES
    )
    del expected["file"]
    assert pageanalyzer.analyze(image, dpi, settings=overrides) == expected
    assert expected["pageType"] != "text"  # the override did act
    assert pageanalyzer.analyze_file(SAMPLES / "text.tif", settings=overrides)[0]["pageType"] == expected["pageType"]


@pytest.mark.parametrize(
    "kwargs, options",
    [({"raw": True}, ["--raw"]), ({"working_dpi": 0}, ["--working-dpi", 0]), ({"working_dpi": 100}, ["--working-dpi", 100])],
)
def test_page_options_act_as_the_tools(kwargs, options):
    for name in ["photos.jpg", "mixed.png"]:
        image, dpi = sample_page(name)
        (expected,) = tool_records(*options, name, cwd=SAMPLES)
        assert pageanalyzer.analyze_file(SAMPLES / name, **kwargs) == [{**expected, "file": str(SAMPLES / name)}]
        del expected["file"]
        assert pageanalyzer.analyze(image, dpi, **kwargs) == expected, name


def test_load_reads_every_page_of_a_multi_page_tiff(tmp_path, sample_records):
    text, _ = sample_page("text.tif")
    photos, _ = sample_page("photos.jpg")
    blank = np.full((300, 200), 255, dtype=np.uint8)
    gray = photos[..., 1]
    path = tmp_path / "book.tif"
    # A placeholder resolution (1 dpi) and none at all both mean 300.
    write_tiff(path, [(text, 150), (blank, None), (gray, 1)])
    pages = list(pageanalyzer.load(path))
    assert [dpi for _, dpi in pages] == [150, 300, 300]
    for (array, _), written in zip(pages, [text, np.dstack([blank] * 3), np.dstack([gray] * 3)]):
        np.testing.assert_array_equal(array, written)
    expected = tool_records(path)
    assert [r["page"] for r in expected] == [1, 2, 3]
    assert pageanalyzer.analyze_file(path) == expected
    for (array, dpi), record in zip(pages, expected):
        assert {**pageanalyzer.analyze(array, dpi), "page": record["page"], "file": str(path)} == record
    assert expected[0] == {"file": str(path), **sample_records["text.tif"]}


@pytest.mark.parametrize("dpi", [None, 100])
def test_load_reads_a_pdf_as_the_tool_does(tmp_path, dpi):
    scan, scan_dpi = sample_page("photos.jpg")
    path = tmp_path / "scans.pdf"
    write_pdf(path, scan, scan_dpi)
    dpi_args = [] if dpi is None else ["--dpi", dpi]
    expected = tool_records(*dpi_args, path)
    assert [r.get("page") for r in expected] == [1, 2]
    assert pageanalyzer.analyze_file(path, dpi=dpi) == expected
    pages = list(pageanalyzer.load(path, dpi=dpi))
    assert [page_dpi for _, page_dpi in pages] == [r["dpi"] for r in expected]
    # The drawn page has no resolution of its own, which an array cannot tell.
    assert [r.get("dpiAssumed", False) for r in expected] == [False, dpi is None]
    for (array, page_dpi), record in zip(pages, expected):
        assert array.shape == (record["height"], record["width"], 3)
        record = {k: v for k, v in record.items() if k != "dpiAssumed"}
        assert {**pageanalyzer.analyze(array, page_dpi), "page": record["page"], "file": str(path)} == record


def test_files_that_cannot_be_read(tmp_path):
    truncated = tmp_path / "truncated.png"
    truncated.write_bytes((SAMPLES / "mixed.png").read_bytes()[:3000])
    (tmp_path / "notes.txt").write_text("not an image\n")
    for name in ["missing.png", "notes.txt", "truncated.png"]:
        with pytest.raises(OSError, match=name):
            list(pageanalyzer.load(tmp_path / name))
        (record,) = pageanalyzer.analyze_file(tmp_path / name)
        (tool_record,) = tool_records(tmp_path / name)
        assert record == tool_record and "error" in record
    with pytest.raises(TypeError):
        pageanalyzer.load(3.5)


GOOD = np.full((40, 30, 3), 255, dtype=np.uint8)


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((GOOD.astype(np.float32),), {}, TypeError, "uint8 array.*float32"),
        ((GOOD.astype(np.int8),), {}, TypeError, "uint8 array.*int8"),
        ((GOOD.tolist(),), {}, TypeError, "uint8 array.*list"),
        ((GOOD[..., :1].astype(bool),), {}, TypeError, "uint8 array.*bool"),
        ((GOOD[None],), {}, ValueError, r"\(h, w\), \(h, w, 1\), \(h, w, 3\) or \(h, w, 4\).*got shape \(1, 40, 30, 3\)"),
        ((GOOD[:0, :, 0],), {}, ValueError, "empty"),
        ((np.zeros((40, 30, 2), np.uint8),), {}, ValueError, r"got shape \(40, 30, 2\)"),
        ((GOOD[:0],), {}, ValueError, "empty"),
        ((np.asfortranarray(GOOD),), {}, ValueError, "packed"),
        ((GOOD[:, ::2],), {}, ValueError, "packed"),
        ((GOOD[..., ::-1],), {}, ValueError, "packed"),
        ((GOOD[::-1],), {}, ValueError, "row stride must be positive"),
        ((np.lib.stride_tricks.as_strided(GOOD, (40, 30, 3), (60, 3, 1)),), {}, ValueError, "row stride"),
        ((np.broadcast_to(GOOD[:1], (40, 30, 3)),), {}, ValueError, "row stride"),
        ((GOOD,), {"channels": "RGBA"}, ValueError, "channels.*RGBA"),
        ((np.zeros((4, 4, 4), np.uint8),), {"channels": "RGBX"}, ValueError, "channels.*RGBX"),
        ((GOOD,), {"channels": 3}, TypeError, "channels"),
        ((GOOD,), {"dpi": 0}, ValueError, "dpi.*from 1 to 100000, got 0"),
        ((GOOD,), {"dpi": 300.0}, TypeError, "dpi: expected an int"),
        ((GOOD,), {"settings": {"noSuchSetting": 1}}, ValueError, 'unknown setting "noSuchSetting"'),
        ((GOOD,), {"settings": {"noiseSize": "5"}}, TypeError, "noiseSize: expected a number, got str"),
        ((GOOD,), {"settings": {"noiseSize": True}}, TypeError, "noiseSize: expected a number, got bool"),
        ((GOOD,), {"settings": {"noiseSize": 1.5}}, ValueError, "noiseSize: expected a whole number"),
        ((GOOD,), {"settings": {"threshold": 256}}, ValueError, "threshold: expected a whole number from 0 to 255"),
        ((GOOD,), {"settings": {"sparseDensity": math.nan}}, ValueError, "sparseDensity: expected a finite"),
        ((GOOD,), {"settings": [("noiseSize", 5)]}, TypeError, "settings: expected a dict"),
        ((GOOD,), {"settings": {5: 5}}, TypeError, "setting names"),
        ((GOOD,), {"working_dpi": -1}, ValueError, "working_dpi: expected a whole number from 0"),
        ((GOOD,), {"working_dpi": 10**6}, ValueError, "working_dpi: expected a whole number from 0 to 100000"),
        ((GOOD,), {"working_dpi": "150"}, TypeError, "working_dpi: expected an int"),
    ],
)
def test_bad_arguments_raise_naming_the_problem(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        pageanalyzer.analyze(*args, **kwargs)


def test_extract_takes_only_a_photo_of_a_result():
    image, dpi = sample_page("photos.jpg")
    photo = pageanalyzer.analyze(image, dpi)["photos"][0]
    with pytest.raises(TypeError, match="photo: expected one of the photos"):
        pageanalyzer.extract(image, dict(photo))
    with pytest.raises(ValueError, match="packed"):
        pageanalyzer.extract(np.asfortranarray(image), photo)
    with pytest.raises(TypeError, match="uint8"):
        pageanalyzer.extract(image.astype(np.uint16), photo)
    # A photo lying beyond a smaller image reads its edge pixels again,
    # never past the buffer.
    assert pageanalyzer.extract(image[:100, :100], photo).shape[:2] == pageanalyzer.extract(image, photo).shape[:2]


def test_threads_give_the_serial_results():
    pages = [sample_page(name) for name in SMALL_SAMPLE_FILES]
    serial = [pageanalyzer.analyze(image, dpi) for image, dpi in pages]

    def job(i):
        image, dpi = pages[i % len(pages)]
        record = pageanalyzer.analyze(image, dpi)
        crops = [pageanalyzer.extract(image, photo) for photo in record["photos"]]
        return record, crops

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(job, range(8 * len(pages))))
    for i, (record, crops) in enumerate(results):
        assert record == serial[i % len(pages)]
        assert len(crops) == len(record["photos"])


FIRST_CALLS_AT_ONCE = """
import concurrent.futures, sys, threading
import pageanalyzer
start = threading.Barrier(12)
def job(_):
    start.wait()
    for image, dpi in pageanalyzer.load(sys.argv[1]):
        pageanalyzer.analyze(image, dpi)
with concurrent.futures.ThreadPoolExecutor(12) as pool:
    list(pool.map(job, range(12)))
"""


def test_threads_may_make_the_first_calls_at_once():
    # A fresh interpreter, so that no call has been made before the threads'.
    done = subprocess.run(
        [sys.executable, "-c", FIRST_CALLS_AT_ONCE, str(SAMPLES / "text.tif")], capture_output=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
