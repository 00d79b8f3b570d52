"""The review page in a real browser: builds it from the samples, copied
into six folders, and one broken file; opens it in headless Chromium
through the DevTools protocol (cdp.py) at 1400 x 1000; and checks what a
person sees and does: the summary, every image loaded and nothing from
elsewhere, the filters and the address that keeps them, the densest grid,
the keys, a flag, the correction of a page (a corner dragged, a rectangle
added, one deleted, one turned, a type changed), the export of corrections.json and its import into a
browser that forgot it, and
extract --regions cutting what was corrected. Saves two screenshots in the
work folder, review-grid.png and review-correcting.png (doc/ has them
reduced to 128 colours).

    python3 review_browser.py --tool build/pageanalyzer --samples samples --work DIR
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIP = "skipping the review page's browser test"

try:
    import cdp
except ImportError as e:  # python3-websocket missing
    print("%s: %s (tools/install-deps installs python3-websocket)" % (SKIP, e))
    sys.exit(0)

FOLDERS = ["a", "b", "c", "d", "e", "f"]
SAMPLES = ["blank.jpg", "flatbed.jpg", "linechart.png", "mixed.png", "photos.jpg", "shapes.png", "specks.jpg",
           "text.tif"]

failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append("%s: %r (expected %r)" % (what, got, wanted))


def check(what, ok, detail=""):
    if not ok:
        failures.append("%s %s" % (what, detail))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if not cdp.find_chromium():
        print("%s: chromium not found (tools/install-deps installs it)" % SKIP)
        return 0

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    scans = os.path.join(work, "scans")
    inputs = []
    for folder in FOLDERS:
        os.makedirs(os.path.join(scans, folder))
        for name in SAMPLES:
            path = os.path.join(scans, folder, name)
            shutil.copyfile(os.path.join(args.samples, name), path)
            inputs.append(path)
    broken = os.path.join(scans, "broken.png")
    with open(broken, "wb") as out:
        out.write(b"\x89PNG\r\n")
    inputs.append(broken)
    review = os.path.join(work, "review")
    run = subprocess.run([args.tool, "review"] + inputs + ["-o", review, "-j", "4"], capture_output=True,
                         text=True, timeout=500)
    expect("review's exit status (the broken file fails)", run.returncode, 1)
    check("an error line for the broken file", "broken.png: " in run.stderr, run.stderr)

    # Every page's images under 300 KB.
    sizes = {}
    for name in os.listdir(os.path.join(review, "images")):
        page = name.split("-photo-")[0].rsplit("-", 1)[0] if "-photo-" in name else name.rsplit("-", 1)[0]
        sizes[page] = sizes.get(page, 0) + os.path.getsize(os.path.join(review, "images", name))
    largest = max(sizes.values())
    print("largest page's images: %d bytes, all pages: %d bytes" % (largest, sum(sizes.values())))
    check("a page's images under 300 KB", largest < 300000, str(largest))

    url = "file://" + review + "/index.html"
    with cdp.Browser(work) as browser:
        browser.open(url)
        browser.evaluate("localStorage.clear()")
        browser.reload()
        page_checks(browser)
        grid_checks(browser, work)
        keys_checks(browser)
        correction = correction_checks(browser, work)
        exported = export_checks(browser, correction)
        if exported:
            import_checks(browser, exported)
    if exported:
        extract_checks(args.tool, exported, correction, work)

    if failures:
        print("the review page differs:\n  " + "\n  ".join(failures))
        return 1
    print("review page: all checks passed")
    return 0


def page_checks(browser):
    # Images load lazily; each one is asked for here, to see that it is there.
    result = browser.evaluate("""(async () => {
      const images = [...document.querySelectorAll('#cards img')];
      const lazy = images.filter(image => image.loading === 'lazy').length;
      for (const image of images) image.loading = 'eager';
      const started = Date.now();
      while (images.some(image => !image.complete) && Date.now() - started < 30000)
        await new Promise(done => setTimeout(done, 50));
      const summary = {};
      for (const count of document.querySelectorAll('[data-count]'))
        summary[count.dataset.count] = Number(count.textContent);
      const external = [...document.querySelectorAll('[src], [href]')]
        .map(e => e.getAttribute('src') || e.getAttribute('href'))
        .filter(url => /^[a-z][a-z0-9+.-]*:|^\\/\\//i.test(url)).length;
      return { cards: document.querySelectorAll('.card').length, images: images.length, lazy,
        loaded: images.filter(image => image.complete && image.naturalWidth > 0).length,
        external, summary, common: document.getElementById('common').textContent,
        names: [...document.querySelectorAll('.card h2')].map(h => h.firstChild.textContent),
        outlines: document.querySelectorAll('.card svg polygon.photo').length };
    })()""")
    pages = 8 * len(FOLDERS)
    expect("cards", result["cards"], pages + 1)
    # A thumbnail per page that was read, and two photo pages of 5 and 3 photos.
    expect("images", result["images"], pages + 8 * len(FOLDERS))
    expect("images loaded", result["loaded"], result["images"])
    expect("images loaded lazily", result["lazy"], result["images"])
    expect("references to elsewhere", result["external"], 0)
    expect("photo outlines", result["outlines"], 8 * len(FOLDERS))
    n = len(FOLDERS)
    for key, value in {"pages": pages, "text": n, "photo": 2 * n, "graphic": n, "mixed": 2 * n, "blank": 2 * n,
                       "photos": 8 * n, "colour": 5 * n, "failed-files": 1, "errors": 1}.items():
        expect("summary " + key, result["summary"].get(key), value)
    check("the common folder in the header", result["common"].endswith("/scans"), result["common"])
    expect("the first card's name", result["names"][0], "a/blank.jpg")
    expect("the last card's name", result["names"][-1], "broken.png")

    # Each filter, alone and with colour, and the address that keeps it.
    shown = browser.evaluate("""(() => {
      const shown = {};
      const count = () => [...document.querySelectorAll('.card')]
        .filter(card => getComputedStyle(card).display !== 'none').length;
      const reset = () => { document.querySelector('[data-filter="all"]').click();
        document.querySelector('[data-filter="any"]').click(); };
      for (const button of document.querySelectorAll('#filters .group button')) {
        reset();
        button.click();
        shown[button.closest('.group').dataset.group + ':' + button.dataset.filter] = count();
        if (button.closest('.group').dataset.group === 'only') button.click();
      }
      reset();
      document.querySelector('[data-filter="photo"]').click();
      document.querySelector('[data-filter="gray"]').click();
      shown.grayPhoto = count();
      document.querySelector('[data-filter="colour"]').click();
      shown.hash = location.hash;
      return shown;
    })()""")
    for key, value in {"type:all": 49, "type:text": n, "type:photo": 2 * n, "type:graphic": n,
                       "type:mixed": 2 * n, "type:blank": 2 * n, "colour:colour": 5 * n, "colour:gray": 3 * n,
                       "only:error": 1, "only:flagged": 0, "only:corrected": 0, "grayPhoto": 0}.items():
        expect("shown with " + key, shown.get(key), value)
    expect("the address", shown["hash"], "#type=photo&colour=colour")
    browser.reload()
    kept = browser.evaluate("""(() => ({
      shown: [...document.querySelectorAll('.card')].filter(card => !card.hidden).length,
      pressed: [...document.querySelectorAll('#filters [aria-pressed="true"]')].map(b => b.dataset.filter) }))()""")
    expect("cards shown after a reload", kept["shown"], 2 * n)
    expect("buttons pressed after a reload", kept["pressed"], ["photo", "colour"])
    browser.evaluate("document.querySelector('[data-filter=\"all\"]').click();"
                     "document.querySelector('[data-filter=\"any\"]').click()")


def grid_checks(browser, work):
    # The smallest cards: how many lie wholly inside the window.
    browser.evaluate("""(() => { const size = document.getElementById('size');
      size.value = size.min; size.dispatchEvent(new Event('input')); window.scrollTo(0, 0); })()""")
    time.sleep(0.3)
    whole = browser.evaluate("""[...document.querySelectorAll('.card')].filter(card => {
      const r = card.getBoundingClientRect();
      return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth; }).length""")
    print("cards wholly on a 1400 x 1000 window at the smallest size: %d" % whole)
    check("40 or more cards on the window at the smallest size", whole >= 40, str(whole))
    expect("the size in the address", browser.evaluate("location.hash"), "#size=100")
    # The outlines are vectors: an SVG scaled with each thumbnail.
    sharp = browser.evaluate("""(() => { const svg = document.querySelector('.card svg');
      const box = svg.getBoundingClientRect(), image = svg.previousElementSibling.getBoundingClientRect();
      const page = JSON.parse(document.getElementById('data').textContent)[0];
      return [svg.viewBox.baseVal.width === page.width, Math.round(box.width) === Math.round(image.width)]; })()""")
    expect("a thumbnail's outlines in the page's pixels, scaled with it", sharp, [True, True])
    wait_images(browser)
    browser.screenshot(os.path.join(work, "review-grid.png"))


def wait_images(browser):
    browser.evaluate("""(async () => { const started = Date.now();
      while ([...document.images].some(i => !i.complete && i.getBoundingClientRect().top < innerHeight)
             && Date.now() - started < 10000) await new Promise(done => setTimeout(done, 50)); })()""")


def keys_checks(browser):
    selected = "[...document.querySelectorAll('.card')].findIndex(card => card.classList.contains('selected'))"
    browser.key("j")
    expect("j selects the first card", browser.evaluate(selected), 0)
    browser.key("j")
    browser.key("ArrowRight")
    expect("j and the right arrow move on", browser.evaluate(selected), 2)
    browser.key("k")
    expect("k moves back", browser.evaluate(selected), 1)
    columns = browser.evaluate("""(() => { const cards = [...document.querySelectorAll('.card')];
      return cards.filter(card => card.offsetTop === cards[0].offsetTop).length; })()""")
    browser.key("ArrowDown")
    expect("the down arrow goes a row down", browser.evaluate(selected), 1 + columns)
    browser.key("ArrowUp")
    expect("the up arrow comes back", browser.evaluate(selected), 1)
    browser.key("f")
    flagged = browser.evaluate("""(() => ({ card: document.querySelectorAll('.card')[1].hasAttribute('data-flagged'),
      count: document.getElementById('flagged-count').textContent,
      kept: Object.keys(JSON.parse(localStorage.getItem('pageanalyzer-review:' + location.pathname)).flags) }))()""")
    expect("f flags the card", flagged["card"], True)
    expect("flagged count", flagged["count"], "1")
    check("the flag is kept in the browser", len(flagged["kept"]) == 1 and flagged["kept"][0].endswith(
        "/a/flatbed.jpg\n1"), str(flagged["kept"]))
    browser.evaluate("document.querySelector('[data-filter=\"flagged\"]').click()")
    expect("cards shown with only flagged", browser.evaluate(
        "[...document.querySelectorAll('.card')].filter(card => !card.hidden).length"), 1)
    browser.evaluate("document.querySelector('[data-filter=\"flagged\"]').click()")
    browser.key("Enter")
    expect("Enter opens the card", browser.evaluate("document.getElementById('viewer').hidden"), False)
    browser.key("Escape")
    expect("Escape closes it", browser.evaluate("document.getElementById('viewer').hidden"), True)


def centre_of(browser, selector):
    return browser.evaluate("""(() => { const r = document.querySelector('%s').getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2]; })()""" % selector)


def stored(browser):
    return browser.evaluate("JSON.parse(localStorage.getItem('pageanalyzer-review:' + location.pathname))")


def correction_checks(browser, work):
    # a/photos.jpg, opened with a click on its thumbnail.
    index = browser.evaluate("""[...document.querySelectorAll('.card h2')]
      .findIndex(h => h.firstChild.textContent === 'a/photos.jpg')""")
    browser.evaluate("document.querySelectorAll('.card')[%d].scrollIntoView({block: 'center'})" % index)
    browser.click(*centre_of(browser, ".card:nth-child(%d) .thumb" % (index + 1)))
    expect("a click on the thumbnail opens the page", browser.evaluate("document.getElementById('viewer').hidden"),
           False)
    browser.evaluate("""new Promise(done => { const image = document.getElementById('v-img');
      if (image.complete) done(); else image.onload = done; })""")
    analysed = browser.evaluate("JSON.parse(document.getElementById('data').textContent)[%d].photos" % index)
    scale = browser.evaluate("1200 / document.getElementById('v-sheet').clientWidth")

    # Corner 2 of photo 1 dragged 40 px right and 30 px down on the screen.
    start = centre_of(browser, '#v-svg .handle[data-k="0"][data-corner="2"]')
    browser.drag(start, (start[0] + 40, start[1] + 30))
    corrected = stored(browser)["corrections"]
    key = [k for k in corrected if k.endswith("/a/photos.jpg\n1")]
    check("the drag is kept as a correction", len(key) == 1, str(corrected))
    photos = corrected[key[0]]["photos"] if key else analysed
    moved, before = photos[0], analysed[0]
    expect("the opposite corner stays", moved[0], before[0])
    # The corner goes where the mouse went, within the rectangle's own angle.
    angle = math.atan2(before[1][1] - before[0][1], before[1][0] - before[0][0])
    dx, dy = 40 * scale, 30 * scale
    along = dx * math.cos(angle) + dy * math.sin(angle)
    across = -dx * math.sin(angle) + dy * math.cos(angle)
    width = math.dist(before[0], before[1]) + along
    height = math.dist(before[0], before[3]) + across
    check("the dragged rectangle's sides", abs(math.dist(moved[0], moved[1]) - width) < 1.5 and
          abs(math.dist(moved[0], moved[3]) - height) < 1.5, "%s vs %s" % (moved, before))
    expect("photos 2 and 3 untouched", photos[1:], analysed[1:])
    browser.screenshot(os.path.join(work, "review-correcting.png"))

    # A rectangle added on the empty top left of the page, by 'a' and a drag.
    browser.key("a")
    origin = browser.evaluate("""(() => { const r = document.getElementById('v-svg').getBoundingClientRect();
      return [r.x, r.y, r.width / 1200]; })()""")
    corner = (origin[0] + 20 / scale, origin[1] + 20 / scale)
    browser.drag(corner, (corner[0] + 60, corner[1] + 40))
    photos = stored(browser)["corrections"][key[0]]["photos"]
    expect("photos after one is added", len(photos), 4)
    added = photos[3]
    check("the added rectangle is upright where it was drawn", abs(added[0][0] - 20) < 2 and
          abs(added[0][1] - 20) < 2 and added[0][1] == added[1][1] and
          abs(added[1][0] - added[0][0] - 60 * scale) < 2, str(added))

    # Photo 3 selected with a click inside it and deleted with the key.
    third = analysed[2]
    inside = browser.evaluate("""(() => { const r = document.getElementById('v-svg').getBoundingClientRect();
      return [r.x + (%f + 0.5) * r.width / 1200, r.y + (%f + 0.5) * r.height / 1600]; })()""" % (
        (third[0][0] + third[2][0]) / 2, (third[0][1] + third[2][1]) / 2))
    browser.click(*inside)
    browser.key("Delete")
    photos = stored(browser)["corrections"][key[0]]["photos"]
    expect("photos after one is deleted", len(photos), 3)
    expect("the deleted one is photo 3", photos[1], analysed[1])
    # Photo 2 turned by its round handle: its sides stay, its angle changes.
    start = centre_of(browser, '#v-svg .turn[data-k="1"]')
    browser.drag(start, (start[0] + 30, start[1]))
    turned = stored(browser)["corrections"][key[0]]["photos"][1]
    side = lambda corners, k: math.dist(corners[0], corners[k])
    angle = lambda corners: math.degrees(math.atan2(corners[1][1] - corners[0][1], corners[1][0] - corners[0][0]))
    check("turning keeps the sides", abs(side(turned, 1) - side(analysed[1], 1)) < 0.1 and
          abs(side(turned, 3) - side(analysed[1], 3)) < 0.1, "%s vs %s" % (turned, analysed[1]))
    check("turning turns", abs(angle(turned) - angle(analysed[1])) > 2, "%s vs %s" % (turned, analysed[1]))
    photos = stored(browser)["corrections"][key[0]]["photos"]
    card_outlines = browser.evaluate(
        "document.querySelectorAll('.card')[%d].querySelectorAll('svg polygon.photo').length" % index)
    expect("the card shows the corrected photos", card_outlines, 3)

    # The next page (a/shapes.png) made a mixed page.
    browser.key("j")
    name = browser.evaluate("document.getElementById('v-name').textContent")
    expect("j opens the next page", name, "a/shapes.png")
    browser.evaluate("""(() => { const type = document.getElementById('v-type');
      type.value = 'mixed'; type.dispatchEvent(new Event('change')); })()""")
    browser.key("Escape")
    return {"photos": photos, "analysed": analysed}


def export_checks(browser, correction):
    browser.evaluate("window.scrollTo(0, 0)")
    expect("the export button counts the corrected pages",
           browser.evaluate("document.getElementById('export').textContent"), "export corrections.json (2)")
    browser.click(*centre_of(browser, "#export"))
    try:
        path = browser.wait_download("corrections.json")
    except cdp.BrowserError as e:
        failures.append(str(e))
        return None
    with open(path) as f:
        exported = json.load(f)
    entries = exported.get("corrections", [])
    expect("exported entries", [(os.path.relpath(e["file"], os.path.dirname(os.path.dirname(e["file"]))),
                                 e["pageType"], len(e["photos"])) for e in entries],
           [("a/photos.jpg", "photo", 3), ("a/shapes.png", "mixed", 0)])
    if entries:
        expect("exported corners", [p["corners"] for p in entries[0]["photos"]], correction["photos"])
        expect("exported ids", [p["id"] for p in entries[0]["photos"]], [1, 2, 3])
        expect("exported page size", [entries[0]["width"], entries[0]["height"]], [1200, 1600])
    return path


def import_checks(browser, exported):
    # The exported file taken back into a browser that has forgotten it.
    browser.evaluate("localStorage.clear()")
    browser.reload()
    expect("corrections after the storage is cleared",
           browser.evaluate("document.getElementById('corrected-count').textContent"), "0")
    browser.set_files("#import-file", [exported])
    browser.evaluate("""new Promise(done => { const started = Date.now(); const wait = () =>
      document.getElementById('corrected-count').textContent !== '0' || Date.now() - started > 5000
        ? done() : setTimeout(wait, 50); wait(); })""")
    expect("corrections imported", browser.evaluate("document.getElementById('corrected-count').textContent"), "2")
    with open(exported) as f:
        entries = json.load(f)["corrections"]
    kept = stored(browser)["corrections"]
    expect("imported as exported",
           [(kept.get(e["file"] + "\n1", {}).get("pageType"), kept.get(e["file"] + "\n1", {}).get("photos"))
            for e in entries], [(e["pageType"], [p["corners"] for p in e["photos"]]) for e in entries])


def extract_checks(tool, exported, correction, work):
    # The loop closed: the exported file cut by extract --regions.
    scans = os.path.join(work, "scans", "a")
    out = os.path.join(work, "crops")
    run = subprocess.run([tool, "extract", "--regions", exported, os.path.join(scans, "photos.jpg"),
                          os.path.join(scans, "shapes.png"), "-o", out], capture_output=True, text=True,
                         timeout=120)
    expect("extract --regions' exit status", (run.returncode, run.stderr), (0, ""))
    crops = sorted(os.listdir(out)) if os.path.isdir(out) else []
    expect("the crops cut", crops, ["photos-photo-1.png", "photos-photo-2.png", "photos-photo-3.png"])
    sizes = [line.rsplit("(", 1)[1].rstrip(")") for line in run.stdout.splitlines() if "wrote" in line]
    photo = correction["photos"][0]
    wanted = "%d x %d" % (round(math.dist(photo[0], photo[1])) + 1 - 4, round(math.dist(photo[0], photo[3])) + 1 - 4)
    expect("the corrected photo's crop", sizes[:1], [wanted])


if __name__ == "__main__":
    sys.exit(main())
