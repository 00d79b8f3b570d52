"""Batches of image files on a Dask cluster, one task per file."""

from collections.abc import Iterable, Iterator, Mapping, Sequence
from os import PathLike
from typing import Any

__all__ = ["analyze_files", "iter_file_lines", "local_client", "main"]

_Path = str | PathLike[str]

def iter_file_lines(
    paths: Iterable[_Path],
    client: Any,
    settings: Mapping[str, int | float] | None = None,
    dpi: int | None = None,
    window: int | None = None,
    raw: bool = False,
    working_dpi: int | None = None,
) -> Iterator[tuple[str, list[str]]]: ...
def local_client(workers: int | None = None) -> Any: ...
def analyze_files(
    paths: Iterable[_Path],
    client: Any = None,
    settings: Mapping[str, int | float] | None = None,
    dpi: int | None = None,
    raw: bool = False,
    working_dpi: int | None = None,
) -> list[dict[str, Any]]: ...
def main(argv: Sequence[str] | None = None) -> int: ...
