"""The tool's JSON records against doc/record.schema.json: every sample's
record and the error records of bad files all validate, and
records that stray from the format do not (so the schema is no blank check).

    record_schema_test.py TOOL SAMPLES SCHEMA SCRATCH

Exits 77 (skipped) where python3-jsonschema is not installed."""

import copy
import json
import pathlib
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema not found: skipping")
    sys.exit(77)

tool, samples, schema_path, scratch = sys.argv[1:5]
samples, scratch = pathlib.Path(samples), pathlib.Path(scratch)
schema = json.loads(pathlib.Path(schema_path).read_text())
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failures = []


def records(*args, cwd=None):
    command = [tool, "analyze", "--json", *map(str, args)]
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=120)
    assert done.returncode in (0, 1), done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


def check(record, valid, what):
    errors = [e.message for e in validator.iter_errors(record)]
    if valid and errors:
        failures.append(f"{what}: {json.dumps(record)}\n    " + "\n    ".join(errors))
    if not valid and not errors:
        failures.append(f"{what}: accepted, though it is not a record: {json.dumps(record)}")


scratch.mkdir(parents=True, exist_ok=True)
(scratch / "damaged.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
(scratch / "notes.txt").write_text("not an image\n")
names = sorted(p.name for p in samples.iterdir() if not p.name.startswith("."))
found = records(*names, cwd=samples)
assert [r.get("file") for r in found] == names, [r.get("file") for r in found]
errors = records(scratch / "damaged.png", scratch / "notes.txt", scratch / "missing.jpg")
assert len(errors) == 3 and all("error" in r for r in errors), errors
# Fields only some pages have: a page turned upright, a PDF page without
# a resolution of its own.
seeds = samples.parent / "fuzz" / "corpus" / "file"
occasional = records("mixed-exif-turned.jpg", "pages-turned.tif", "mixed.pdf", cwd=seeds)
assert all("orientation" in r for r in occasional[:-1]) and "dpiAssumed" in occasional[-1], occasional
for record in found + errors + occasional:
    check(record, True, record["file"])
# The Python module's page has the record's fields without the file.
check({k: v for k, v in found[0].items() if k != "file"}, True, "a record without its file")
check({"version": 1, "file": "book.tif", "page": 3, "error": "page 3: truncated"}, True, "a page's error")

photo_page = next(r for r in found if r["photos"])
text_page = next(r for r in found if r["pageRegion"])


def changed(record, edit):
    record = copy.deepcopy(record)
    edit(record)
    return record


strays = {
    "no version": changed(photo_page, lambda r: r.pop("version")),
    "another version": changed(photo_page, lambda r: r.update(version=2)),
    "an unknown page type": changed(photo_page, lambda r: r.update(pageType="poster")),
    "a field not in the format": changed(photo_page, lambda r: r.update(colour=True)),
    "a photo without its centre": changed(photo_page, lambda r: r["photos"][0].pop("center")),
    "a photo's width as text": changed(photo_page, lambda r: r["photos"][0].update(width="400")),
    "three corners": changed(photo_page, lambda r: r["photos"][0]["corners"].pop()),
    "a region with a photo's id": changed(text_page, lambda r: r["pageRegion"].update(id=1)),
    "a region without its height": changed(text_page, lambda r: r["pageRegion"].pop("height")),
    "an error with a page type": {"version": 1, "file": "a.png", "error": "x", "pageType": "text"},
    "an upright page's orientation": changed(photo_page, lambda r: r.update(orientation=1)),
    "a resolution not assumed": changed(photo_page, lambda r: r.update(dpiAssumed=False)),
    "page 0": {"version": 1, "file": "a.png", "page": 0, "error": "x"},
}
for what, record in strays.items():
    check(record, False, what)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(found) + len(errors) + len(occasional)} records of the tool valid, {len(strays)} strays refused")
