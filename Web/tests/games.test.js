// The list of games: each titled once with the date it began, renamed and
// deleted from the page, and the choice kept by the server.
const { test, expect } = require('./fixtures');

const MADE = /^Two players, \d{4}-\d\d-\d\d \d\d:\d\d UTC$/;

test('the game list renames and deletes games', async ({ board, page }) => {
  const list = page.locator('#games option');
  const shown = page.locator('#games option:checked');
  // The page opened on a game against the computer; the fixture started one
  // of two players. Delete the computer's game first.
  await expect(list).toHaveCount(2);
  await expect(shown).toHaveText(MADE);
  const first = await page.locator('#games').inputValue();
  await page.locator('#games').selectOption(
    (await list.evaluateAll((options, id) => options.map((o) => o.value).filter((v) => v !== id), first))[0],
  );
  await expect(page.locator('#games')).not.toHaveValue(first);
  page.once('dialog', (d) => d.accept());
  await page.getByRole('button', { name: 'Delete…' }).click();
  await expect(list).toHaveCount(1);
  await page.locator('#games').selectOption(first);
  await expect(page.locator('#games')).toHaveValue(first);
  await board.play('A');

  await page.getByRole('button', { name: 'Two players' }).click();
  await expect(list).toHaveCount(2);
  await expect(board.moves()).toHaveCount(0);
  const second = await page.locator('#games').inputValue();
  expect(second).not.toBe(first);

  // Rename the shown game; the dialog offers its title as it is.
  page.once('dialog', async (d) => {
    expect(d.type()).toBe('prompt');
    expect(d.defaultValue()).toMatch(MADE);
    await d.accept('Club night');
  });
  await page.getByRole('button', { name: 'Rename…' }).click();
  await expect(page.locator(`#games option[value="${second}"]`)).toHaveText('Club night');
  // Cancelled, nothing changes.
  page.once('dialog', (d) => d.dismiss());
  await page.getByRole('button', { name: 'Rename…' }).click();
  await expect(page.locator(`#games option[value="${second}"]`)).toHaveText('Club night');

  // Delete it: the game played before comes back on the board.
  page.once('dialog', async (d) => {
    expect(d.type()).toBe('confirm');
    expect(d.message()).toContain('Club night');
    await d.accept();
  });
  await page.getByRole('button', { name: 'Delete…' }).click();
  await expect(board.message()).toHaveText('Deleted "Club night".');
  await expect(list).toHaveCount(1);
  await expect(page.locator('#games')).toHaveValue(first);
  await expect(board.moves()).toHaveText(['A']);

  // After a reload the list is as it was left.
  await page.reload();
  await expect(page.locator('body')).toHaveAttribute('data-streaming', 'yes');
  await expect(list).toHaveCount(1);
  await expect(board.moves()).toHaveText(['A']);

  // Deleting the last game starts a fresh one.
  page.once('dialog', (d) => d.accept());
  await page.getByRole('button', { name: 'Delete…' }).click();
  await expect(board.message()).toContainText('Deleted');
  await expect(list).toHaveCount(1);
  await expect(page.locator('#games')).not.toHaveValue(first);
  await expect(board.moves()).toHaveCount(0);
  await expect(page.locator('body')).toHaveAttribute('data-streaming', 'yes');
});
