// On a phone: taps instead of clicks, the board filling the width.
const { test, expect, record } = require('./fixtures');

test.use({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });

test('taps place pieces, pick up a piece and answer a mill', async ({ board, page }) => {
  const box = await page.locator('#board').boundingBox();
  expect(box.width).toBeGreaterThan(340);
  for (const p of ['A', 'J', 'B', 'K']) {
    const before = await board.moveCount();
    await board.place(p).tap();
    await expect(board.moves()).toHaveCount(before + 1);
  }
  // The prompts speak of taps; the places' letters stay readable, beside the pieces too.
  await expect(board.status()).toContainText('tap an empty place');
  const letters = await page.locator('#board .point .label').evaluateAll((ls) =>
    ls.map((l) => {
      const r = l.getBoundingClientRect();
      // The corner of the letter nearest the place lies outside the piece.
      const piece = l.parentNode.querySelector('.piece').getBoundingClientRect();
      const [x, y] = [piece.left + piece.width / 2, piece.top + piece.height / 2];
      const clear = piece.width === 0 || Math.hypot(r.right - x, r.bottom - y) >= piece.width / 2;
      return r.height >= 12 && clear;
    }),
  );
  expect(letters).toEqual(Array(24).fill(true));
  await board.place('C').tap();
  await expect(page.locator('#removal')).toBeVisible();
  await expect(page.locator('#removal')).toContainText('Tap a lit piece');
  await page.getByRole('button', { name: 'No removal' }).tap();
  await expect(board.moves()).toHaveText(['A', 'J', 'B', 'K', 'C']);

  await board.load(record('0 0 0\n0.1.0....10......1.10...\n'));
  await board.place('E').tap();
  expect(await board.marked('target')).toBe('B,D,F,H');
  await board.place('F').tap();
  await expect(board.moves()).toHaveText(['E–F']);
});
