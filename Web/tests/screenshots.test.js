// Pictures of the board at phone, tablet, laptop and desktop sizes, light and
// dark, to look at (test-results/screenshots/). Each also checks that the
// board fits, and at laptop sizes that the whole page fits without scrolling.
const path = require('path');
const { test, expect, record } = require('./fixtures');

// A long game under way, captures in it: X to move after 28 moves.
const LONG = ['.S.', '.B.', '.Q.', '.X.', '.T.', '.R.', '.WB', '.K.', '.UK', '.N.', '.V.', '.E.', '.G.', '.J.',
  '.L.', '.C.', '.PR', '.OV', 'GH.', 'CB.', 'HGO', 'JK.', 'QR.', 'BC.', 'RQE', 'NOT', 'QTK', 'OF.'];

const fits = (page) =>
  page.evaluate(() => {
    const e = document.scrollingElement;
    return { height: e.scrollHeight - innerHeight, width: e.scrollWidth - innerWidth };
  });

for (const { name, width, height, scheme, laptop } of [
  { name: 'phone', width: 390, height: 844, scheme: 'light' },
  { name: 'tablet', width: 820, height: 1180, scheme: 'light' },
  { name: 'laptop', width: 1366, height: 768, scheme: 'light', laptop: true },
  { name: 'laptop-dark', width: 1366, height: 768, scheme: 'dark', laptop: true },
  { name: 'desktop', width: 1440, height: 900, scheme: 'light', laptop: true },
  { name: 'desktop-dark', width: 1440, height: 900, scheme: 'dark', laptop: true },
]) {
  test(`screenshot at ${name} size`, async ({ board, page }, info) => {
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width, height });
    await board.load(record('', LONG));
    await expect(board.moves()).toHaveCount(LONG.length);
    const box = await page.locator('#board').boundingBox();
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(width + 0.5);
    expect(box.width).toBeGreaterThan(Math.min(width, height) * 0.6);
    await page.locator('#message').evaluate((m) => {
      m.textContent = '';
    });
    await page.screenshot({ path: path.join(info.outputDir, '..', 'screenshots', `${name}.png`), fullPage: true });
    if (laptop) expect(await fits(page)).toEqual({ height: 0, width: 0 });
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
