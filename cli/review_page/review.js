'use strict';
// The review page's behaviour: filters kept in the address's hash, the card
// size, keyboard moves, flags, and the viewer in which a page's photos are
// corrected. Flags and corrections are kept in the browser's storage under
// this page's own path (every page opened from disk shares one origin) and
// leave it only as the exported corrections.json.
//
// Corners are those of the tool's records: the centres of the rectangle's
// corner pixels, in the order (0, 0), (w - 1, 0), (w - 1, h - 1), (0, h - 1).
// The SVG counts in the page's pixels from their outer edge, so a point is
// drawn half a pixel further in.
(() => {
  const pages = JSON.parse(document.getElementById('data').textContent);
  const cards = [...document.querySelectorAll('#cards .card')];
  const body = document.body;
  const storeKey = 'pageanalyzer-review:' + location.pathname;
  const keyOf = page => page.file + '\n' + page.page;
  let store = { flags: {}, corrections: {} };
  try {
    const kept = JSON.parse(localStorage.getItem(storeKey) || 'null');
    if (kept && typeof kept === 'object')
      store = { flags: kept.flags || {}, corrections: kept.corrections || {} };
  } catch (e) { /* storage refused or spoiled: start afresh */ }
  const saveStore = () => {
    try { localStorage.setItem(storeKey, JSON.stringify(store)); } catch (e) { /* storage refused */ }
  };

  // --- What a page is now: as analysed, or as corrected ---------------------
  const correctionOf = i => store.corrections[keyOf(pages[i])];
  const typeOf = i => (correctionOf(i) || pages[i]).pageType;
  const photosOf = i => (correctionOf(i) || pages[i]).photos || [];
  const copyPhotos = photos => photos.map(corners => corners.map(p => [p[0], p[1]]));
  const round2 = v => Math.round(v * 100) / 100;

  const pointsOf = corners => corners.map(p => (p[0] + 0.5).toFixed(1) + ',' + (p[1] + 0.5).toFixed(1)).join(' ');
  // The regions of page `i` as SVG, the photos numbered as the tool numbers
  // them, the numbers `label` page pixels high (on a card, a sixteenth of the page).
  function regionsSvg(i, photos, type, label) {
    const page = pages[i];
    let text = '';
    if (page.pageRegion && type !== 'photo' && type !== 'blank')
      text += '<polygon class="region" points="' + pointsOf(page.pageRegion) + '"/>';
    if (type !== 'photo') return text;
    label = label || Math.max(page.width, page.height) / 16;
    photos.forEach((corners, k) => {
      text += '<polygon class="photo" data-k="' + k + '" points="' + pointsOf(corners) + '"/>' +
        '<text x="' + Math.round(corners[0][0] + label * 0.3) + '" y="' + Math.round(corners[0][1] + label) +
        '" font-size="' + Math.round(label) + '">' + (k + 1) + '</text>';
    });
    return text;
  }

  function renderCard(i) {
    const card = cards[i];
    const key = keyOf(pages[i]);
    card.toggleAttribute('data-flagged', !!store.flags[key]);
    const corrected = !!store.corrections[key];
    card.toggleAttribute('data-corrected', corrected);
    if (!pages[i].width) return;
    card.dataset.type = typeOf(i);
    const type = card.querySelector('.type');
    if (type) type.textContent = typeOf(i);
    const svg = card.querySelector('.sheet svg');
    if (svg && (corrected || svg.dataset.redrawn)) {
      svg.innerHTML = regionsSvg(i, photosOf(i), typeOf(i));
      svg.dataset.redrawn = '1';
    }
  }

  function updateCounts() {
    let flagged = 0, corrected = 0;
    for (const page of pages) {
      if (store.flags[keyOf(page)]) ++flagged;
      if (store.corrections[keyOf(page)]) ++corrected;
    }
    document.getElementById('flagged-count').textContent = flagged;
    document.getElementById('corrected-count').textContent = corrected;
    document.getElementById('export').textContent = 'export corrections.json (' + corrected + ')';
  }

  // --- Filters and size, kept in the hash: #type=photo&colour=gray&only=flagged&size=120
  const view = { type: 'all', colour: 'any', only: '', size: 180 };
  function readHash() {
    const params = new URLSearchParams(location.hash.slice(1));
    view.type = params.get('type') || 'all';
    view.colour = params.get('colour') || 'any';
    view.only = params.get('only') || '';
    const size = Number(params.get('size'));
    view.size = size >= 100 && size <= 360 ? size : 180;
  }
  function writeHash() {
    const params = new URLSearchParams();
    if (view.type !== 'all') params.set('type', view.type);
    if (view.colour !== 'any') params.set('colour', view.colour);
    if (view.only) params.set('only', view.only);
    if (view.size !== 180) params.set('size', view.size);
    const hash = params.toString();
    history.replaceState(null, '', hash ? '#' + hash : location.pathname + location.search);
  }
  const visible = i => {
    const card = cards[i], key = keyOf(pages[i]);
    if (view.type !== 'all' && card.dataset.type !== view.type) return false;
    if (view.colour !== 'any' && card.dataset.colour !== view.colour) return false;
    if (view.only === 'error' && !card.hasAttribute('data-error')) return false;
    if (view.only === 'flagged' && !store.flags[key]) return false;
    if (view.only === 'corrected' && !store.corrections[key]) return false;
    return true;
  };
  function applyView() {
    let shown = 0;
    cards.forEach((card, i) => {
      const show = visible(i);
      card.hidden = !show;
      if (show) ++shown;
    });
    for (const group of document.querySelectorAll('#filters .group')) {
      const value = view[group.dataset.group];
      for (const button of group.querySelectorAll('button'))
        button.setAttribute('aria-pressed', String(button.dataset.filter === value));
    }
    document.documentElement.style.setProperty('--thumb', view.size + 'px');
    body.classList.toggle('dense', view.size < 200);
    document.getElementById('size').value = view.size;
    document.getElementById('shown').textContent = shown + ' of ' + cards.length + ' shown';
  }
  for (const group of document.querySelectorAll('#filters .group'))
    for (const button of group.querySelectorAll('button'))
      button.addEventListener('click', () => {
        const name = group.dataset.group;
        // The "only" buttons toggle; a type or colour is always chosen.
        view[name] = name === 'only' && view.only === button.dataset.filter ? '' : button.dataset.filter;
        writeHash();
        applyView();
      });
  document.getElementById('size').addEventListener('input', event => {
    view.size = Number(event.target.value);
    writeHash();
    applyView();
  });
  window.addEventListener('hashchange', () => { readHash(); applyView(); });

  // --- Moving among the cards ----------------------------------------------
  let selected = -1;
  function select(i) {
    if (selected >= 0) cards[selected].classList.remove('selected');
    selected = i;
    if (i < 0) return;
    cards[i].classList.add('selected');
    cards[i].scrollIntoView({ block: 'nearest' });
  }
  const shownIndices = () => cards.map((card, i) => i).filter(i => !cards[i].hidden);
  function step(by) {
    const shown = shownIndices();
    if (!shown.length) return -1;
    const at = shown.indexOf(selected);
    if (at < 0) return shown[by > 0 ? 0 : shown.length - 1];
    return shown[Math.max(0, Math.min(shown.length - 1, at + by))];
  }
  // The card above or below in the grid: the nearest column of the next row.
  function vertical(down) {
    if (selected < 0 || cards[selected].hidden) return step(1);
    const here = cards[selected].getBoundingClientRect();
    let best = -1, bestTop = 0, bestGap = Infinity;
    for (const i of shownIndices()) {
      const r = cards[i].getBoundingClientRect();
      const beyond = down ? r.top > here.top + 1 : r.top < here.top - 1;
      if (!beyond) continue;
      const closer = best < 0 || (down ? r.top < bestTop - 1 : r.top > bestTop + 1);
      const sameRow = best >= 0 && Math.abs(r.top - bestTop) <= 1;
      const gap = Math.abs(r.left - here.left);
      if (closer || (sameRow && gap < bestGap)) { best = i; bestTop = r.top; bestGap = gap; }
    }
    return best < 0 ? selected : best;
  }

  function toggleFlag(i) {
    const key = keyOf(pages[i]);
    if (store.flags[key]) delete store.flags[key]; else store.flags[key] = true;
    saveStore();
    renderCard(i);
    updateCounts();
    if (view.only === 'flagged') applyView();
    if (current === i) showViewerState();
  }

  cards.forEach((card, i) => {
    card.addEventListener('click', event => {
      select(i);
      if (event.target.closest('.thumb') && pages[i].view) {
        event.preventDefault();
        openViewer(i);
      }
    });
  });

  // --- The viewer and its corrections --------------------------------------
  const viewer = document.getElementById('viewer');
  const sheet = document.getElementById('v-sheet');
  const image = document.getElementById('v-img');
  const svg = document.getElementById('v-svg');
  const typeSelect = document.getElementById('v-type');
  let current = -1;      // the page open
  let work = null;       // its type and photos as being edited
  let chosen = -1;       // the selected photo
  let adding = false;
  let drag = null;

  function openViewer(i) {
    if (!pages[i].view) return;
    current = i;
    const correction = correctionOf(i);
    work = { pageType: typeOf(i), photos: copyPhotos(correction ? correction.photos : pages[i].photos) };
    chosen = -1;
    setAdding(false);
    image.src = pages[i].view;
    svg.setAttribute('viewBox', '0 0 ' + pages[i].width + ' ' + pages[i].height);
    viewer.hidden = false;
    select(i);
    fit();
    drawViewer();
    showViewerState();
  }
  function closeViewer() {
    viewer.hidden = true;
    current = -1;
    work = null;
    drag = null;
  }
  function fit() {
    if (current < 0) return;
    const stage = document.getElementById('stage');
    const page = pages[current];
    const scale = Math.min((stage.clientWidth - 16) / page.width, (stage.clientHeight - 16) / page.height);
    sheet.style.width = Math.max(1, Math.floor(page.width * scale)) + 'px';
    sheet.style.height = Math.max(1, Math.floor(page.height * scale)) + 'px';
    drawViewer();
  }
  window.addEventListener('resize', fit);
  function showViewerState() {
    const page = pages[current];
    document.getElementById('v-name').textContent =
      page.shown + (page.pageCount > 1 ? ' (page ' + page.page + ' of ' + page.pageCount + ')' : '');
    typeSelect.value = work.pageType;
    document.getElementById('v-flag').textContent = store.flags[keyOf(page)] ? 'unflag' : 'flag';
    document.getElementById('v-status').textContent = correctionOf(current) ? 'corrected' : '';
    document.getElementById('v-delete').disabled = chosen < 0;
    document.getElementById('v-reset').disabled = !correctionOf(current);
  }
  // Page pixels per screen pixel, for handles of one size on screen.
  const unit = () => pages[current].width / Math.max(1, sheet.clientWidth);
  function drawViewer() {
    if (current < 0) return;
    let text = regionsSvg(current, work.photos, work.pageType, 28 * unit());
    if (work.pageType === 'photo') {
      const r = 6 * unit();
      work.photos.forEach((corners, k) => {
        corners.forEach((p, c) => {
          text += '<circle class="handle" data-k="' + k + '" data-corner="' + c + '" cx="' + (p[0] + 0.5) +
            '" cy="' + (p[1] + 0.5) + '" r="' + r + '"/>';
        });
        const turn = turnHandle(corners);
        text += '<circle class="turn" data-k="' + k + '" data-turn="1" cx="' + (turn[0] + 0.5) + '" cy="' +
          (turn[1] + 0.5) + '" r="' + r + '"/>';
      });
    }
    svg.innerHTML = text;
    if (chosen >= 0) {
      const polygon = svg.querySelector('.photo[data-k="' + chosen + '"]');
      if (polygon) polygon.classList.add('selected');
    }
  }

  // Rectangle geometry: first side along u, second along v = u turned a
  // quarter towards y.
  const sub = (a, b) => [a[0] - b[0], a[1] - b[1]];
  const dot = (a, b) => a[0] * b[0] + a[1] * b[1];
  const len = a => Math.hypot(a[0], a[1]);
  function frame(corners) {
    const side = sub(corners[1], corners[0]);
    const w = len(side), h = len(sub(corners[3], corners[0]));
    const angle = w > 0 ? Math.atan2(side[1], side[0]) : 0;
    return { u: [Math.cos(angle), Math.sin(angle)], v: [-Math.sin(angle), Math.cos(angle)], w, h };
  }
  function rectangle(origin, u, v, w, h) {
    const at = (t, s) => [origin[0] + t * u[0] + s * v[0], origin[1] + t * u[1] + s * v[1]];
    return [at(0, 0), at(w, 0), at(w, h), at(0, h)];
  }
  const centreOf = corners => [(corners[0][0] + corners[2][0]) / 2, (corners[0][1] + corners[2][1]) / 2];
  function turnHandle(corners) {
    const f = frame(corners);
    const middle = [(corners[0][0] + corners[1][0]) / 2, (corners[0][1] + corners[1][1]) / 2];
    const out = 22 * unit();
    return [middle[0] - f.v[0] * out, middle[1] - f.v[1] * out];
  }
  const inside = corners => corners.every(p =>
    p[0] >= -0.01 && p[1] >= -0.01 && p[0] <= pages[current].width - 0.99 && p[1] <= pages[current].height - 0.99);
  const leastSide = 2;

  function pagePoint(event) {
    const box = svg.getBoundingClientRect();
    const page = pages[current];
    const x = (event.clientX - box.left) / box.width * page.width - 0.5;
    const y = (event.clientY - box.top) / box.height * page.height - 0.5;
    return [Math.max(0, Math.min(page.width - 1, x)), Math.max(0, Math.min(page.height - 1, y))];
  }

  svg.addEventListener('pointerdown', event => {
    if (current < 0 || event.button !== 0) return;
    const at = pagePoint(event);
    const target = event.target;
    const k = target.dataset && target.dataset.k !== undefined ? Number(target.dataset.k) : -1;
    if (adding) {
      drag = { mode: 'add', start: at, before: copyPhotos(work.photos) };
      work.photos.push([at, at, at, at].map(p => [p[0], p[1]]));
      chosen = work.photos.length - 1;
    } else if (k >= 0 && target.dataset.corner !== undefined) {
      const c = Number(target.dataset.corner);
      drag = { mode: 'corner', k, opposite: work.photos[k][(c + 2) % 4], frame: frame(work.photos[k]) };
      chosen = k;
    } else if (k >= 0 && target.dataset.turn) {
      drag = { mode: 'turn', k, start: at, corners: copyPhotos([work.photos[k]])[0] };
      chosen = k;
    } else if (k >= 0) {
      drag = { mode: 'move', k, start: at, corners: copyPhotos([work.photos[k]])[0] };
      chosen = k;
    } else {
      chosen = -1;
      drawViewer();
      showViewerState();
      return;
    }
    svg.setPointerCapture(event.pointerId);
    event.preventDefault();
    drawViewer();
    showViewerState();
  });
  svg.addEventListener('pointermove', event => {
    if (!drag) return;
    const at = pagePoint(event);
    let next = null;
    if (drag.mode === 'add') {
      const x0 = Math.min(drag.start[0], at[0]), y0 = Math.min(drag.start[1], at[1]);
      next = rectangle([x0, y0], [1, 0], [0, 1], Math.abs(at[0] - drag.start[0]), Math.abs(at[1] - drag.start[1]));
      work.photos[chosen] = next;
    } else if (drag.mode === 'corner') {
      // The opposite corner stays and so does the angle.
      const { u, v } = drag.frame, o = drag.opposite;
      const d = sub(at, o), a = dot(d, u), b = dot(d, v);
      if (Math.abs(a) < leastSide || Math.abs(b) < leastSide) return;
      const origin = [o[0] + Math.min(0, a) * u[0] + Math.min(0, b) * v[0],
        o[1] + Math.min(0, a) * u[1] + Math.min(0, b) * v[1]];
      next = rectangle(origin, u, v, Math.abs(a), Math.abs(b));
    } else if (drag.mode === 'move') {
      const d = sub(at, drag.start);
      next = drag.corners.map(p => [p[0] + d[0], p[1] + d[1]]);
    } else if (drag.mode === 'turn') {
      const c = centreOf(drag.corners);
      const turn = Math.atan2(at[1] - c[1], at[0] - c[0]) - Math.atan2(drag.start[1] - c[1], drag.start[0] - c[0]);
      const cos = Math.cos(turn), sin = Math.sin(turn);
      next = drag.corners.map(p => {
        const d = sub(p, c);
        return [c[0] + d[0] * cos - d[1] * sin, c[1] + d[0] * sin + d[1] * cos];
      });
    }
    // A rectangle stops at the page's edge.
    if (next && drag.mode !== 'add' && inside(next)) work.photos[drag.k] = next;
    drawViewer();
  });
  const endDrag = () => {
    if (!drag) return;
    if (drag.mode === 'add') {
      const f = frame(work.photos[chosen]);
      if (f.w < leastSide || f.h < leastSide) {
        work.photos = drag.before;
        chosen = -1;
      }
      setAdding(false);
    }
    drag = null;
    commit();
  };
  svg.addEventListener('pointerup', endDrag);
  svg.addEventListener('pointercancel', endDrag);

  // Keeps the page's corrections, or forgets them when they give back what
  // the analysis said.
  function commit() {
    const page = pages[current];
    const photos = work.photos.map(corners => corners.map(p => [round2(p[0]), round2(p[1])]));
    const same = work.pageType === page.pageType && JSON.stringify(photos) === JSON.stringify(page.photos);
    if (same) delete store.corrections[keyOf(page)];
    else store.corrections[keyOf(page)] = { pageType: work.pageType, photos };
    saveStore();
    renderCard(current);
    updateCounts();
    drawViewer();
    showViewerState();
  }
  function setAdding(on) {
    adding = on;
    viewer.classList.toggle('adding', on);
  }
  function deleteChosen() {
    if (chosen < 0 || work.pageType !== 'photo') return;
    work.photos.splice(chosen, 1);
    chosen = -1;
    commit();
  }
  typeSelect.addEventListener('change', () => {
    work.pageType = typeSelect.value;
    chosen = -1;
    commit();
  });
  document.getElementById('v-add').addEventListener('click', () => {
    // Photos are found on photo pages only, and so are they added.
    if (work.pageType !== 'photo') { work.pageType = 'photo'; commit(); }
    setAdding(!adding);
  });
  document.getElementById('v-delete').addEventListener('click', deleteChosen);
  document.getElementById('v-reset').addEventListener('click', () => {
    delete store.corrections[keyOf(pages[current])];
    saveStore();
    renderCard(current);
    updateCounts();
    openViewer(current);
  });
  document.getElementById('v-flag').addEventListener('click', () => toggleFlag(current));
  document.getElementById('v-close').addEventListener('click', closeViewer);
  const neighbour = by => {
    const shown = shownIndices().filter(i => pages[i].view);
    const at = shown.indexOf(current);
    return at < 0 ? -1 : shown[at + by];
  };
  const goViewer = by => { const i = neighbour(by); if (i !== undefined && i >= 0) openViewer(i); };
  document.getElementById('v-prev').addEventListener('click', () => goViewer(-1));
  document.getElementById('v-next').addEventListener('click', () => goViewer(1));

  // --- Export: one entry per corrected page, corners as in the records ------
  function correctionsJson() {
    const entries = [];
    for (const page of pages) {
      const correction = store.corrections[keyOf(page)];
      if (!correction) continue;
      entries.push({
        file: page.file, page: page.page, width: page.width, height: page.height,
        pageType: correction.pageType,
        photos: correction.pageType === 'photo'
          ? correction.photos.map((corners, k) => ({ id: k + 1, corners })) : [],
      });
    }
    // One page to a line, to read and to compare.
    return '{"version": 1, "corrections": [\n' + entries.map(entry => JSON.stringify(entry)).join(',\n') + '\n]}\n';
  }
  document.getElementById('export').addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([correctionsJson()], { type: 'application/json' }));
    link.download = 'corrections.json';
    body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // An exported file taken back, from another browser or an earlier run:
  // its entries for pages of this review replace their corrections.
  const importFile = document.getElementById('import-file');
  document.getElementById('import').addEventListener('click', () => importFile.click());
  importFile.addEventListener('change', async () => {
    const file = importFile.files[0];
    importFile.value = '';
    if (!file) return;
    let taken = 0, unknown = 0, bad = 0;
    try {
      const entries = JSON.parse(await file.text()).corrections;
      if (!Array.isArray(entries)) throw new Error('no corrections list');
      const byKey = new Map(pages.map((page, i) => [keyOf(page), i]));
      const point = p => Array.isArray(p) && p.length === 2 && p.every(Number.isFinite);
      for (const entry of entries) {
        const i = entry ? byKey.get(keyOf(entry)) : undefined;
        if (i === undefined) { ++unknown; continue; }
        const photos = Array.isArray(entry.photos) ? entry.photos.map(photo => photo && photo.corners) : null;
        if (!photos || !photos.every(c => Array.isArray(c) && c.length === 4 && c.every(point)) ||
            !['text', 'photo', 'graphic', 'mixed', 'blank'].includes(entry.pageType)) { ++bad; continue; }
        store.corrections[keyOf(entry)] = { pageType: entry.pageType, photos: copyPhotos(photos) };
        renderCard(i);
        ++taken;
      }
    } catch (e) {
      document.getElementById('shown').textContent = file.name + ': not a corrections file (' + e.message + ')';
      return;
    }
    saveStore();
    updateCounts();
    applyView();
    document.getElementById('shown').textContent += '; imported ' + taken + ' page(s)' +
      (unknown ? ', ' + unknown + ' of other pages' : '') + (bad ? ', ' + bad + ' unreadable' : '');
  });

  // --- Keys -----------------------------------------------------------------
  document.addEventListener('keydown', event => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const inField = /^(INPUT|SELECT|TEXTAREA)$/.test(event.target.tagName);
    if (!viewer.hidden) {
      if (event.key === 'Escape') { if (adding) setAdding(false); else closeViewer(); event.preventDefault(); return; }
      if (inField) return;
      const keys = {
        ArrowLeft: () => goViewer(-1), k: () => goViewer(-1), ArrowRight: () => goViewer(1), j: () => goViewer(1),
        f: () => toggleFlag(current), a: () => document.getElementById('v-add').click(),
        Delete: deleteChosen, Backspace: deleteChosen,
      };
      if (keys[event.key]) { keys[event.key](); event.preventDefault(); }
      return;
    }
    if (inField) return;
    const keys = {
      ArrowRight: () => select(step(1)), j: () => select(step(1)),
      ArrowLeft: () => select(step(-1)), k: () => select(step(-1)),
      ArrowDown: () => select(vertical(true)), ArrowUp: () => select(vertical(false)),
      Enter: () => { if (selected >= 0 && !cards[selected].hidden) openViewer(selected); },
      f: () => { if (selected >= 0) toggleFlag(selected); },
    };
    if (keys[event.key]) { keys[event.key](); event.preventDefault(); }
  });

  readHash();
  cards.forEach((card, i) => renderCard(i));
  updateCounts();
  applyView();
})();
