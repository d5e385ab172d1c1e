// Browser tests of the web board, in Debian's chromium (no browser download).
const { defineConfig } = require('@playwright/test');
const { execFileSync } = require('child_process');

// Returns the chromium to drive: $MORRIS_CHROMIUM, else the first on PATH.
function chromium() {
  if (process.env.MORRIS_CHROMIUM) return process.env.MORRIS_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (e) {
      // try the next name
    }
  }
  throw new Error('No chromium found: install it (apt-get install chromium) or set MORRIS_CHROMIUM');
}

// The sandbox cannot start as root; everywhere else it stays on.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];

module.exports = defineConfig({
  testDir: '.',
  testMatch: '*.test.js',
  timeout: 60_000,
  expect: { timeout: 10_000 },
  workers: Number(process.env.MORRIS_TEST_WORKERS || 2),
  fullyParallel: true,
  forbidOnly: !!process.env.CI,
  reporter: [['list']],
  outputDir: 'test-results',
  use: {
    browserName: 'chromium',
    launchOptions: { executablePath: chromium(), args },
    viewport: { width: 1280, height: 900 },
    acceptDownloads: true,
    trace: 'retain-on-failure',
  },
});
