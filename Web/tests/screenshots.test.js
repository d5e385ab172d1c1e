// Pictures of the board at phone, tablet, laptop and desktop sizes, light and
// dark, to look at (test-results/screenshots/). Each also checks that the
// board fits, and at laptop sizes that the whole page fits without scrolling.
const path = require('path');
const { test, expect, record, LONG } = require('./fixtures');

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
    if (!laptop) return;
    expect(await fits(page)).toEqual({ height: 0, width: 0 });
    // A mill's prompt comes up beside the board, in sight.
    await board.twoPlayers();
    await board.play('A', 'J', 'B', 'K');
    await board.click('C');
    const prompt = await page.locator('#removal').boundingBox();
    const at = await page.locator('#board').boundingBox();
    expect(prompt.x).toBeGreaterThanOrEqual(at.x + at.width);
    expect(prompt.y + prompt.height).toBeLessThanOrEqual(height);
    expect(await fits(page)).toEqual({ height: 0, width: 0 });
  });
}

test("in dark mode O's pieces stand out from the board and the tray", async ({ board, page }) => {
  await page.emulateMedia({ colorScheme: 'dark' });
  await board.play('A', 'J');
  const colours = await page.evaluate(() => {
    const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    return {
      piece: css('#board [data-place="J"] .piece', 'fill'),
      board: css('#board .wood', 'fill'),
      tray: css('#hand-1', 'backgroundColor'),
    };
  });
  // The contrast ratio of two sRGB colours, as WCAG defines it.
  const luminance = (rgb) => {
    const [r, g, b] = rgb.match(/\d+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  expect(ratio(colours.piece, colours.board)).toBeGreaterThanOrEqual(3);
  expect(ratio(colours.piece, colours.tray)).toBeGreaterThanOrEqual(3);
});

// The README's picture: X has just closed a mill, taking T; O picks up R.
test('screenshot for the README', async ({ board, page }, info) => {
  await page.setViewportSize({ width: 1366, height: 768 });
  await board.load(record('0 0 0\n00..0.1..10...0..1.1..1.\n', ['OCT']));
  await expect(board.moves()).toHaveText(['O–C ×T']);
  await board.click('R');
  expect(await board.marked('target')).toBe('M,Q');
  await page.locator('#message').evaluate((m) => {
    m.textContent = '';
  });
  await page.screenshot({ path: path.join(info.outputDir, '..', 'screenshots', 'readme.png') });
});
