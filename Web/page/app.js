// The web board: draws the server's state and sends the player's moves. Every
// legal choice comes from the state's `legal` list, which the server fills
// from the module; this file knows only where the places are drawn.
'use strict';

// Drawing positions of the places on a 7 by 7 grid, row by row.
const POINTS = {
  A: [0, 0], B: [3, 0], C: [6, 0],
  D: [1, 1], E: [3, 1], F: [5, 1],
  G: [2, 2], H: [3, 2], I: [4, 2],
  J: [0, 3], K: [1, 3], L: [2, 3], M: [4, 3], N: [5, 3], O: [6, 3],
  P: [2, 4], Q: [3, 4], R: [4, 4],
  S: [1, 5], T: [3, 5], U: [5, 5],
  V: [0, 6], W: [3, 6], X: [6, 6],
};
const LETTERS = Object.keys(POINTS);

// The drawn lines: the sides of the three squares and the four joining lines.
const LINES = [
  ['A', 'C'], ['C', 'X'], ['X', 'V'], ['V', 'A'],
  ['D', 'F'], ['F', 'U'], ['U', 'S'], ['S', 'D'],
  ['G', 'I'], ['I', 'R'], ['R', 'P'], ['P', 'G'],
  ['B', 'H'], ['J', 'L'], ['M', 'O'], ['Q', 'W'],
];

const SVG = 'http://www.w3.org/2000/svg';
const MAX_UPLOAD = 256 * 1024; // the server refuses larger records; this spares the upload

const $ = (id) => document.getElementById(id);

const token = new URLSearchParams(location.search).get('token');

// Returns PATH with the access token added, for every request to the server.
function url(path, params = {}) {
  const u = new URL(path, location.origin);
  for (const [k, v] of Object.entries(params)) u.searchParams.set(k, String(v));
  if (token) u.searchParams.set('token', token);
  return u.pathname + u.search;
}

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function api(method, path, body, params) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch(url(path, params), init);
  } catch (e) {
    throw new ApiError(0, 'The server cannot be reached: is morris --web still running?');
  }
  let data = null;
  try {
    data = await res.json();
  } catch (e) {
    data = null;
  }
  if (!res.ok) {
    const text = data && typeof data.error === 'string' ? data.error : `${res.status} ${res.statusText}`;
    throw new ApiError(res.status, text);
  }
  return data;
}

// A move text's three fields; a space or a dot stands for none.
function fields(text) {
  const field = (c) => (c === undefined || c === ' ' || c === '.' ? null : c.toUpperCase());
  return { from: field(text[0]), to: field(text[1]), remove: field(text[2]) };
}

// Shows a move as a player reads it: "A", "A–B", "A–B ×S".
function describe(text) {
  if (typeof text !== 'string' || text.length !== 3) return JSON.stringify(text);
  const p = fields(text);
  if (!p.to) return JSON.stringify(text);
  let s = p.from ? `${p.from}–${p.to}` : p.to;
  if (p.remove) s += ` ×${p.remove}`;
  return s;
}

// The usual a1-g7 coordinates: files a-g from the left, ranks 1-7 from the bottom.
function coordinate(p) {
  const [x, y] = POINTS[p];
  return `${'abcdefg'[x]}${7 - y}`;
}
const BY_COORDINATE = Object.fromEntries(LETTERS.map((p) => [coordinate(p), p]));

// The places named in a typed entry, in order: letters A-X or coordinates
// a1-g7, in either case, with -, ×, spaces or dots between them.
// Null when something in it names no place.
function placesIn(text) {
  const places = [];
  const re = /([a-g])([1-7])|([a-x])|[\s\-–—×:,.]+/giy;
  let m;
  while (re.lastIndex < text.length && (m = re.exec(text))) {
    if (m[1]) {
      const p = BY_COORDINATE[`${m[1].toLowerCase()}${m[2]}`];
      if (!p) return null;
      places.push(p);
    } else if (m[3]) places.push(m[3].toUpperCase());
  }
  if (re.lastIndex !== text.length && text.length !== 0) return null;
  // An x before the removed piece is the capture sign, not the place X.
  if (places.length === 4 && places[2] === 'X') places.splice(2, 1);
  return places;
}

// Reads a typed entry against the legal list LEGAL (with from/to/remove):
// {moves} the legal moves it names (several when only the removal is left
// open), or {nearest} the legal moves closest to it when it names none.
function readEntry(text, legal) {
  const places = placesIn(text.trim());
  if (!places || places.length === 0 || places.length > 3) return { moves: [], nearest: nearest(legal, []) };
  const placing = legal.length > 0 && legal.every((l) => !l.from);
  // An x before the removed piece is the capture sign, not the place X.
  if (placing && places.length === 3 && places[1] === 'X') places.splice(1, 1);
  if (placing && places.length > 2) return { moves: [], nearest: nearest(legal, places) };
  const [from, to, remove] = placing ? [null, places[0], places[1]] : places.length === 1 ? [undefined, places[0], undefined] : places;
  const moves = legal.filter(
    (l) => (from === undefined || l.from === from) && l.to === to && (remove === undefined || l.remove === remove),
  );
  // A piece named alone while moving is the one to move, when it can.
  if (!moves.length && !placing && places.length === 1) {
    const own = legal.filter((l) => l.from === places[0]);
    if (own.length) return { moves: [], select: places[0] };
  }
  return moves.length ? { moves } : { moves: [], nearest: nearest(legal, places) };
}

// The legal moves that share the most places, in the same roles, with PLACES.
function nearest(legal, places) {
  const placing = legal.length > 0 && legal.every((l) => !l.from);
  const want = placing ? [null, places[0], places[1]] : places;
  let best = [];
  let bestScore = -1;
  for (const l of legal) {
    const got = [l.from, l.to, l.remove];
    let score = 0;
    for (let i = 0; i < 3; ++i) if (want[i] && got[i] === want[i]) score += i === 1 ? 3 : 2;
    for (const p of places) if (got.includes(p)) score += 1;
    if (score > bestScore) {
      best = [l];
      bestScore = score;
    } else if (score === bestScore) best.push(l);
  }
  return best.slice(0, 3);
}

const view = {
  id: null,
  live: null, // the newest state of the game
  browsed: null, // an earlier position picked in the move list
  lastSeq: -1,
  selected: null, // the source place of a move being made
  removal: null, // {from, to, choices, none} while the player picks a piece to remove
  hint: null, // {seq, move, position}
  hintFor: null, // {seq, position} of the hint asked for
  thinking: null,
  verdict: null, // {id, seq, moves, mover, mateIn}: the endgame tables' last answer
  busy: null, // {position} of the move, undo or redo awaiting its answer
  stream: null,
  streaming: false, // the stream has given its first state since it (re)opened
};

// Whether the player touches the screen: the prompts then say "tap". Guessed
// from the screen at first, then learnt from the pointer that is used.
let touching = typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches;
const verb = () => (touching ? 'tap' : 'click');
const capital = (w) => w[0].toUpperCase() + w.slice(1);

// ---- drawing

const board = $('board');
const pointNodes = {};
let layers = {};

function el(name, attrs = {}, parent = null) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  if (parent) parent.appendChild(node);
  return node;
}

function buildBoard() {
  el('rect', { class: 'wood', x: -0.65, y: -0.65, width: 7.3, height: 7.3, rx: 0.25 }, board);
  const lines = el('g', { class: 'lines' }, board);
  for (const [a, b] of LINES) {
    const [x1, y1] = POINTS[a];
    const [x2, y2] = POINTS[b];
    el('line', { x1, y1, x2, y2 }, lines);
  }
  const edge = el('g', { class: 'edge' }, board);
  for (let i = 0; i < 7; ++i) {
    // Out on the rim, clear of the rings of the outer places.
    el('text', { x: i, y: 6.62 }, edge).textContent = 'abcdefg'[i];
    el('text', { x: -0.57, y: i + 0.06 }, edge).textContent = String(7 - i);
  }
  layers = {
    mills: el('g', { class: 'mills' }, board),
    marks: el('g', { class: 'marks' }, board),
    points: el('g', { class: 'points' }, board),
    over: el('g', { class: 'over' }, board),
  };
  for (const p of LETTERS) {
    const [x, y] = POINTS[p];
    const g = el('g', { class: 'point', tabindex: '0', role: 'button', 'data-place': p, transform: `translate(${x} ${y})` },
      layers.points);
    el('circle', { class: 'hit', r: 0.46 }, g);
    el('circle', { class: 'dot', r: 0.11 }, g);
    el('circle', { class: 'ring', r: 0.43 }, g);
    el('circle', { class: 'piece', r: 0.34 }, g);
    el('path', { class: 'cross', d: 'M-0.22,-0.22L0.22,0.22M0.22,-0.22L-0.22,0.22' }, g);
    // Outside the piece and its rings, so that it stays readable beside them.
    const label = el('text', { class: 'label', x: -0.33, y: -0.33 }, g);
    label.textContent = p;
    pointNodes[p] = g;
  }
  el('defs', {}, board).innerHTML =
    '<marker id="arrow" viewBox="0 0 10 10" refX="8" refY="5" markerWidth="4" markerHeight="4" orient="auto-start-reverse">' +
    '<path d="M0,0L10,5L0,10z" class="arrow-head"/></marker>' +
    '<marker id="hint-arrow" viewBox="0 0 10 10" refX="8" refY="5" markerWidth="4" markerHeight="4" orient="auto-start-reverse">' +
    '<path d="M0,0L10,5L0,10z" class="hint-head"/></marker>';
}

function arrow(from, to, cls, marker, parent) {
  const [x1, y1] = POINTS[from];
  const [x2, y2] = POINTS[to];
  const len = Math.hypot(x2 - x1, y2 - y1);
  const cut = 0.4 / len; // stop short of the pieces
  el('line', {
    class: cls,
    x1: x1 + (x2 - x1) * cut, y1: y1 + (y2 - y1) * cut,
    x2: x2 - (x2 - x1) * cut, y2: y2 - (y2 - y1) * cut,
    'marker-end': `url(#${marker})`,
  }, parent);
}

// Names the position of a state: the game and its moves. A hint stays valid
// while it is the same, whatever else (settings, thinking) changed the seq.
function position(s) {
  return JSON.stringify([s.id, s.stateText, s.moves]);
}

function shownState() {
  return view.browsed || view.live;
}

function legalMoves() {
  const s = view.live;
  if (!s || view.browsed || !s.legal) return [];
  return s.legal.map((l) => ({ ...l, ...fields(l.move) }));
}

function computerToMove(s) {
  return s.status === 'playing' && Array.isArray(s.computer) && s.computer[s.toMove];
}

// Why the player cannot move on the board now, or null when they can.
function blocked() {
  const s = view.live;
  if (!s) return 'Not connected to the server yet.';
  if (!view.streaming) return 'Connecting to the server… (is morris --web running?)';
  if (view.browsed) return 'You are looking at an earlier position: go back to the game to move.';
  if (s.status !== 'playing') return 'The game is over: start a new one or undo.';
  if (computerToMove(s)) return s.paused ? 'The computer is paused: resume it or undo.' : 'The computer is to move.';
  if (waiting()) return 'Wait for the server to answer.';
  return null;
}

// A move, undo or redo is on its way and the stream has not shown it yet:
// once it has, the next one is for the new position and may go.
function waiting() {
  return !!view.busy && !!view.live && view.busy.position === position(view.live);
}

function render() {
  const s = shownState();
  if (!s) return;
  const legal = legalMoves();
  const name = (i) => (s.players && s.players[i]) || String(i);
  const pieceName = (c) => (c === '0' ? name(0) : c === '1' ? name(1) : null);

  const lit = new Set(); // targets of the selected piece or removable pieces
  const movable = new Set();
  const canMove = blocked() === null;
  if (canMove) {
    if (view.removal) {
      for (const l of view.removal.choices) lit.add(l.remove);
    } else if (view.selected) {
      for (const l of legal) if (l.from === view.selected) lit.add(l.to);
    } else {
      for (const l of legal) if (l.from) movable.add(l.from);
    }
  }
  const last = s.last || {};
  const hint = view.hint && view.live && view.hint.position === position(view.live) && !view.browsed ? fields(view.hint.move) : null;

  for (const p of LETTERS) {
    const g = pointNodes[p];
    let c = s.board ? s.board[p.charCodeAt(0) - 65] : '.';
    // While the player picks a removal, show the moved piece where it goes.
    if (view.removal && canMove) {
      if (p === view.removal.from) c = '.';
      if (p === view.removal.to) c = String(s.toMove);
    }
    const who = pieceName(c);
    g.classList.toggle('p0', c === '0');
    g.classList.toggle('p1', c === '1');
    g.classList.toggle('empty', !who);
    g.classList.toggle('selected', canMove && (p === view.selected || (view.removal && p === view.removal.to)));
    g.classList.toggle('target', lit.has(p) && !view.removal);
    g.classList.toggle('removable', lit.has(p) && !!view.removal);
    g.classList.toggle('movable', movable.has(p));
    g.classList.toggle('last-from', last.from === p);
    g.classList.toggle('last-to', last.to === p);
    g.classList.toggle('last-removed', last.removed === p);
    g.classList.toggle('hint-to', !!hint && hint.to === p);
    g.classList.toggle('hint-remove', !!hint && hint.remove === p);
    let label = `${p}, ${who ? `${who} piece` : 'empty'}`;
    if (lit.has(p)) label += view.removal ? ', can be removed' : ', a legal target';
    if (p === view.selected) label += ', selected';
    if (last.from === p) label += ', the last move came from here';
    if (last.to === p) label += ', last move';
    if (last.removed === p) label += ', removed by the last move';
    if (hint && hint.from === p) label += ', the hint moves this piece';
    if (hint && hint.to === p) label += ', the hint goes here';
    if (hint && hint.remove === p) label += ', the hint removes this piece';
    g.setAttribute('aria-label', label);
  }

  layers.mills.replaceChildren();
  for (const mill of s.mills || []) {
    // Join the two places of the three that lie furthest apart.
    let best = null;
    for (const a of mill)
      for (const b of mill) {
        const d = Math.hypot(POINTS[a][0] - POINTS[b][0], POINTS[a][1] - POINTS[b][1]);
        if (!best || d > best.d) best = { a, b, d };
      }
    if (!best) continue;
    const owner = s.board ? s.board[mill[0].charCodeAt(0) - 65] : '';
    el('line', {
      class: `mill p${owner}`,
      x1: POINTS[best.a][0], y1: POINTS[best.a][1], x2: POINTS[best.b][0], y2: POINTS[best.b][1],
    }, layers.mills);
  }

  layers.marks.replaceChildren();
  if (last.from && last.to) arrow(last.from, last.to, 'last-arrow', 'arrow', layers.marks);
  layers.over.replaceChildren();
  if (hint && hint.from) arrow(hint.from, hint.to, 'hint-line', 'hint-arrow', layers.over);

  renderHands(s);
  renderPanel(s);
}

function renderHands(s) {
  for (const i of [0, 1]) {
    const hand = $(`hand-${i}`);
    const n = (s.unplaced && s.unplaced[i]) || 0;
    if (hand.childElementCount !== n || hand.dataset.player !== String(i)) {
      hand.replaceChildren();
      hand.dataset.player = String(i);
      for (let k = 0; k < n; ++k) {
        const svg = el('svg', { viewBox: '-1 -1 2 2', class: 'stone', 'aria-hidden': 'true' });
        el('circle', { r: 0.8, class: `piece p${i}` }, svg);
        hand.appendChild(svg);
      }
    }
    const name = (s.players && s.players[i]) || String(i);
    hand.setAttribute('aria-label', `${name} has ${n} piece${n === 1 ? '' : 's'} to place`);
    hand.title = `${name}: ${n} to place`;
  }
}

function renderPanel(s) {
  const live = view.live;
  const name = (i) => (s.players && s.players[i]) || String(i);
  document.title = `${s.name || "Nine Men's Morris"} — ${statusText(s)}`;
  $('title').textContent = s.name || "Nine Men's Morris";

  for (const i of [0, 1]) {
    $(`player-${i}`).querySelector('.name').textContent = name(i);
    $(`player-${i}`).classList.toggle('to-move', s.status === 'playing' && s.toMove === i);
    $(`player-${i}`).classList.toggle('winner', s.status === 'won' && s.winner === i);
    const computer = live && live.computer && live.computer[i];
    $(`who-${i}`).textContent = computer ? `computer, level ${live.level}` : 'person';
    const unplaced = s.unplaced ? s.unplaced[i] : 0;
    const on = s.onBoard ? s.onBoard[i] : 0;
    $(`counts-${i}`).textContent = `${unplaced} to place · ${on} on the board`;
  }

  // Rewritten only when it changes, so that screen readers announce news alone.
  const status = statusText(s);
  if ($('status').textContent !== status) $('status').textContent = status;
  // The line keeps its place when empty, so that nothing moves while the engine thinks.
  const think = $('thinking');
  let thought = '';
  if (view.thinking && live && (live.thinking || live.hinting) && !view.browsed) {
    thought = thinkingText(view.thinking, live);
  } else if (live && !view.browsed && view.verdict && view.verdict.id === live.id) {
    // Kept through the computer's answer, until the next move.
    const since = live.moves.length - view.verdict.moves;
    if (since === 0 || since === 1) thought = `Endgame tables for ${view.verdict.mover}: ${verdictText(view.verdict)}`;
  }
  think.textContent = thought || '\u00a0';
  think.title = thought;

  const removal = $('removal');
  removal.hidden = !view.removal;
  $('removal-text').textContent = `Mill! ${capital(verb())} a lit piece, or`;
  $('no-removal').hidden = !(view.removal && view.removal.none);

  const browse = $('browse');
  browse.hidden = !view.browsed;
  if (view.browsed) $('browse-text').textContent = `Position after move ${view.browsed.ply} of ${live.moves.length}.`;

  const playing = live && live.status === 'playing';
  $('undo').disabled = !live || waiting() || live.moves.length === 0;
  $('redo').disabled = !live || waiting() || !live.redo || live.redo.length === 0;
  $('hint').disabled = !live || !playing || computerToMove(live) || live.thinking || live.hinting || !!view.browsed;
  $('stop').disabled = !live || !(live.thinking || live.hinting);
  const anyComputer = live && live.computer && (live.computer[0] || live.computer[1]);
  $('pause').hidden = !anyComputer;
  $('pause').textContent = live && live.paused ? 'Resume' : 'Pause';
  $('move-text').disabled = !live || !!view.browsed;
  if (live) $('save').href = url(`/api/games/${encodeURIComponent(live.id)}/record`);

  syncSettings(live);
  renderMoves(live);
  board.classList.toggle('waiting', blocked() !== null);
}

function statusText(s) {
  const name = (i) => (s.players && s.players[i]) || String(i);
  if (s.status === 'won') return `${name(s.winner)} wins${s.reason ? `: ${s.reason}` : '.'}`;
  if (s.status === 'draw') return `Draw${s.reason ? `: ${s.reason}` : '.'}`;
  const who = name(s.toMove);
  if (view.browsed) return `${who} to move in this earlier position.`;
  if (!view.streaming) return `${who} to move; waiting for the server's live updates…`;
  if (computerToMove(s)) return s.paused ? `${who} to move (the computer, paused).` : `${who} to move: the computer is thinking…`;
  const v = verb();
  if (view.removal) return `${who}: ${v} a lit piece to remove it${view.removal.none ? ', or choose “No removal”' : ''}.`;
  if (view.selected) return `${who}: ${v} a lit place to move ${view.selected} there.`;
  if (s.unplaced && s.unplaced[s.toMove] > 0) return `${who} to move: ${v} an empty place to put a piece there.`;
  return `${who} to move: ${v} one of your pieces, then where it goes.`;
}

// An exact value for the player to move: mateIn counts plies to a forced end,
// > 0 when that player wins; 0 from the tables is a draw.
function verdictText(t) {
  if (t.mateIn > 0) return `win in ${t.mateIn}`;
  if (t.mateIn < 0) return `loss in ${-t.mateIn}`;
  return 'draw';
}

function thinkingText(t, s) {
  const mover = (s.players && s.players[s.toMove]) || String(s.toMove);
  const bits = [];
  if (t.hint) bits.push('Hint search');
  else bits.push(`${mover} thinks`);
  if (t.tables) bits.push('endgame tables');
  else if (t.depth !== undefined && t.depth !== null) bits.push(`depth ${t.depth}`);
  if (t.mateIn || t.tables) {
    bits.push(`${mover}: ${verdictText(t)}`);
  } else if (typeof t.score === 'number') {
    // Hundredths of a piece, for the player to move.
    bits.push(`score ${t.score > 0 ? '+' : ''}${(t.score / 100).toFixed(2)} for ${mover}`);
  }
  if (t.best) bits.push(`best ${describe(t.best)}`);
  if (t.nodes) bits.push(`${t.nodes.toLocaleString('en')} nodes`);
  if (t.elapsedMs !== undefined && t.elapsedMs !== null) bits.push(`${(t.elapsedMs / 1000).toFixed(1)} s`);
  return bits.join(' · ');
}

function renderMoves(live) {
  if (!live) return;
  const table = $('moves');
  const key = JSON.stringify([live.id, live.moves, live.players, view.browsed ? view.browsed.ply : -1]);
  if (table.dataset.key === key) return;
  table.dataset.key = key;
  const name = (i) => (live.players && live.players[i]) || String(i);
  $('moves-0').textContent = name(0);
  $('moves-1').textContent = name(1);
  const current = view.browsed ? view.browsed.ply : live.moves.length;
  const button = (ply, text, title) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'move';
    b.dataset.ply = String(ply);
    b.textContent = text;
    b.title = title;
    if (ply === current) b.setAttribute('aria-current', 'step');
    b.addEventListener('click', () => browse(ply));
    return b;
  };
  const cell = (tr, child, tag = 'td') => {
    const td = document.createElement(tag);
    if (child) td.appendChild(child);
    tr.appendChild(td);
    return td;
  };
  const rows = [];
  const start = document.createElement('tr');
  start.className = 'start';
  cell(start, null);
  cell(start, button(0, 'Start', 'The position before the first move')).colSpan = 2;
  rows.push(start);
  // Turns alternate: the side of the first move follows from the side to move now.
  const first = (((live.toMove - live.moves.length) % 2) + 2) % 2;
  live.moves.forEach((m, i) => {
    const slot = i + first;
    if (i === 0 || slot % 2 === 0) {
      const tr = document.createElement('tr');
      const th = cell(tr, null, 'th');
      th.scope = 'row';
      th.textContent = String(Math.floor(slot / 2) + 1);
      if (slot % 2 === 1) cell(tr, null);
      rows.push(tr);
    }
    const who = name(slot % 2);
    cell(rows[rows.length - 1], button(i + 1, describe(m), `Move ${i + 1}, ${who}: ${JSON.stringify(m)}`));
  });
  table.tBodies[0].replaceChildren(...rows);
  // Keep the current move in sight, scrolling the list alone (never the page).
  const cur = table.querySelector('[aria-current]');
  const box = $('moves-box');
  if (!cur) return;
  const b = box.getBoundingClientRect();
  const c = cur.getBoundingClientRect();
  const head = table.tHead ? table.tHead.getBoundingClientRect().height : 0;
  if (c.bottom > b.bottom) box.scrollTop += c.bottom - b.bottom + 2;
  else if (c.top < b.top + head) box.scrollTop -= b.top + head - c.top + 2;
}

// Keeps the mode controls in step with the game, unless the player is using them.
function syncSettings(live) {
  if (!live || !live.computer) return;
  const sel = $('computer');
  if (document.activeElement !== sel) {
    const [a, b] = live.computer;
    sel.value = a && b ? 'both' : a ? '0' : b ? '1' : 'none';
  }
  if (document.activeElement !== $('level') && live.level) $('level').value = live.level;
  if (document.activeElement !== $('think') && live.thinkMs) $('think').value = live.thinkMs;
}

function chosenSettings() {
  const v = $('computer').value;
  const computer = [v === '0' || v === 'both', v === '1' || v === 'both'];
  const level = Math.min(10, Math.max(1, parseInt($('level').value, 10) || 5));
  const thinkMs = Math.min(60000, Math.max(50, parseInt($('think').value, 10) || 1000));
  return { computer, level, thinkMs, mode: v === 'none' ? 'people' : v === 'both' ? 'watch' : 'computer' };
}

// ---- messages

// KIND is 'error' (a refusal), 'note', 'hint' (cleared when the position
// changes) or 'connection' (cleared when the server is back).
function say(text, kind = 'error') {
  // The same refusal again is announced again: the node is emptied first.
  const m = $('message');
  m.textContent = '';
  m.textContent = text || '';
  m.dataset.kind = text ? kind : '';
}

// ---- the game's states

function accept(state, force = false) {
  if (!state || state.id !== view.id) return;
  if (!force && state.seq <= view.lastSeq) return;
  view.lastSeq = state.seq;
  const before = view.live;
  view.live = state;
  // A half-made move survives a change that leaves the choices as they were
  // (a settings change, a think starting); any other change drops it.
  const moved = !before || position(before) !== position(state);
  if (moved || JSON.stringify(before.legal) !== JSON.stringify(state.legal)) {
    view.selected = null;
    view.removal = null;
  }
  // A hint, or the wait for one, is about the position it was asked in.
  if (moved && before) {
    view.hint = null;
    if (view.hintFor && view.hintFor.position !== position(state)) view.hintFor = null;
    if ($('message').dataset.kind === 'hint') say('');
  }
  if (!state.thinking && !state.hinting) view.thinking = null;
  if (view.browsed && view.browsed.ply > state.moves.length) view.browsed = null;
  render();
}

// Notes whether the event stream is up; moves wait for it, since without it
// the board may be older than the game.
function streaming(up) {
  if (view.streaming === up) return;
  view.streaming = up;
  document.body.dataset.streaming = up ? 'yes' : 'no';
  if (up && $('message').dataset.kind === 'connection') say('');
  render();
}

function openStream() {
  if (view.stream) view.stream.close();
  streaming(false);
  const id = view.id;
  const es = new EventSource(url(`/api/games/${encodeURIComponent(id)}/events`));
  view.stream = es;
  let first = true;
  es.addEventListener('open', () => {
    first = true;
  });
  es.addEventListener('state', (e) => {
    if (view.stream !== es) return;
    const s = JSON.parse(e.data);
    // A fresh stream starts with the current state, even after a restart of the server.
    if (first) streaming(true);
    accept(s, first);
    first = false;
  });
  es.addEventListener('thinking', (e) => {
    if (view.stream !== es) return;
    const t = JSON.parse(e.data);
    if (view.live && t.seq !== undefined && t.seq !== view.live.seq) return;
    view.thinking = t;
    if (t.tables && view.live) {
      const s = view.live;
      const mover = (s.players && s.players[s.toMove]) || String(s.toMove);
      view.verdict = { id: s.id, seq: t.seq, moves: s.moves.length, mover, mateIn: t.mateIn };
    }
    render();
  });
  es.addEventListener('hint', (e) => {
    if (view.stream !== es) return;
    const h = JSON.parse(e.data);
    if (!view.live || !view.hintFor || view.hintFor.position !== position(view.live) || h.seq < view.hintFor.seq)
      return;
    h.position = view.hintFor.position;
    view.hintFor = null;
    view.thinking = null;
    if (h.move) {
      view.hint = h;
      const verdict = view.verdict && view.verdict.seq === h.seq ? ` (${verdictText(view.verdict)})` : '';
      say(`Hint: ${describe(h.move)}${verdict}`, 'hint');
    } else {
      view.hint = null;
      say('The engine has no hint here.', 'hint');
    }
    render();
  });
  es.addEventListener('problem', (e) => {
    if (view.stream !== es) return;
    const p = JSON.parse(e.data);
    view.thinking = null;
    say(`The engine failed: ${p.error}`);
    render();
  });
  es.addEventListener('error', () => {
    if (view.stream !== es) return;
    streaming(false);
    if (es.readyState === EventSource.CLOSED) {
      say('The live connection closed; trying again…', 'connection');
      setTimeout(() => {
        if (view.stream === es) openStream();
      }, 2000);
    }
  });
}

function switchTo(state) {
  view.id = state.id;
  view.lastSeq = -1;
  view.live = null;
  view.browsed = null;
  view.hint = null;
  view.hintFor = null;
  view.thinking = null;
  view.verdict = null;
  if ($('message').dataset.kind === 'hint') say('');
  try {
    sessionStorage.setItem('morris-game', state.id);
  } catch (e) {
    // storage may be off; the server's current game serves then
  }
  accept(state, true);
  openStream();
  listGames();
}

// Fills the list of the server's games, the shown one selected.
async function listGames() {
  try {
    const { games, notice } = await api('GET', '/api/games');
    const sel = $('games');
    sel.replaceChildren();
    for (const g of games) {
      const o = document.createElement('option');
      o.value = g.id;
      // The title carries the date the game began.
      o.textContent = `${g.title || g.id}${g.finished ? ' (over)' : ''}`;
      sel.appendChild(o);
    }
    if (view.id) sel.value = view.id;
    $('games-note').hidden = !notice;
    $('games-note').textContent = notice || '';
    return games;
  } catch (e) {
    say(e.message);
  }
}

async function refresh() {
  if (!view.id) return;
  const seen = view.lastSeq;
  try {
    const s = await api('GET', `/api/games/${encodeURIComponent(view.id)}`);
    // Asked after SEEN was drawn, an older answer means the server started anew.
    accept(s, s.seq < seen);
  } catch (e) {
    say(e.message);
  }
}

// Runs a request that changes the game; draws the state in its answer and
// shows any refusal. BODY is made from the newest state. A move, undo or redo
// is meant for the position it was made in, so it is never retried; settings
// are, after a conflict, on the state that won.
async function change(path, body, { retries = 0 } = {}) {
  const exclusive = retries === 0;
  if (exclusive && waiting()) {
    say('Wait for the server to answer the last request.');
    return false;
  }
  const mine = { position: view.live && position(view.live) };
  if (exclusive) view.busy = mine;
  render();
  try {
    for (let attempt = 0; ; ++attempt) {
      try {
        const r = await api('POST', `/api/games/${encodeURIComponent(view.id)}${path}`, body(view.live));
        if (exclusive) say('');
        if (r && r.state) accept(r.state);
        return true;
      } catch (e) {
        if (e.status === 409) await refresh();
        if (e.status === 409 && attempt < retries) continue;
        // A server that cannot be reached is named until it is back.
        say(e.message, e.status === 0 ? 'connection' : 'error');
        return false;
      }
    }
  } finally {
    if (exclusive && view.busy === mine) view.busy = null;
    render();
  }
}

async function send(text) {
  const seq = view.live.seq;
  view.selected = null;
  view.removal = null;
  view.hint = null;
  return change('/move', () => ({ move: text, seq }));
}

function confirmRepeat() {
  const dialog = $('confirm-repeat');
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'play'), { once: true });
    dialog.returnValue = '';
    dialog.showModal();
  });
}

async function play(l) {
  if (l.repeats && !(await confirmRepeat())) {
    view.selected = null;
    view.removal = null;
    render();
    say('Not played.', 'note');
    return false;
  }
  return send(l.move);
}

// The player chose where a piece goes; CHOICES are the legal moves that put it there.
function target(choices) {
  const removals = choices.filter((l) => l.remove);
  if (removals.length === 0) {
    play(choices[0]);
    return;
  }
  view.removal = {
    from: choices[0].from,
    to: choices[0].to,
    choices: removals,
    none: choices.find((l) => !l.remove) || null,
  };
  view.selected = null;
  say('');
  render();
  const first = pointNodes[removals[0].remove];
  if (document.activeElement && document.activeElement.closest && document.activeElement.closest('#board') && first)
    first.focus();
}

function clickPoint(p) {
  const why = blocked();
  if (why) {
    say(why, why.startsWith('Connecting') ? 'connection' : 'error');
    return;
  }
  const legal = legalMoves();
  if (view.removal) {
    const pick = view.removal.choices.find((l) => l.remove === p);
    if (pick) {
      play(pick);
      return;
    }
    view.removal = null;
  }
  if (view.selected) {
    const choices = legal.filter((l) => l.from === view.selected && l.to === p);
    if (choices.length) {
      target(choices);
      return;
    }
    if (p === view.selected) {
      view.selected = null;
      say('');
      render();
      return;
    }
  }
  if (legal.some((l) => l.from === p)) {
    view.selected = p;
    say('');
    render();
    return;
  }
  const placing = legal.filter((l) => !l.from && l.to === p);
  if (placing.length) {
    target(placing);
    return;
  }
  const s = view.live;
  const c = s.board[p.charCodeAt(0) - 65];
  if (c !== '.' && legal.some((l) => !l.from)) say(`${p} is taken: put your piece on a free place.`);
  else if (c === String(s.toMove)) say(`The piece on ${p} cannot move.`);
  else if (view.selected) say(`${view.selected} cannot go to ${p}.`);
  else if (legal.some((l) => l.from)) say(`${capital(verb())} one of your pieces that can move: they are marked.`);
  else say(`No move to ${p}.`);
  view.selected = null;
  render();
}

function cancelMove() {
  view.selected = null;
  view.removal = null;
  say('');
  render();
}

async function browse(ply) {
  const live = view.live;
  if (!live) return;
  if (ply >= live.moves.length) {
    view.browsed = null;
    render();
    return;
  }
  try {
    const s = await api('GET', `/api/games/${encodeURIComponent(live.id)}/position`, undefined, { ply });
    if (view.live && view.live.id === s.id) {
      view.browsed = { ...s, ply };
      view.selected = null;
      view.removal = null;
      render();
    }
  } catch (e) {
    say(e.message);
  }
}

// ---- pointer, keyboard and controls

function pointAt(clientX, clientY) {
  const ctm = board.getScreenCTM();
  if (!ctm) return null;
  const pt = new DOMPoint(clientX, clientY).matrixTransform(ctm.inverse());
  let best = null;
  for (const p of LETTERS) {
    const d = Math.hypot(POINTS[p][0] - pt.x, POINTS[p][1] - pt.y);
    if (d < 0.5 && (!best || d < best.d)) best = { p, d };
  }
  return { place: best && best.p, x: pt.x, y: pt.y };
}

let drag = null;
let skipClick = false;

function setUpBoard() {
  buildBoard();
  document.addEventListener(
    'pointerdown',
    (e) => {
      const touch = e.pointerType === 'touch' || e.pointerType === 'pen';
      if (touch === touching) return;
      touching = touch;
      render();
    },
    true,
  );
  board.addEventListener('click', (e) => {
    if (skipClick) {
      skipClick = false;
      return;
    }
    const g = e.target.closest('.point');
    if (g) clickPoint(g.dataset.place);
  });
  board.addEventListener('keydown', (e) => {
    const g = e.target.closest('.point');
    if (!g) return;
    const p = g.dataset.place;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      clickPoint(p);
    } else if (e.key === 'Escape') {
      cancelMove();
    } else if (e.key.startsWith('Arrow')) {
      e.preventDefault();
      const dir = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
      const next = nearestInDirection(p, dir);
      if (next) pointNodes[next].focus();
    }
  });
  board.addEventListener('pointerdown', (e) => {
    const g = e.target.closest('.point');
    if (!g || blocked() || view.removal) return;
    const p = g.dataset.place;
    if (!legalMoves().some((l) => l.from === p)) return;
    drag = { from: p, id: e.pointerId, x: e.clientX, y: e.clientY, moving: false, ghost: null };
  });
  board.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    if (!drag.moving && Math.hypot(e.clientX - drag.x, e.clientY - drag.y) < 6) return;
    if (!drag.moving) {
      drag.moving = true;
      board.setPointerCapture(e.pointerId);
      view.selected = drag.from;
      view.removal = null;
      render();
      drag.ghost = el('circle', { class: `piece ghost p${view.live.toMove}`, r: 0.34 }, layers.over);
    }
    const at = pointAt(e.clientX, e.clientY);
    if (at) {
      drag.ghost.setAttribute('cx', at.x);
      drag.ghost.setAttribute('cy', at.y);
    }
  });
  const endDrag = (e, cancelled) => {
    if (!drag || e.pointerId !== drag.id) return;
    const d = drag;
    drag = null;
    if (!d.moving) return;
    skipClick = true;
    setTimeout(() => {
      skipClick = false;
    }, 0);
    if (d.ghost) d.ghost.remove();
    const at = cancelled ? null : pointAt(e.clientX, e.clientY);
    if (at && at.place && at.place !== d.from) clickPoint(at.place);
    else render();
  };
  board.addEventListener('pointerup', (e) => endDrag(e, false));
  board.addEventListener('pointercancel', (e) => endDrag(e, true));
}

function nearestInDirection(p, [dx, dy]) {
  const [x, y] = POINTS[p];
  let best = null;
  for (const q of LETTERS) {
    const ex = POINTS[q][0] - x;
    const ey = POINTS[q][1] - y;
    const along = ex * dx + ey * dy;
    if (along <= 0) continue;
    const score = along + 3 * Math.abs(ex * dy - ey * dx); // keep to the line
    if (!best || score < best.score) best = { q, score };
  }
  return best && best.q;
}

function setUpControls() {
  $('no-removal').addEventListener('click', () => {
    if (view.removal && view.removal.none) play(view.removal.none);
  });
  $('cancel-move').addEventListener('click', cancelMove);
  $('browse-back').addEventListener('click', () => {
    view.browsed = null;
    render();
  });
  $('type-move').addEventListener('submit', async (e) => {
    e.preventDefault();
    const box = $('move-text');
    const text = box.value;
    if (!view.live) return;
    const why = blocked();
    if (why) {
      say(why, why.startsWith('Connecting') ? 'connection' : 'error');
      return;
    }
    // While a mill waits for its removal, a place typed alone answers it.
    const alone = placesIn(text.trim());
    const pick = view.removal && alone && alone.length === 1 && view.removal.choices.find((l) => l.remove === alone[0]);
    if (pick) {
      if (await play(pick)) box.value = '';
      box.focus();
      return;
    }
    // Read against the server's legal list; what it names is sent in the
    // module's own notation, and the module judges it again.
    const entry = readEntry(text, legalMoves());
    if (entry.select) {
      view.selected = entry.select;
      say('');
      render();
      return;
    }
    if (entry.moves.length === 0) {
      const near = entry.nearest.map((l) => describe(l.move)).join(', ');
      const forms = legalMoves().every((l) => !l.from)
        ? 'a free place (A or a7), and the piece to remove after a mill (A ×J)'
        : 'a move from one place to another (A-B, AB or a7-d7), and the piece to remove after a mill (A-B ×J)';
      say(`"${text.trim()}" is no legal move here. Type ${forms}${near ? `; the nearest legal: ${near}` : ''}.`);
      box.focus();
      return;
    }
    const ends = new Set(entry.moves.map((l) => `${l.from}${l.to}`));
    if (ends.size > 1) {
      say(`"${text.trim()}" could be ${entry.moves.map((l) => describe(l.move)).join(' or ')}: say which.`);
    } else if (entry.moves.length > 1) {
      box.value = '';
      target(entry.moves);
    } else if (await play(entry.moves[0])) {
      box.value = '';
    }
    box.focus();
  });
  $('undo').addEventListener('click', () => {
    const { seq } = view.live;
    change('/undo', () => ({ seq }));
  });
  $('redo').addEventListener('click', () => {
    const { seq } = view.live;
    change('/redo', () => ({ seq }));
  });
  $('hint').addEventListener('click', async () => {
    view.hint = null;
    view.hintFor = { seq: view.live.seq, position: position(view.live) };
    say('Looking for a hint…', 'hint');
    try {
      await api('POST', `/api/games/${encodeURIComponent(view.id)}/hint`, {});
    } catch (e) {
      view.hintFor = null;
      say(e.message);
    }
  });
  $('stop').addEventListener('click', async () => {
    try {
      await api('POST', `/api/games/${encodeURIComponent(view.id)}/stop`, {});
    } catch (e) {
      say(e.message);
    }
  });
  $('pause').addEventListener('click', () => changeSettings({ paused: !view.live.paused }));
  for (const id of ['computer', 'level', 'think']) $(id).addEventListener('change', () => changeSettings({}));
  $('new-computer').addEventListener('click', () => newGame('computer'));
  $('new-game').addEventListener('click', () => newGame('people'));
  const coords = $('coords');
  try {
    coords.checked = localStorage.getItem('morris-coordinates') === 'yes';
  } catch (e) {
    // storage may be off; the choice lasts for this page then
  }
  const showCoords = () => {
    board.classList.toggle('coordinates', coords.checked);
    try {
      localStorage.setItem('morris-coordinates', coords.checked ? 'yes' : 'no');
    } catch (e) {
      // as above
    }
  };
  coords.addEventListener('change', showCoords);
  showCoords();
  $('games').addEventListener('change', async (e) => {
    try {
      switchTo(await api('GET', `/api/games/${encodeURIComponent(e.target.value)}`));
      say('');
    } catch (err) {
      say(err.message);
    }
  });
  $('load').addEventListener('change', load);
  $('rename-game').addEventListener('click', renameGame);
  $('delete-game').addEventListener('click', deleteGame);
}

// The game chosen in the list, which is the one shown.
function listed() {
  const o = $('games').selectedOptions[0];
  return o ? { id: o.value, title: o.textContent } : null;
}

async function renameGame() {
  const game = listed();
  if (!game) return;
  const title = prompt('A new title for this game (empty for the usual one):', view.live ? view.live.title : '');
  if (title === null) return;
  try {
    await api('POST', `/api/games/${encodeURIComponent(game.id)}/rename`, { title });
    await listGames();
    say('');
  } catch (e) {
    say(e.message);
  }
}

async function deleteGame() {
  const game = listed();
  if (!game || !confirm(`Delete the game "${game.title}"? It cannot be brought back.`)) return;
  try {
    // Its stream ends with it: no reconnecting to a game that is gone.
    if (game.id === view.id && view.stream) {
      view.stream.close();
      view.stream = null;
    }
    await api('DELETE', `/api/games/${encodeURIComponent(game.id)}`);
    const { games, current } = await api('GET', '/api/games');
    const next = current && games.some((g) => g.id === current) ? current : null;
    if (next) switchTo(await api('GET', `/api/games/${encodeURIComponent(next)}`));
    else switchTo(await api('POST', '/api/games', {}));
    say(`Deleted "${game.title}".`);
  } catch (e) {
    if (!view.stream && view.id) openStream();
    say(e.message);
  }
}

async function changeSettings(extra) {
  if (!view.live) return;
  const { computer, level, thinkMs } = chosenSettings();
  const live = view.live;
  const paused = live.paused;
  // A change of a think that is under way restarts it: send only real changes.
  const same =
    live.computer && computer[0] === live.computer[0] && computer[1] === live.computer[1] &&
    level === live.level && thinkMs === live.thinkMs && !('paused' in extra && extra.paused !== paused);
  if (same) return;
  await change('/settings', (live) => ({ computer, level, thinkMs, paused, ...extra, seq: live.seq }), { retries: 3 });
}

// A new game of KIND: 'people', or 'computer' with the side chosen in the
// players' controls (O when they name none).
async function newGame(kind) {
  const { computer, level, thinkMs, mode } = chosenSettings();
  const body = kind === 'people' ? { mode: 'people', level, thinkMs } : { mode: 'computer', level, thinkMs };
  if (kind !== 'people') body.computer = mode === 'people' ? [false, true] : computer;
  if (kind !== 'people' && mode === 'watch') body.mode = 'watch';
  try {
    switchTo(await api('POST', '/api/games', body));
    say('');
  } catch (e) {
    say(e.message);
  }
}

async function load(e) {
  const input = e.target;
  const file = input.files && input.files[0];
  input.value = '';
  if (!file) return;
  if (file.size > MAX_UPLOAD) {
    say(`${file.name} is too large for a game record (${file.size} bytes; at most ${MAX_UPLOAD}).`);
    return;
  }
  const { computer, level, thinkMs, mode } = chosenSettings();
  try {
    const record = await file.text();
    const s = await api('POST', '/api/games', { record, mode, computer, level, thinkMs });
    switchTo(s);
    // Play the loaded game in the chosen mode even where the upload kept its own.
    if (s.computer && (s.computer[0] !== computer[0] || s.computer[1] !== computer[1] || s.level !== level))
      await changeSettings({});
    say(`Loaded ${file.name}.`, 'note');
  } catch (err) {
    say(`${file.name}: ${err.message}`);
  }
}

async function start() {
  setUpBoard();
  setUpControls();
  try {
    const { games, current } = await api('GET', '/api/games');
    let id = null;
    try {
      id = sessionStorage.getItem('morris-game');
    } catch (e) {
      id = null;
    }
    if (!games.some((g) => g.id === id)) id = current || null;
    if (id) switchTo(await api('GET', `/api/games/${encodeURIComponent(id)}`));
    // The first game is against the computer, with the server's defaults
    // (`morris --web --computer ... --level ...`); two people without an engine.
    else
      switchTo(
        await api('POST', '/api/games', { mode: 'computer' }).catch(() => api('POST', '/api/games', {})),
      );
  } catch (e) {
    $('status').textContent = e.message;
  }
}

start();
