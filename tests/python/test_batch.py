"""The Dask batch against the tool: the same records in the same order, a
broken file's error record in its place, on a two-worker local cluster."""

import json
import os
import shutil
import subprocess
import sys

import pytest
from dask.distributed import Client, LocalCluster

from conftest import SAMPLES, SAMPLE_FILES, run_tool
from pageanalyzer.batch import analyze_files


@pytest.fixture(scope="module")
def client():
    with LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None, silence_logs=40
    ) as cluster, Client(cluster, timeout=60) as client:
        yield client


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """The samples, a truncated file and a missing one, mixed."""
    folder = tmp_path_factory.mktemp("scans")
    for name in SAMPLE_FILES:
        shutil.copy(SAMPLES / name, folder / name)
    (folder / "broken.png").write_bytes((SAMPLES / "mixed.png").read_bytes()[:2000])
    names = ["photos.jpg", "broken.png", "text.tif", "gone.tif", "blank.jpg", "mixed.png", "photos.jpg"]
    return folder, [str(folder / name) for name in names]


def test_records_equal_the_tools_in_input_order(client, folder):
    _, paths = folder
    status, out, _ = run_tool("analyze", "--json", *paths)
    assert status == 1
    expected = [json.loads(line) for line in out.splitlines()]
    assert [r["file"] for r in expected] == paths
    assert analyze_files(paths, client) == expected
    assert "error" in expected[1] and "error" in expected[3]


def test_settings_and_page_options_reach_the_workers(client, folder):
    _, paths = folder
    records = analyze_files(paths[2:3], client, settings={"noiseSize": 200})
    _, out, _ = run_tool("analyze", "--json", "--noise-size", 200, paths[2])
    assert records == [json.loads(out)]
    records = analyze_files(paths[:1], client, raw=True, working_dpi=0)
    _, out, _ = run_tool("analyze", "--json", "--raw", "--working-dpi", 0, paths[0])
    assert records == [json.loads(out)]
    with pytest.raises(ValueError, match="noSuchSetting"):
        analyze_files(paths, client, settings={"noSuchSetting": 1})


def batch_command(*args, cwd=None, timeout=120):
    done = subprocess.run(
        [sys.executable, "-m", "pageanalyzer.batch", *map(str, args)],
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=timeout,
    )
    return done.returncode, done.stdout, done.stderr


@pytest.mark.parametrize("cluster", ["scheduler", "local"])
def test_command_writes_the_tools_json_lines(client, folder, tmp_path, cluster):
    # Relative to a folder that is not the workers' working directory.
    where, paths = folder
    names = [os.path.basename(path) for path in paths]
    _, expected, _ = run_tool("analyze", "--json", *names, cwd=where)
    cluster_args = ["--scheduler", client.scheduler.address] if cluster == "scheduler" else ["--workers", 2]
    status, out, err = batch_command(*names, *cluster_args, "-o", tmp_path / "out.jsonl", cwd=where)
    assert (tmp_path / "out.jsonl").read_text() == expected
    assert status == 1 and out == ""
    assert "pageanalyzer: broken.png: " in err and "pageanalyzer: gone.tif: " in err


@pytest.mark.parametrize(
    "args, message",
    [
        (["--scheduler", "tcp://127.0.0.1:1", "--workers", "2"], "--workers is for the local cluster"),
        (["--workers", "0"], "--workers: expected at least 1"),
        (["--settings", "/nonexistent/settings.json"], "settings.json"),
        (["--settings", str(SAMPLES / "mixed.png")], "mixed.png"),
        (["--dpi", "0"], "dpi"),
        (["--working-dpi", "-1"], "--working-dpi"),
    ],
)
def test_command_refuses_bad_usage_before_starting_a_cluster(args, message):
    status, _, err = batch_command(SAMPLES / "text.tif", *args, timeout=60)
    assert status == 2 and message in err
