// When browser mode ends by itself, with the real program and Chromium: it waits for its page to
// be opened, does not end under a page that has gone quiet (a hidden tab whose timers the browser
// throttles), and ends a minute after the page says it has really gone.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup, available } = require('./support/fixture');
const { waitText } = require('./support/page');

const skip = available() || false;
const sleep = ms => new Promise(r => setTimeout(r, ms));

describe('browser mode ending by itself', { skip }, () => {
  let env;
  let err = '';
  let exited = null;

  before(async () => {
    env = await setup();
    env.app.child.stderr.on('data', d => { err += d; });
    env.app.child.once('exit', code => { exited = { code, at: Date.now() }; });
  });
  after(async () => { if (env) await env.teardown(); });

  test('waits for the first load, stays under a quiet tab, ends a minute after the tab closed', { timeout: 330000 }, async () => {
    // Nobody has opened the page: still there after more than a minute.
    await sleep(70000);
    assert.equal(exited, null, 'ended before its page was opened: ' + err);
    assert.doesNotMatch(err, /closed/);

    const page = await env.open();
    await waitText(page, '#nodepill', /^block \d+ /);
    assert.match(err, /The wallet page is open\. Close its tab \(or press Ctrl\+C here\) to quit\.\n/);

    // The tab goes quiet for longer than a minute, as a hidden tab's throttled timers may.
    await page.evaluate(() => clearTimeout(pollTimer));
    await sleep(75000);
    assert.equal(exited, null, 'ended under an open tab: ' + err);

    // Closed: it says goodbye, and the program ends a minute later.
    const closed = Date.now();
    await page.close();
    for (let i = 0; i < 90 && !exited; i++) await sleep(1000);
    assert.ok(exited, 'still running 90 s after the tab closed');
    assert.equal(exited.code, 0);
    const after = (exited.at - closed) / 1000;
    assert.ok(after > 59 && after < 75, String(after));
    assert.match(err, /The wallet page has been closed; exiting\.\n$/);
  });
});
