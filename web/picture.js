// The take drawn: each drum note's distance from its step on the grid, in
// its group's lane, along the song; a line from before (dot) to after
// (arrow head), so that nothing rests on colour.
(function () {
  'use strict';
  const SVG = 'http://www.w3.org/2000/svg';
  const kGroups = ['kick group', 'snare group', 'cymbal group'];
  const kMostMs = 40;

  function el(name, attrs) {
    const e = document.createElementNS(SVG, name);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    return e;
  }

  function draw(svg, notes) {
    const title = svg.querySelector('title');
    const desc = svg.querySelector('desc');
    svg.replaceChildren(title, desc);
    const width = 900, left = 110, right = 10, laneHeight = 100, top = 15;
    const defs = el('defs', {});
    const before = el('marker', { id: 'before', viewBox: '0 0 6 6', refX: 3, refY: 3, markerWidth: 4, markerHeight: 4 });
    before.append(el('circle', { cx: 3, cy: 3, r: 2.5 }));
    const after = el('marker', { id: 'after', viewBox: '0 0 10 10', refX: 8, refY: 5, markerWidth: 5, markerHeight: 5, orient: 'auto-start-reverse' });
    after.append(el('path', { d: 'M0 0 L10 5 L0 10 z' }));
    defs.append(before, after);
    svg.append(defs);
    const end = Math.max(1e-3, ...notes.map((n) => Math.max(n.before, n.after)));
    const x = (t) => left + (width - left - right) * (t / end);
    kGroups.forEach((name, g) => {
      const y0 = top + g * laneHeight;
      svg.append(el('rect', { class: 'lane', x: left, y: y0, width: width - left - right, height: laneHeight - 10 }));
      svg.append(el('line', { class: 'grid', x1: left, x2: width - right, y1: y0 + (laneHeight - 10) / 2, y2: y0 + (laneHeight - 10) / 2 }));
      const label = el('text', { class: 'label', x: 8, y: y0 + 20 });
      label.textContent = name;
      const scale = el('text', { class: 'label', x: 8, y: y0 + 38 });
      scale.textContent = `±${kMostMs} ms`;
      svg.append(label, scale);
    });
    const y = (g, ms) => {
      const mid = top + g * laneHeight + (laneHeight - 10) / 2;
      const clamped = Math.max(-kMostMs, Math.min(kMostMs, ms));
      return mid - clamped / kMostMs * ((laneHeight - 10) / 2 - 4);
    };
    const marks = document.createDocumentFragment();
    for (const n of notes) {
      const line = el('line', { class: 'note', x1: x(n.before).toFixed(1), x2: x(n.before).toFixed(1),
        y1: y(n.group, n.deviationBefore).toFixed(1), y2: y(n.group, n.deviationAfter).toFixed(1) });
      marks.append(line);
    }
    svg.append(marks);
    const counts = kGroups.map((_, g) => notes.filter((n) => n.group === g).length);
    desc.textContent = `${notes.length} drum notes over ${end.toFixed(1)} s: ` +
      kGroups.map((name, g) => `${counts[g]} in the ${name}`).join(', ') + '.';
  }

  globalThis.tokkaPicture = { draw };
})();
