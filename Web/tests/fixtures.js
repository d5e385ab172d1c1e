// Each test gets its own server (`morris --web --port 0`, its state directory
// in a fresh temporary folder) and a page on it, driven as a person does.
const base = require('@playwright/test');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const { expect } = base;

const MORRIS = process.env.MORRIS_BIN || path.resolve(__dirname, '../../build/bin/morris');
const TABLES_TOOL = path.join(path.dirname(MORRIS), 'morris_tables');
const STARTUP_MS = 15_000;

// Starts the server (on a free port unless ARGS name one) and resolves to
// {url, child, stop()} once it prints its address.
function startServer(stateHome, args = []) {
  return new Promise((resolve, reject) => {
    const port = args.includes('--port') ? [] : ['--port', '0'];
    const child = spawn(MORRIS, ['--web', ...port, ...args], {
      env: { ...process.env, XDG_STATE_HOME: stateHome },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const fail = (why) => {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`${MORRIS} --web: ${why}\nstdout: ${out}\nstderr: ${err}`));
    };
    const timer = setTimeout(() => fail(`no address printed within ${STARTUP_MS} ms`), STARTUP_MS);
    child.on('error', (e) => fail(e.message));
    child.on('exit', (code, signal) => fail(`exited early (code ${code}, signal ${signal})`));
    child.stderr.on('data', (d) => {
      err += d;
    });
    child.stdout.on('data', (d) => {
      out += d;
      const m = /Board at (http:\/\/\S+?)\/?(\?\S*)?\s/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      const stop = () =>
        new Promise((done) => {
          if (child.exitCode !== null || child.signalCode !== null) return done();
          const kill = setTimeout(() => child.kill('SIGKILL'), 5000);
          child.once('exit', () => {
            clearTimeout(kill);
            done();
          });
          child.kill('SIGTERM');
        });
      resolve({ url: `${m[1]}/${m[2] || ''}`, origin: m[1], child, stop, stderr: () => err });
    });
  });
}

// The board as a player sees it: places by their names, pieces by their labels.
class Board {
  constructor(page) {
    this.page = page;
  }

  place(p) {
    return this.page.locator(`#board [data-place="${p}"]`);
  }

  // Starts a new game of two people, and waits for its live updates.
  async twoPlayers() {
    await this.page.getByRole('button', { name: 'Two players' }).click();
    await expect(this.page.locator('#who-1')).toHaveText('person');
    await expect(this.page.locator('#moves .move')).toHaveCount(1);
    await expect(this.page.locator('body')).toHaveAttribute('data-streaming', 'yes');
  }

  async click(...places) {
    for (const p of places) await this.place(p).click();
  }

  // Clicks the places one by one, waiting after each move for the server's answer.
  async play(...places) {
    for (const p of places) {
      const before = await this.moveCount();
      await this.place(p).click();
      if (await this.page.locator('#removal').isVisible()) continue;
      if (await this.place(p).evaluate((g) => g.classList.contains('selected'))) continue;
      await expect(this.moves()).toHaveCount(before + 1);
    }
  }

  // 'X', 'O' or '' for the piece on each place, A to X, read from the labels.
  async pieces() {
    const labels = await this.page
      .locator('#board .point')
      .evaluateAll((gs) => gs.map((g) => g.getAttribute('aria-label')));
    return labels.map((l) => (/, (\S+) piece/.exec(l) || [])[1] || '').join(',');
  }

  async piece(p) {
    const label = await this.place(p).getAttribute('aria-label');
    return (/, (\S+) piece/.exec(label) || [])[1] || '';
  }

  // The places that carry CLASS (e.g. 'target', 'removable'), as a string "B,J".
  async marked(cls) {
    return this.page
      .locator(`#board .point.${cls}`)
      .evaluateAll((gs) => gs.map((g) => g.dataset.place).sort().join(','));
  }

  // The moves in the list, oldest first (without "Start").
  moves() {
    return this.page.locator('#moves .move:not([data-ply="0"])');
  }

  async moveCount() {
    return this.moves().count();
  }

  status() {
    return this.page.locator('#status');
  }

  message() {
    return this.page.locator('#message');
  }

  // The game's state as the server gives it, for checks the page does not show.
  async state() {
    return this.page.evaluate(async () => {
      const id = sessionStorage.getItem('morris-game');
      const token = new URLSearchParams(location.search).get('token');
      const q = token ? `?token=${encodeURIComponent(token)}` : '';
      const r = await fetch(`/api/games/${encodeURIComponent(id)}${q}`);
      return r.json();
    });
  }

  // Loads a record through the page's file input, as a person uploads one.
  // Waits for the page's word on it, which names the file.
  async load(text, name = 'game.rec') {
    await this.message().evaluate((m) => {
      m.textContent = '';
    });
    await this.page.locator('#load').setInputFiles({ name, mimeType: 'text/plain', buffer: Buffer.from(text) });
    await expect(this.message()).toContainText(name);
    await expect(this.page.locator('body')).toHaveAttribute('data-streaming', 'yes');
  }
}

// A long game under way, captures in it: X to move after 28 moves.
const LONG = ['.S.', '.B.', '.Q.', '.X.', '.T.', '.R.', '.WB', '.K.', '.UK', '.N.', '.V.', '.E.', '.G.', '.J.',
  '.L.', '.C.', '.PR', '.OV', 'GH.', 'CB.', 'HGO', 'JK.', 'QR.', 'BC.', 'RQE', 'NOT', 'QTK', 'OF.'];

// Generates the endgame table of three pieces against three into DIR (about a second).
function generateTables(dir) {
  require('child_process').execFileSync(TABLES_TOOL, ['generate', '--dir', dir, '--pair', '3', '3', '--threads', '2'], {
    stdio: 'ignore',
  });
}

// A record of a game started from the state text STATE, with MOVES played.
function record(state, moves = []) {
  const q = (s) => `"${s.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\n')}"`;
  return ['game-record 1', `state ${q(state)}`, ...moves.map((m) => `move ${q(m)}`), 'end', ''].join('\n');
}

const test = base.test.extend({
  stateHome: async ({}, use) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morris-web-'));
    await use(dir);
    fs.rmSync(dir, { recursive: true, force: true });
  },
  server: async ({ stateHome }, use) => {
    const server = await startServer(stateHome);
    await use(server);
    await server.stop();
  },
  twoPlayers: [true, { option: true }],
  board: async ({ page, server, twoPlayers }, use) => {
    // Script errors and refused resources (such as a CSP violation) fail the
    // test; a refused request (422, 409) or a stopped server (its streams cut
    // off) is the page's to show.
    const errors = [];
    const shown =
      /^Failed to load resource: (the server responded with a status of 4|net::ERR_CONNECTION_REFUSED|net::ERR_INCOMPLETE_CHUNKED_ENCODING)/;
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => {
      if (m.type() === 'error' && !shown.test(m.text())) errors.push(m.text());
    });
    await page.goto(server.url);
    await expect(page.locator('body')).toHaveAttribute('data-streaming', 'yes');
    // The page opens on a game against the computer; most tests play both sides.
    const board = new Board(page);
    if (twoPlayers) await board.twoPlayers();
    await use(board);
    expect(errors, 'errors in the page').toEqual([]);
  },
});

module.exports = { test, expect, startServer, Board, record, LONG, generateTables };
