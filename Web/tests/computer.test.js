// Playing with the computer: a whole (short) game, a hint, watching two engines.
const { test, expect, record, startServer, Board, generateTables } = require('./fixtures');
const fs = require('fs');
const os = require('os');
const path = require('path');

// O to move and flying with three pieces (G, M, T); X threatens two mills from
// O: A-B-C by O to C and V-W-X by O to X. O can block one, X closes the other.
const NEAR_END = '1 0 0\n00....1.....1.0....1.00.\n';

test('against the computer to the end of the game', async ({ board, page }) => {
  await page.getByLabel('Computer plays').selectOption('O');
  await page.getByLabel('Level').fill('1');
  await page.getByLabel('Time per move (ms)').fill('100');
  await board.load(record(NEAR_END));
  await expect(page.locator('#who-1')).toHaveText('computer, level 1');
  // The computer answers by itself; then it is X's turn.
  await expect(board.moves()).toHaveCount(1, { timeout: 20_000 });
  await expect(board.status()).toContainText('X to move');
  const to = (await board.piece('C')) === '' ? 'C' : 'X';
  await board.click('O', to);
  await expect(page.locator('#removal')).toBeVisible();
  const removable = (await board.marked('removable')).split(',');
  expect(removable.length).toBe(3);
  await board.click(removable[0]);
  await expect(board.status()).toHaveText(/^X wins/);
  await expect(page.locator('#player-0')).toHaveClass(/winner/);
  // Nothing more to play.
  await board.click('D');
  await expect(board.message()).toContainText('The game is over');
  expect(await board.piece('D')).toBe('');
  await expect(board.moves()).toHaveCount(2);
});

test('a hint shows the engine move on the board, not as an error, until the position changes', async ({ board, page }) => {
  await board.play('A', 'J', 'B');
  await page.getByRole('button', { name: 'Hint', exact: true }).click();
  await expect(board.message()).toHaveText(/^Hint: /, { timeout: 20_000 });
  const hinted = await board.marked('hint-to');
  expect(hinted).toMatch(/^[A-X]$/);
  expect(await board.piece(hinted)).toBe('');
  const state = await board.state();
  expect(state.legal.map((l) => l.move[1])).toContain(hinted);
  // The place's letter stays clear of the hint's mark.
  const apart = await board.place(hinted).evaluate((g) => {
    const a = g.querySelector('.label').getBoundingClientRect();
    const b = g.querySelector('.ring').getBoundingClientRect();
    return a.width > 0 && (a.right <= b.left || a.bottom <= b.top || a.left >= b.right || a.top >= b.bottom);
  });
  expect(apart).toBe(true);
  // Not in the colour of a refusal.
  const colour = () => board.message().evaluate((m) => getComputedStyle(m).color);
  const hintColour = await colour();
  await board.click('A');
  await expect(board.message()).toContainText('taken');
  expect(await colour()).not.toBe(hintColour);
  await page.getByRole('button', { name: 'Hint', exact: true }).click();
  await expect(board.message()).toHaveText(/^Hint: /, { timeout: 20_000 });
  // Playing a move clears it, on the board and in the message.
  await board.play(hinted);
  expect(await board.marked('hint-to')).toBe('');
  await expect(board.message()).toHaveText('');
});

test('computer against computer: watch, pause and resume', async ({ board, page }) => {
  // The strongest level uses its whole time, so the game goes at a pace to watch.
  await page.getByLabel('Level').fill('10');
  await page.getByLabel('Time per move (ms)').fill('200');
  await page.getByLabel('Computer plays').selectOption('both (watch)');
  await expect(page.locator('#who-0')).toHaveText('computer, level 10');
  await expect.poll(() => board.moveCount(), { timeout: 20_000 }).toBeGreaterThan(1);
  await page.getByRole('button', { name: 'Pause' }).click();
  await expect(page.getByRole('button', { name: 'Resume' })).toBeVisible();
  await expect(board.status()).toContainText('paused');
  const paused = await board.moveCount();
  await page.waitForTimeout(1000);
  expect(await board.moveCount()).toBe(paused);
  await page.getByRole('button', { name: 'Resume' }).click();
  await expect.poll(() => board.moveCount(), { timeout: 20_000 }).toBeGreaterThan(paused);
});

test('while the computer thinks: its depth, score and best move, live', async ({ board, page }) => {
  await page.getByLabel('Level').fill('10');
  await page.getByLabel('Time per move (ms)').fill('3000');
  await page.getByLabel('Computer plays').selectOption('X');
  await expect(board.status()).toContainText('the computer is thinking');
  const thinking = page.locator('#thinking');
  await expect(thinking).toContainText(/^X thinks · depth \d+ · score [+-]?\d+\.\d\d for X · best [A-X]/);
  // Where everything on the panel is (the moves in the list aside).
  const layout = () =>
    page.locator('#panel').evaluate((panel) =>
      [...panel.querySelectorAll('*')]
        .filter((e) => e.offsetParent && !e.closest('#moves'))
        .map((e) => {
          const r = e.getBoundingClientRect();
          return `${e.tagName}#${e.id} ${r.x} ${r.y} ${r.width} ${r.height}`;
        }),
    );
  const during = await layout();
  const first = await thinking.textContent();
  await expect(thinking).not.toHaveText(first); // it goes on
  // Nothing on the board reacts while it is the computer's turn.
  await board.click('A');
  await expect(board.message()).toHaveText('The computer is to move.');
  expect(await board.piece('A')).toBe('');
  await expect(board.moves()).toHaveCount(1);
  await expect(board.status()).toContainText('O to move');
  await expect(thinking).toHaveText(/^\s*$/);
  // Nothing on the panel moved as the think came and went.
  expect(await layout()).toEqual(during);
});

test('"Move now" makes the computer answer at once', async ({ board, page }) => {
  await page.getByLabel('Level').fill('10');
  await page.getByLabel('Time per move (ms)').fill('30000');
  await page.getByLabel('Computer plays').selectOption('X');
  await expect(page.locator('#thinking')).toContainText(/depth \d+/);
  // It would think for 30 s; the move comes within the wait of 10 s.
  await page.getByRole('button', { name: 'Move now' }).click();
  await expect(board.moves()).toHaveCount(1);
  await expect(board.status()).toContainText('O to move');
});

test('a late answer to a move never draws over the newer board of the stream', async ({ board, page }) => {
  await page.getByLabel('Level').fill('1');
  await page.getByLabel('Computer plays').selectOption('O');
  await expect(page.locator('#who-1')).toHaveText('computer, level 1');
  // Hold the answer to the move until the stream has shown the computer's reply.
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  await page.route('**/api/games/*/move*', async (route) => {
    const response = await route.fetch();
    await held;
    await route.fulfill({ response });
  });
  await board.click('A');
  await expect(board.moves()).toHaveCount(2);
  const pieces = await board.pieces();
  const answered = page.waitForResponse((r) => r.url().includes('/move'));
  release();
  await answered;
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100))));
  await expect(board.moves()).toHaveCount(2);
  expect(await board.pieces()).toBe(pieces);
  await expect(board.status()).toContainText('X to move');
});

test('undo against the computer takes back its reply too', async ({ board, page }) => {
  await page.getByLabel('Level').fill('1');
  await page.getByLabel('Computer plays').selectOption('O');
  await expect(page.locator('#who-1')).toHaveText('computer, level 1');
  await board.click('A');
  await expect(board.moves()).toHaveCount(2);
  // The computer's reply went anywhere; X takes the first free place of these.
  const free = (await Promise.all(['B', 'C', 'D'].map(async (p) => ((await board.piece(p)) ? '' : p)))).find(Boolean);
  await board.click(free);
  await expect(board.moves()).toHaveCount(4);
  await page.getByRole('button', { name: 'Undo' }).click();
  await expect(board.moves()).toHaveCount(2);
  expect(await board.piece(free)).toBe('');
  await expect(board.status()).toContainText('X to move');
  await page.getByRole('button', { name: 'Redo' }).click();
  await expect(board.moves()).toHaveCount(4);
  expect(await board.piece(free)).toBe('X');
  await expect(board.status()).toContainText('X to move');
});

test.describe('a new player', () => {
  test.use({ twoPlayers: false });

  test('is first offered a game against the computer', async ({ board, page }) => {
    await expect(page.locator('#panel button').first()).toHaveText('Play the computer');
    await expect(page.locator('#who-0')).toHaveText('person');
    await expect(page.locator('#who-1')).toHaveText(/^computer/);
    await board.click('A');
    await expect(board.moves()).toHaveCount(2, { timeout: 20_000 });
    await expect(board.status()).toContainText('X to move');
  });
});

test('the endgame tables tell a win or a loss in so many plies', async ({ page, stateHome }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morris-tables-'));
  try {
    generateTables(dir);
    const server = await startServer(stateHome, ['--tables', dir]);
    try {
      await page.goto(server.url);
      const board = new Board(page);
      await board.twoPlayers();
      // Three against three, X to move: M flies to V or O, a double threat.
      await board.load(record('0 0 0\n0...1.......0....11....0\n'));
      await page.getByRole('button', { name: 'Hint', exact: true }).click();
      await expect(board.message()).toHaveText(/^Hint: [A-X]–[A-X] \(win in 3\)$/, { timeout: 20_000 });
      await expect(page.locator('#thinking')).toHaveText('Endgame tables for X: win in 3');
      // The computer, now O, sees its loss.
      const [, from, to] = /^Hint: ([A-X])–([A-X])/.exec(await board.message().textContent());
      await board.click(from, to);
      await page.getByLabel('Computer plays').selectOption('O');
      await expect(board.moves()).toHaveCount(2, { timeout: 20_000 });
      await expect(page.locator('#thinking')).toHaveText('Endgame tables for O: loss in 2');
    } finally {
      await server.stop();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
