// A person playing through the page: clicks, typing, undo, files, reloads.
const fs = require('fs');
const { test, expect, startServer, Board, record, LONG } = require('./fixtures');

// Moving phase, X to move: X on A, E, K, U; O on C, J, R, T.
const MOVING = '0 0 0\n0.1.0....10......1.10...\n';

test('placing: pieces go where clicked, turns alternate, the hands shrink', async ({ board, page }) => {
  await expect(board.status()).toContainText('X to move');
  await expect(page.locator('#hand-0 .stone')).toHaveCount(9);
  await board.play('A');
  await expect(board.status()).toContainText('O to move');
  await board.play('J', 'E');
  expect(await board.piece('A')).toBe('X');
  expect(await board.piece('J')).toBe('O');
  expect(await board.piece('E')).toBe('X');
  await expect(page.locator('#hand-0 .stone')).toHaveCount(7);
  await expect(page.locator('#hand-1 .stone')).toHaveCount(8);
  await expect(page.locator('#counts-0')).toHaveText('7 to place · 2 on the board');
  await expect(board.moves()).toHaveText(['A', 'J', 'E']);
  expect(await board.marked('last-to')).toBe('E');

  // A click on an occupied place sends nothing.
  await board.click('J');
  await expect(board.message()).toHaveText('J is taken: put your piece on a free place.');
  await expect(board.moves()).toHaveCount(3);
  expect(await board.piece('J')).toBe('O');

  // From the keyboard: the places are buttons named by their letters.
  await board.place('V').focus();
  await page.keyboard.press('Enter');
  await expect(board.moves()).toHaveCount(4);
  expect(await board.piece('V')).toBe('O');
  await expect(board.place('V')).toHaveAttribute('aria-label', /^V, O piece/);
  await page.keyboard.press('ArrowRight');
  await expect(board.place('W')).toBeFocused();
  await page.keyboard.press('ArrowUp');
  await expect(board.place('T')).toBeFocused();
  await page.keyboard.press(' ');
  await expect(board.place('T')).toHaveAttribute('aria-label', /^T, X piece/);
});

// Both answers to a closed mill: X places A, B, C while O places J and K.
for (const { name, choose, removed, last } of [
  { name: 'a removal', choose: (b) => b.click('K'), removed: 'K', last: 'C ×K' },
  { name: 'no removal', choose: (b) => b.page.getByRole('button', { name: 'No removal' }).click(), removed: '', last: 'C' },
]) {
  test(`mill with ${name}: removable pieces light up and the move waits for the choice`, async ({ board, page }) => {
    await board.play('A', 'J', 'B', 'K');
    await board.click('C');
    await expect(page.locator('#removal')).toBeVisible();
    expect(await board.marked('removable')).toBe('J,K');
    await expect(board.moves()).toHaveCount(4); // nothing sent yet
    await choose(board);
    await expect(board.moves()).toHaveCount(5);
    await expect(board.moves().last()).toHaveText(last);
    await expect(page.locator('#removal')).toBeHidden();
    expect(await board.piece('J')).toBe('O');
    expect(await board.piece('K')).toBe(removed ? '' : 'O');
    expect(await board.marked('last-removed')).toBe(removed);
    await expect(page.locator('#board .mill')).toHaveCount(1);
    await expect(board.status()).toContainText('O to move');
  });
}

test('moving: lit targets are the server list, a click or a drag moves', async ({ board, page }) => {
  await board.load(record(MOVING));
  await expect(board.status()).toContainText('X to move: click one of your pieces');
  const state = await board.state();
  // For each own piece the lit targets are exactly the server's moves from it.
  for (const p of ['A', 'E', 'K', 'U']) {
    const want = state.legal
      .filter((l) => l.move[0] === p)
      .map((l) => l.move[1])
      .sort()
      .join(',');
    await board.click(p);
    expect(await board.marked('target'), `targets of ${p}`).toBe(want);
    await board.click(p); // deselects
    expect(await board.marked('target')).toBe('');
  }
  await board.click('A', 'B');
  await expect(board.moves()).toHaveText(['A–B']);
  expect(await board.piece('A')).toBe('');
  expect(await board.piece('B')).toBe('X');

  // O drags R to Q.
  const from = await board.place('R').boundingBox();
  const to = await board.place('Q').boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
  await page.mouse.up();
  await expect(board.moves()).toHaveText(['A–B', 'R–Q']);
  expect(await board.piece('Q')).toBe('O');
  expect(await board.marked('last-from')).toBe('R');
});

test('the text box reads places, moves and coordinates against the legal list', async ({ board, page }) => {
  const box = page.getByLabel('Type a move');
  const sent = [];
  page.on('request', (r) => r.url().includes('/move') && sent.push(r.postDataJSON().move));
  // Types TEXT; one that plays is taken out of the box once the server answered.
  const type = async (text, plays = true) => {
    await box.fill(text);
    await box.press('Enter');
    if (plays) await expect(box).toHaveValue('');
  };
  // Placing: a single place, in either case or as a coordinate; after a mill
  // the piece to remove, or the board's choice when it is left out.
  for (const [typed, count] of [['a', 1], ['a4', 2], ['B', 3], ['b4', 4]]) {
    await type(typed);
    await expect(board.moves()).toHaveCount(count);
  }
  await type('g7', false);
  await expect(page.locator('#removal')).toBeVisible();
  expect(await board.marked('removable')).toBe('J,K');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await type('g7', false);
  await type('k'); // the removal, typed
  await page.getByRole('button', { name: 'Undo' }).click();
  await expect(board.moves()).toHaveCount(4);
  await type('g7 x b4');
  await expect(board.moves()).toHaveText(['A', 'J', 'B', 'K', 'C ×K']);
  // The module's own notation is read the same way; it gets it canonical.
  expect(sent).toEqual(['.A.', '.J.', '.B.', '.K.', '.CK', '.CK']);

  // What names no legal move is refused here, with the nearest legal forms.
  for (const [typed, said] of [
    ['a', /^"a" is no legal move here\. Type a free place .*; the nearest legal: [A-X](, [A-X])*\.$/],
    ['A-B', /no legal move.*nearest legal: /],
    ['b1', /^"b1" is no legal move here\. Type a free place \(A or a7\)/],
  ]) {
    await type(typed, false);
    await expect(board.message()).toHaveText(said);
  }
  expect(sent).toHaveLength(6);
  await expect(board.moves()).toHaveCount(5);

  // Moving: A-B, AB, a7-d7, and a piece alone picks it up.
  await board.load(record(MOVING));
  await type('a-b');
  await type('rq');
  await expect(board.moves()).toHaveText(['A–B', 'R–Q']);
  await type('d6-d5');
  await expect(board.moves()).toHaveText(['A–B', 'R–Q', 'E–H']);
  await type('q', false);
  await expect(board.place('Q')).toHaveClass(/selected/);
  await type('A-X', false);
  await expect(board.message()).toHaveText(/^"A-X" is no legal move here\. Type a move from one place to another .*nearest legal: /);
  await expect(board.moves()).toHaveCount(3);

  // The coordinates can be shown on the board, and the choice is kept.
  const edge = page.locator('#board .edge text');
  await expect(edge.first()).toBeHidden();
  await page.getByLabel('a1–g7 on the board').check();
  await expect(edge).toHaveCount(14);
  await expect(edge.first()).toBeVisible();
  await page.reload();
  await expect(edge.first()).toBeVisible();
});

test('undo and redo step through the moves', async ({ board, page }) => {
  await board.play('A', 'J', 'B');
  const undo = page.getByRole('button', { name: 'Undo' });
  const redo = page.getByRole('button', { name: 'Redo' });
  await expect(redo).toBeDisabled();
  await undo.click();
  await expect(board.moves()).toHaveText(['A', 'J']);
  expect(await board.piece('B')).toBe('');
  await undo.click();
  await expect(board.moves()).toHaveText(['A']);
  await expect(board.status()).toContainText('O to move');
  await redo.click();
  await expect(board.moves()).toHaveText(['A', 'J']);
  await redo.click();
  await expect(board.moves()).toHaveText(['A', 'J', 'B']);
  expect(await board.piece('B')).toBe('X');
  await expect(redo).toBeDisabled();
  // A new move after an undo drops what could be redone.
  await undo.click();
  await expect(board.moves()).toHaveText(['A', 'J']);
  await board.play('C');
  await expect(board.moves()).toHaveText(['A', 'J', 'C']);
  await expect(redo).toBeDisabled();
});

test('the move list shows earlier positions', async ({ board, page }) => {
  await board.play('A', 'J', 'B');
  await board.moves().nth(0).click();
  await expect(page.locator('#browse')).toBeVisible();
  expect(await board.piece('A')).toBe('X');
  expect(await board.piece('J')).toBe('');
  // Nothing can be played while looking back.
  await board.click('V');
  await expect(board.message()).toContainText('earlier position');
  expect(await board.piece('V')).toBe('');
  await page.getByRole('button', { name: 'Back to the game' }).click();
  await expect(page.locator('#browse')).toBeHidden();
  expect(await board.piece('B')).toBe('X');
  await expect(board.moves()).toHaveCount(3);
});

test('the move list: a numbered row per pair of moves, growing downward, captures in sight', async ({ board, page }) => {
  await page.setViewportSize({ width: 820, height: 1180 });
  await board.load(record('', LONG));
  const rows = page.locator('#moves tbody tr:not(.start)');
  await expect(rows).toHaveCount(LONG.length / 2);
  await expect(page.locator('#moves thead th')).toHaveText(['#', 'X', 'O']);
  await expect(rows.nth(3).locator('th, td')).toHaveText(['4', 'W ×B', 'K']);
  await expect(rows.last().locator('th, td')).toHaveText(['14', 'Q–T ×K', 'O–F']);
  const box = page.locator('#moves-box');
  // The newest move is in sight, whole, and nothing grows sideways.
  const sight = await box.evaluate((b) => {
    const r = b.getBoundingClientRect();
    const last = [...b.querySelectorAll('.move')].pop().getBoundingClientRect();
    const capture = b.querySelector('[data-ply="27"]').getBoundingClientRect();
    const inside = (c) => c.left >= r.left && c.right <= r.right && c.top >= r.top && c.bottom <= r.bottom;
    return { sideways: b.scrollWidth > b.clientWidth, last: inside(last), capture: inside(capture), scrolls: b.scrollHeight > b.clientHeight };
  });
  expect(sight).toEqual({ sideways: false, last: true, capture: true, scrolls: true });
  // "Start" is still there, up the list.
  await page.locator('#moves [data-ply="0"]').click();
  await expect(page.locator('#browse')).toBeVisible();
  expect(await board.pieces()).toBe(',,,,,,,,,,,,,,,,,,,,,,,');

  // A game that O begins leaves X's first cell empty.
  await board.load(record('1 0 0\n00....1.....1.0....1.00.\n', ['GC.']));
  await expect(rows).toHaveCount(1);
  await expect(rows.first().locator('th, td')).toHaveText(['1', '', 'G–C']);
});

test('a reload and a restart of the program resume the game', async ({ board, page, server, stateHome, browser }) => {
  await board.play('A', 'J', 'B');
  const pieces = await board.pieces();
  await page.reload();
  await expect(board.moves()).toHaveText(['A', 'J', 'B']);
  expect(await board.pieces()).toBe(pieces);

  await server.stop();
  const again = await startServer(stateHome);
  try {
    const other = await browser.newPage();
    await other.goto(again.url);
    const b = new Board(other);
    await expect(b.moves()).toHaveText(['A', 'J', 'B']);
    expect(await b.pieces()).toBe(pieces);
    await expect(b.status()).toContainText('O to move');
    await other.close();
  } finally {
    await again.stop();
  }
});

test('save downloads the record, load replays it', async ({ board, page }) => {
  await board.play('A', 'J', 'B', 'K');
  await board.click('C', 'J'); // a mill, J removed
  await expect(board.moves()).toHaveCount(5);
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: 'Save record' }).click()]);
  const text = fs.readFileSync(await download.path(), 'utf8');
  expect(text).toMatch(/^game-record 1\nstate ""\n/);
  expect(text).toMatch(/\nend\n$/);
  expect(text.match(/^move /gm)).toHaveLength(5);
  const pieces = await board.pieces();

  await board.twoPlayers();
  await board.load(text);
  await expect(board.moves()).toHaveText(['A', 'J', 'B', 'K', 'C ×J']);
  expect(await board.pieces()).toBe(pieces);
  await expect(board.status()).toContainText('O to move');

  // A broken record is refused with the reader's message; the game stays.
  await board.load(text.replace(/end\n$/, ''), 'cut.rec');
  await expect(board.message()).toContainText('cut.rec');
  await expect(board.moves()).toHaveCount(5);
  await board.load('x'.repeat(300 * 1024), 'huge.rec');
  await expect(board.message()).toContainText('huge.rec is too large');
  await expect(board.moves()).toHaveCount(5);
});

test('a move that repeats a position asks first', async ({ board, page }) => {
  // A-B, R-Q, B-A, Q-R and A-B again: the position after the first move recurs.
  await board.load(record(MOVING));
  await board.play('A', 'B', 'R', 'Q', 'B', 'A', 'Q', 'R');
  await expect(board.moves()).toHaveCount(4);
  await board.click('A', 'B');
  const dialog = page.locator('#confirm-repeat');
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toBeHidden();
  await expect(board.moves()).toHaveCount(4);
  expect(await board.piece('A')).toBe('X');
  // Typed as at the terminal, the same move asks too.
  const box = page.getByLabel('Type a move');
  await box.fill('ab ');
  await box.press('Enter');
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(board.moves()).toHaveCount(4);
  await board.click('A', 'B');
  await dialog.getByRole('button', { name: 'Play it' }).click();
  await expect(board.moves()).toHaveCount(5);
  await expect(board.status()).toHaveText(/^Draw/);
});

test('with --listen the page carries the token on every request', async ({ page, stateHome }) => {
  const server = await startServer(stateHome, ['--listen', '127.0.0.1']);
  try {
    expect(server.url).toMatch(/\?token=[0-9a-f]{32}$/);
    expect((await page.request.get(`${server.origin}/api/games`)).status()).toBe(403);
    // The answer to the address with the token sets a cookie that carries it,
    // so the page's own files load without it in their URLs.
    const refused = [];
    page.on('response', (r) => r.status() === 403 && refused.push(r.url()));
    await page.goto(server.url);
    await expect(page.locator('body')).toHaveAttribute('data-streaming', 'yes');
    const board = new Board(page);
    await board.twoPlayers();
    await board.play('A', 'J');
    await page.reload();
    await expect(board.moves()).toHaveText(['A', 'J']);
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: 'Save record' }).click()]);
    expect(fs.readFileSync(await download.path(), 'utf8').match(/^move /gm)).toHaveLength(2);
    expect(refused).toEqual([]);
  } finally {
    await server.stop();
  }
});

test('a server that is gone is named as such, and nothing is drawn as played', async ({ board, server }) => {
  await board.play('A');
  await server.stop();
  await board.click('J');
  await expect(board.message()).toHaveText(/cannot be reached|Connecting to the server/);
  expect(await board.piece('J')).toBe('');
  await expect(board.moves()).toHaveCount(1);
});

test('an open page carries on across a restart of the program on the same port', async ({ board, page, server, stateHome }) => {
  await board.play('A', 'J', 'B', 'K', 'D', 'V');
  const port = new URL(server.url).port;
  await server.stop();
  await expect(page.locator('body')).toHaveAttribute('data-streaming', 'no');
  // Clicks and typed moves while it is away are refused in plain words, and sent nowhere.
  await board.click('E');
  await expect(board.message()).toHaveText(/Connecting to the server/);
  await board.message().evaluate((m) => {
    m.textContent = '';
  });
  await page.getByLabel('Type a move').fill('E');
  await page.getByLabel('Type a move').press('Enter');
  await expect(board.message()).toHaveText(/Connecting to the server/);
  // The sequence numbers count from 1 again: the page must still draw what comes.
  const again = await startServer(stateHome, ['--port', port]);
  try {
    await expect(page.locator('body')).toHaveAttribute('data-streaming', 'yes', { timeout: 20_000 });
    await expect(board.status()).toContainText('X to move');
    await expect(board.message()).toHaveText('');
    await expect(board.moves()).toHaveCount(6);
    await board.play('E');
    await expect(board.moves()).toHaveCount(7);
    expect(await board.piece('E')).toBe('X');
  } finally {
    await again.stop();
  }
});
