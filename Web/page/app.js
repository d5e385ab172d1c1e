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
  busy: false,
  stream: null,
  streaming: false, // the stream has given its first state since it (re)opened
};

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
  el('rect', { class: 'wood', x: -0.5, y: -0.5, width: 7, height: 7, rx: 0.25 }, board);
  const lines = el('g', { class: 'lines' }, board);
  for (const [a, b] of LINES) {
    const [x1, y1] = POINTS[a];
    const [x2, y2] = POINTS[b];
    el('line', { x1, y1, x2, y2 }, lines);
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
    const label = el('text', { class: 'label', x: -0.25, y: -0.25 }, g);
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
  if (view.busy) return 'Wait for the server to answer.';
  return null;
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
  const think = $('thinking');
  if (view.thinking && live && (live.thinking || live.hinting) && !view.browsed) {
    think.hidden = false;
    think.textContent = thinkingText(view.thinking, live);
  } else {
    think.hidden = true;
    think.textContent = '';
  }

  const removal = $('removal');
  removal.hidden = !view.removal;
  $('no-removal').hidden = !(view.removal && view.removal.none);

  const browse = $('browse');
  browse.hidden = !view.browsed;
  if (view.browsed) $('browse-text').textContent = `Position after move ${view.browsed.ply} of ${live.moves.length}.`;

  const playing = live && live.status === 'playing';
  $('undo').disabled = !live || view.busy || live.moves.length === 0;
  $('redo').disabled = !live || view.busy || !live.redo || live.redo.length === 0;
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
  if (view.removal) return `${who}: click a lit piece to remove it${view.removal.none ? ', or choose “No removal”' : ''}.`;
  if (view.selected) return `${who}: click a lit place to move ${view.selected} there.`;
  if (s.unplaced && s.unplaced[s.toMove] > 0) return `${who} to move: click an empty place to put a piece there.`;
  return `${who} to move: click one of your pieces, then where it goes.`;
}

function thinkingText(t, s) {
  const mover = (s.players && s.players[s.toMove]) || String(s.toMove);
  const bits = [];
  if (t.hint) bits.push('Hint search');
  else bits.push(`${mover} thinks`);
  if (t.depth !== undefined && t.depth !== null) bits.push(`depth ${t.depth}`);
  if (t.mateIn) {
    // mateIn counts plies to a forced end, > 0 when the player to move wins.
    const other = (s.players && s.players[1 - s.toMove]) || String(1 - s.toMove);
    const plies = Math.abs(t.mateIn);
    bits.push(`${t.mateIn > 0 ? mover : other} wins in ${plies} ${plies === 1 ? 'ply' : 'plies'}`);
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
  const list = $('moves');
  const key = JSON.stringify([live.id, live.moves, view.browsed ? view.browsed.ply : -1]);
  if (list.dataset.key === key) return;
  list.dataset.key = key;
  list.replaceChildren();
  const current = view.browsed ? view.browsed.ply : live.moves.length;
  const item = (ply, text, title) => {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'move';
    b.dataset.ply = String(ply);
    b.textContent = text;
    b.title = title;
    if (ply === current) b.setAttribute('aria-current', 'step');
    b.addEventListener('click', () => browse(ply));
    li.appendChild(b);
    list.appendChild(li);
    return li;
  };
  const start = item(0, 'Start', 'The position before the first move');
  start.classList.add('start');
  start.value = 0;
  live.moves.forEach((m, i) => item(i + 1, describe(m), `Move ${i + 1}: ${JSON.stringify(m)}`));
  const cur = list.querySelector('[aria-current]');
  if (cur && cur.scrollIntoView) cur.scrollIntoView({ block: 'nearest' });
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

function say(text) {
  // The same refusal again is announced again: the node is emptied first.
  const m = $('message');
  m.textContent = '';
  m.textContent = text || '';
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
  if (!before || position(before) !== position(state) || JSON.stringify(before.legal) !== JSON.stringify(state.legal)) {
    view.selected = null;
    view.removal = null;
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
      say(`Hint: ${describe(h.move)}`);
    } else {
      view.hint = null;
      say('The engine has no hint here.');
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
      say('The live connection closed; trying again…');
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
  if (exclusive && view.busy) return false;
  if (exclusive) view.busy = true;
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
        say(e.message);
        return false;
      }
    }
  } finally {
    if (exclusive) view.busy = false;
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
    say('Not played.');
    return;
  }
  await send(l.move);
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
    say(why);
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
  else if (legal.some((l) => l.from)) say('Click one of your pieces that can move: they are marked.');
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
    // Sent as typed, like a line at the terminal: the module judges it.
    // Warn before a repetition as a click does; the text is sent as typed.
    const same = (a, b) => a.length === 3 && b.length === 3 && JSON.stringify(fields(a)) === JSON.stringify(fields(b));
    const known = (view.live.legal || []).find((l) => same(l.move, text));
    if (known && known.repeats && !(await confirmRepeat())) return;
    if (await send(text)) box.value = '';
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
    say('Looking for a hint…');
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
  $('new-game').addEventListener('click', newGame);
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

async function newGame() {
  const { computer, level, thinkMs, mode } = chosenSettings();
  try {
    switchTo(await api('POST', '/api/games', { mode, computer, level, thinkMs }));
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
    say(`Loaded ${file.name}.`);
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
    // A first game as `morris --web --computer ... --level ...` sets new games.
    else switchTo(await api('POST', '/api/games', {}));
  } catch (e) {
    $('status').textContent = e.message;
  }
}

start();
