"""Scanned pages on NumPy arrays: page type, page region, photos and colour.

    import pageanalyzer
    for image, dpi in pageanalyzer.load("scan.tif"):
        page = pageanalyzer.analyze(image, dpi)
        for photo in page["photos"]:
            crop = pageanalyzer.extract(image, photo)

A page's dict has exactly the fields and values of a line of
``pageanalyzer analyze --json``, less ``file``. The analysis runs with the
GIL released, so threads analyse pages in parallel. Batches of files on a
Dask cluster: ``pageanalyzer.batch``.
"""

# Imported under names of our own, so that the package's namespace holds
# only what __all__ lists (and the underscore names behind it).
import json as _json
import math as _math
import numbers as _numbers
import os as _os

import numpy as _numpy

from . import _native

__all__ = [
    "Photo",
    "__version__",
    "analyze",
    "analyze_file",
    "extract",
    "keep_memory_between_pages",
    "load",
    "settings",
]

__version__ = _native.VERSION


class Photo(dict):
    """One photo of ``analyze``'s result: its reported fields, and the exact
    rectangle that ``extract`` cuts out (the dict's corners and angle are
    rounded for reporting, so a plain dict cannot give the same pixels)."""

    __slots__ = ("_region",)

    def __init__(self, fields, region):
        super().__init__(fields)
        self._region = region


def _settings_text(settings):
    """The settings mapping as the JSON text the pipeline checks; types are
    checked here so that the error is a TypeError naming the field."""
    if settings is None:
        return ""
    if not isinstance(settings, dict):
        raise TypeError(
            "settings: expected a dict of settings (as settings() returns), got " + type(settings).__name__
        )
    plain = {}
    for name, value in settings.items():
        if not isinstance(name, str):
            raise TypeError(f"settings: expected setting names as str, got {name!r}")
        if isinstance(value, bool) or not isinstance(value, _numbers.Real):
            raise TypeError(f"settings: {name}: expected a number, got {type(value).__name__} {value!r}")
        value = int(value) if isinstance(value, _numbers.Integral) else float(value)
        if isinstance(value, float) and not _math.isfinite(value):
            raise ValueError(f"settings: {name}: expected a finite number, got {value!r}")
        plain[name] = value
    return _json.dumps(plain)


def _check_int(name, value):
    if isinstance(value, bool) or not isinstance(value, _numbers.Integral):
        raise TypeError(f"{name}: expected an int, got {type(value).__name__} {value!r}")
    return int(value)


def _dpi_or_from_file(dpi):
    """A dpi that wins over the files' own, or 0 for theirs."""
    if dpi is None:
        return 0
    dpi = _check_int("dpi", dpi)
    if dpi < 1:
        raise ValueError(f"dpi: expected a whole number from 1, got {dpi}")
    return dpi


def _check_channels(channels):
    if not isinstance(channels, str):
        raise TypeError(f"channels: expected a str such as \"RGB\", got {type(channels).__name__}")
    return channels


def _working_dpi(working_dpi):
    """The working dpi for the pipeline: -1 for its default."""
    if working_dpi is None:
        return -1
    working_dpi = _check_int("working_dpi", working_dpi)
    if working_dpi < 0:
        raise ValueError(f"working_dpi: expected a whole number from 0, got {working_dpi}")
    return working_dpi


# Pillow images in these modes are converted first: their arrays would be
# palette indices, bits, or channels that are not red, green and blue.
_PILLOW_CONVERSIONS = {
    "1": "L",
    "LA": "L",
    "La": "L",
    "P": "RGB",
    "PA": "RGB",
    "CMYK": "RGB",
    "YCbCr": "RGB",
    "LAB": "RGB",
    "HSV": "RGB",
}


def _pixels(image):
    """``image`` as an object with the buffer protocol: itself when it has
    one (a NumPy array, a memoryview), else the array NumPy makes of it
    through the array interface (a Pillow image, another library's array);
    anything else as it is, for the module to refuse by name."""
    if isinstance(image, _numpy.ndarray):
        return image
    mode = getattr(image, "mode", None)
    if isinstance(mode, str) and mode in _PILLOW_CONVERSIONS and callable(getattr(image, "convert", None)):
        image = image.convert(_PILLOW_CONVERSIONS[mode])
    try:
        memoryview(image).release()
        return image
    except TypeError:
        pass
    if any(hasattr(image, name) for name in ("__array_interface__", "__array_struct__", "__array__")):
        return _numpy.asarray(image)
    return image


def analyze(image, dpi=300, settings=None, channels="RGB", *, raw=False, working_dpi=None):
    """Analyses the page in ``image``, scanned at ``dpi``: a uint8 array of
    shape (h, w) or (h, w, 1), gray levels, or (h, w, 3) or (h, w, 4), colour
    whose rows may be padded (any positive row stride; the pixels are not
    copied); read-only arrays too. Anything with the array interface is
    taken as NumPy's ``asarray`` makes it: a Pillow image (modes other than
    L, RGB, RGBA and RGBX are converted to RGB or L first) or another
    library's array.

    ``settings``: a dict of settings (as ``settings()`` returns; any subset)
    laid over the defaults of ``dpi``. ``channels``: the byte order of a
    colour pixel, "RGB" or "BGR" for 3 channels, "RGBA", "BGRA", "ARGB" or
    "ABGR" for 4 (where "RGB" and "BGR" mean "RGBA" and "BGRA"); the A byte
    is not read. A gray image has no channels to name. ``raw`` and
    ``working_dpi`` are the tool's ``--raw`` and ``--working-dpi`` (None:
    its default, 150; 0: the page as scanned).

    Returns the page's record as a dict, the fields of a line of
    ``analyze --json`` less ``file``: version, page, width, height, dpi,
    pageType, isColor, pageRegion, photos (each a ``Photo``, for
    ``extract``). Raises TypeError or ValueError naming the argument that is
    wrong."""
    image = _pixels(image)
    dpi = _check_int("dpi", dpi)
    text, regions = _native.analyze(
        image, dpi, _settings_text(settings), _check_channels(channels), bool(raw), _working_dpi(working_dpi)
    )
    record = _json.loads(text)
    record["photos"] = [Photo(fields, region) for fields, region in zip(record["photos"], regions)]
    return record


def extract(image, photo, channels="RGB"):
    """The straightened crop of ``photo`` (one of the photos ``analyze``
    returned for this same ``image`` and ``channels``), the same pixels the
    tool's extract writes: (h, w) gray levels when the photo has no colour,
    else (h, w, 3) RGB. ``image`` is taken in every form ``analyze`` takes."""
    if not isinstance(photo, Photo):
        raise TypeError(
            "photo: expected one of the photos of analyze()'s result, got "
            + type(photo).__name__
            + " (a plain dict's corners and angle are rounded and do not give the same pixels)"
        )
    return _native.extract(_pixels(image), photo._region, _check_channels(channels))


def load(path, dpi=None):
    """The pages of an image file (every format the tool reads, every page
    of a multi-page TIFF or PDF), each as ``(array, dpi)``: an (h, w, 3)
    uint8 RGB array and the dpi the tool analyses it at (the file's
    resolution when it is plausible, else 300). A ``dpi`` wins over the
    file's and is the one PDF pages are rendered at, as ``--dpi`` is. Opens
    the file at once, raising OSError when it cannot be read; each page is
    decoded when its turn comes."""
    file = _native.ImageFile(_os.fsencode(path), _dpi_or_from_file(dpi))
    return (file.read(index) for index in range(file.page_count))


def analyze_file(path, dpi=None, settings=None, *, raw=False, working_dpi=None):
    """Every page of the file, as the tool's ``analyze --json`` reports it:
    one dict per page, with ``file``, or the file's error record
    ``{"file", "error"}`` (and ``page`` when only that page failed).
    ``dpi`` wins over the file's, and PDF pages are rendered at it, as with
    ``--dpi``; ``raw`` and ``working_dpi`` as for ``analyze``."""
    lines = _native.analyze_file(
        _os.fsencode(path), _dpi_or_from_file(dpi), _settings_text(settings), "", bool(raw), _working_dpi(working_dpi)
    )
    return [_json.loads(line) for line in lines]


def settings(dpi=300):
    """The effective settings at ``dpi`` as a dict: the defaults, with every
    length scaled from 300 dpi. Any subset of it, edited, is what
    ``analyze``'s ``settings`` takes."""
    return _json.loads(_native.settings(_check_int("dpi", dpi), ""))


def keep_memory_between_pages():
    """For a process that does little but analyse pages: from now on memory
    freed after a page stays in the process's heap for the next one, as in
    the tool, instead of going back to the system and being mapped and
    cleared again (a fifth of a page's time). The process keeps its peak
    memory from then on; there is no undoing it."""
    _native.keep_memory_between_pages()
