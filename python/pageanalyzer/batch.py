"""Batches of image files on a Dask cluster, one task per file.

    from dask.distributed import Client
    from pageanalyzer.batch import analyze_files
    records = analyze_files(paths, Client("tcp://scheduler:8786"))

or from a shell, writing JSON Lines as ``pageanalyzer analyze --json`` does:

    python3 -m pageanalyzer.batch scans/*.tif -o pages.jsonl
    python3 -m pageanalyzer.batch scans/*.tif --scheduler tcp://scheduler:8786 -o pages.jsonl

Each worker opens the files itself, so every worker must see them at the
same absolute paths as this machine (a shared file system); relative paths
are taken from this process's working directory. Results come back in input order; a file that fails,
or whose task is lost, gives its error record and the others go on.
"""

# Imported under names of our own, so that the module's namespace holds
# only what __all__ lists (and the underscore names behind it).
import argparse as _argparse
import collections as _collections
import json as _json
import os as _os
import sys as _sys

import pageanalyzer as _pageanalyzer
from pageanalyzer import _native

__all__ = ["analyze_files", "iter_file_lines", "local_client", "main"]


def _file_lines(path, name, dpi, settings_text, raw, working_dpi):
    """The task: every page of one file, as the tool's JSON lines."""
    return _native.analyze_file(path, dpi, settings_text, name, raw, working_dpi)


def _error_line(path, message):
    record = {"version": _native.RECORD_VERSION, "file": path, "error": message}
    return _json.dumps(record, ensure_ascii=False, separators=(",", ":"))


def iter_file_lines(paths, client, settings=None, dpi=None, window=None, raw=False, working_dpi=None):
    """Yields ``(path, lines)`` for each file in input order, ``lines`` being
    its JSON lines as the tool prints them. At most ``window`` tasks are out
    at a time (by default four per worker thread), so that a batch of
    millions of files holds neither millions of futures nor their results."""
    text = _pageanalyzer._settings_text(settings)
    dpi = _pageanalyzer._dpi_or_from_file(dpi)
    working_dpi = _pageanalyzer._working_dpi(working_dpi)
    raw = bool(raw)
    # A bad setting or dpi fails here, not on every worker.
    _native.settings(dpi or 300, text)
    if working_dpi > 100000:
        raise ValueError(f"working_dpi: expected a whole number from 0 to 100000, got {working_dpi}")
    if window is None:
        window = max(16, 4 * sum(client.nthreads().values()))
    pending = _collections.deque()
    paths = iter(paths)

    def submit_next():
        for path in paths:
            # A worker's working directory is not ours: it opens the file
            # by its absolute path, and reports it as it was given.
            path = _os.fspath(path)
            task = client.submit(_file_lines, _os.path.abspath(path), path, dpi, text, raw, working_dpi, pure=False)
            pending.append((path, task))
            return

    for _ in range(window):
        submit_next()
    while pending:
        path, future = pending.popleft()
        try:
            lines = future.result()
        except Exception as error:  # the task raised or its worker died
            lines = [_error_line(path, f"task failed ({type(error).__name__}: {error})")]
        future.release()
        submit_next()
        yield path, lines


def local_client(workers=None):
    """A client of a new LocalCluster of ``workers`` single-threaded worker
    processes (by default one per core), which keep their memory between
    pages."""
    import logging

    from dask.distributed import Client, LocalCluster

    cluster = LocalCluster(
        n_workers=workers or _os.cpu_count() or 1,
        threads_per_worker=1,
        processes=True,
        dashboard_address=None,
        silence_logs=logging.ERROR,
    )
    client = Client(cluster)
    # The workers are this batch's alone.
    client.run(_pageanalyzer.keep_memory_between_pages)
    return client


def analyze_files(paths, client=None, settings=None, dpi=None, raw=False, working_dpi=None):
    """Every page of every file, one task per file on the ``dask.distributed``
    ``client`` (a LocalCluster made for the call when none is given), as the
    tool's records: a list of dicts in input order, each file's pages in
    turn, a failed file's error record in its place. Without a client, a
    script calls it under ``if __name__ == "__main__":``, since the local
    workers are processes that import the script again."""
    if client is None:
        own = local_client()
        try:
            return analyze_files(paths, own, settings, dpi, raw, working_dpi)
        finally:
            cluster = own.cluster
            own.close()
            cluster.close()
    batches = iter_file_lines(paths, client, settings, dpi, raw=raw, working_dpi=working_dpi)
    return [_json.loads(line) for _, lines in batches for line in lines]


def _page_name(record, lines):
    name = record.get("file", "")
    return f"{name}: page {record['page']}" if len(lines) > 1 and "page" in record else name


def main(argv=None):
    parser = _argparse.ArgumentParser(
        prog="python3 -m pageanalyzer.batch",
        description="Analyse image files on a Dask cluster; JSON Lines as 'pageanalyzer analyze --json'.",
    )
    parser.add_argument("files", nargs="+", help="image files (every worker must see these paths)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--dpi", type=int, help="resolution of the scans; wins over the files' own metadata")
    parser.add_argument("--settings", help="JSON file of settings, as 'pageanalyzer settings' prints")
    parser.add_argument("--raw", action="store_true", help="the analyzer's own answer on the page as scanned")
    parser.add_argument("--working-dpi", type=int, help="resolution pages are analysed at (0: as scanned)")
    parser.add_argument("-o", "--output", help="JSON Lines file to write (default: stdout)")
    args = parser.parse_args(argv)

    def usage(message):
        print(f"pageanalyzer: {message}", file=_sys.stderr)
        return 2

    if args.scheduler and args.workers is not None:
        return usage("--workers is for the local cluster; a --scheduler's cluster has its own workers")
    if args.workers is not None and args.workers < 1:
        return usage(f"--workers: expected at least 1, got {args.workers}")
    settings = None
    try:
        if args.settings:
            try:
                with open(args.settings, encoding="utf-8") as file:
                    settings = _json.load(file)
            except (OSError, ValueError) as error:
                return usage(f"{args.settings}: {error}")
        dpi = _pageanalyzer._dpi_or_from_file(args.dpi)
        _native.settings(dpi or 300, _pageanalyzer._settings_text(settings))
        if args.working_dpi is not None and not 0 <= args.working_dpi <= 100000:
            raise ValueError(f"--working-dpi: expected a whole number from 0 to 100000, got {args.working_dpi}")
    except (TypeError, ValueError) as error:
        return usage(str(error))

    from dask.distributed import Client

    if args.scheduler:
        try:
            client = Client(args.scheduler)
        except (OSError, ValueError) as error:
            return usage(f"--scheduler {args.scheduler}: cannot connect ({error})")
    else:
        client = local_client(args.workers)
    out = open(args.output, "w", encoding="utf-8") if args.output else _sys.stdout
    ok = True
    try:
        batches = iter_file_lines(args.files, client, settings, args.dpi, raw=args.raw, working_dpi=args.working_dpi)
        for _, lines in batches:
            for line in lines:
                out.write(line + "\n")
                record = _json.loads(line)
                if "error" in record:
                    ok = False
                    print(f"pageanalyzer: {_page_name(record, lines)}: {record['error']}", file=_sys.stderr)
            out.flush()
    finally:
        if out is not _sys.stdout:
            out.close()
        cluster = None if args.scheduler else client.cluster
        client.close()
        if cluster is not None:
            cluster.close()
    return 0 if ok else 1


if __name__ == "__main__":
    # The tasks must name this module, not __main__, for the workers to find them.
    from pageanalyzer.batch import main as batch_main

    _sys.exit(batch_main())
