"""Scanned pages on NumPy arrays: page type, page region, photos and colour."""

from collections.abc import Iterator, Mapping
from os import PathLike
from typing import Any, Literal

import numpy as np
import numpy.typing as npt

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

__version__: str

_Channels = Literal["RGB", "BGR", "RGBA", "BGRA", "ARGB", "ABGR"]
# A uint8 array of shape (h, w), (h, w, 1), (h, w, 3) or (h, w, 4), or
# anything with the buffer protocol or the array interface (a Pillow image).
_Image = npt.ArrayLike
_Path = str | PathLike[str]
# A JSON record of the tool: see doc/record.schema.json.
_Record = dict[str, Any]

class Photo(dict[str, Any]):
    """One photo of ``analyze``'s result: its reported fields (id, box,
    corners, center, width, height, angle, isColor) and the exact rectangle
    that ``extract`` cuts out. Made by ``analyze``, not by hand."""

    def __init__(self, fields: Mapping[str, Any], region: tuple[Any, ...]) -> None: ...

def analyze(
    image: _Image,
    dpi: int = 300,
    settings: Mapping[str, int | float] | None = None,
    channels: _Channels = "RGB",
    *,
    raw: bool = False,
    working_dpi: int | None = None,
) -> _Record: ...
def extract(image: _Image, photo: Photo, channels: _Channels = "RGB") -> npt.NDArray[np.uint8]: ...
def load(path: _Path, dpi: int | None = None) -> Iterator[tuple[npt.NDArray[np.uint8], int]]: ...
def analyze_file(
    path: _Path,
    dpi: int | None = None,
    settings: Mapping[str, int | float] | None = None,
    *,
    raw: bool = False,
    working_dpi: int | None = None,
) -> list[_Record]: ...
def settings(dpi: int = 300) -> dict[str, int | float]: ...
def keep_memory_between_pages() -> None: ...
