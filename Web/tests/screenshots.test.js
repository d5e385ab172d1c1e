// Pictures of the board at phone, tablet and desktop sizes, light and dark, to
// look at (test-results/screenshots/). Each also checks that the board fits.
const path = require('path');
const { test, expect, record } = require('./fixtures');

// A game under way: X has a mill on A-B-C and has just moved; O selected.
const GAME = ['.A.', '.J.', '.B.', '.K.', '.C.', '.V.', '.E.', '.W.', '.H.'];

for (const { name, width, height, scheme } of [
  { name: 'phone', width: 390, height: 844, scheme: 'light' },
  { name: 'tablet', width: 820, height: 1180, scheme: 'light' },
  { name: 'desktop', width: 1280, height: 860, scheme: 'light' },
  { name: 'desktop-dark', width: 1280, height: 860, scheme: 'dark' },
]) {
  test(`screenshot at ${name} size`, async ({ board, page }, info) => {
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width, height });
    await board.load(record('', GAME));
    await expect(board.moves()).toHaveCount(GAME.length);
    const box = await page.locator('#board').boundingBox();
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(width + 0.5);
    expect(box.width).toBeGreaterThan(Math.min(width, height) * 0.6);
    await page.locator('#message').evaluate((m) => {
      m.textContent = '';
    });
    await page.screenshot({ path: path.join(info.outputDir, '..', 'screenshots', `${name}.png`), fullPage: true });
  });
}

// The README's picture: X has just closed a mill, taking T; O picks up R.
test('screenshot for the README', async ({ board, page }, info) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  await board.load(record('0 0 0\n00..0.1..10...0..1.1..1.\n', ['OCT']));
  await expect(board.moves()).toHaveText(['O–C ×T']);
  await board.click('R');
  expect(await board.marked('target')).toBe('M,Q');
  await page.locator('#message').evaluate((m) => {
    m.textContent = '';
  });
  await page.screenshot({ path: path.join(info.outputDir, '..', 'screenshots', 'readme.png') });
});
