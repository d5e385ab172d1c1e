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
  await board.place('C').tap();
  await expect(page.locator('#removal')).toBeVisible();
  await page.getByRole('button', { name: 'No removal' }).tap();
  await expect(board.moves()).toHaveText(['A', 'J', 'B', 'K', 'C']);

  await board.load(record('0 0 0\n0.1.0....10......1.10...\n'));
  await board.place('E').tap();
  expect(await board.marked('target')).toBe('B,D,F,H');
  await board.place('F').tap();
  await expect(board.moves()).toHaveText(['E–F']);
});
