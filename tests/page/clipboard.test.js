// The exported key copied in browser mode. A browser lets a page write the clipboard only while
// the page has the focus: the page promises no more than that, clears the clipboard 60 seconds
// later when it may, and says so when it may not, clearing it as soon as it gets the focus back.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup, available, WALLET } = require('./support/fixture');
const { waitText } = require('./support/page');

const skip = available() || false;

async function toastSays(page, re, timeout) {
  await page.waitForFunction(src => Array.from(document.querySelectorAll('#toasts .toast')).some(t => new RegExp(src).test(t.textContent)),
    re.source, { timeout, polling: 200 });
}

describe('the key on the clipboard in browser mode', { skip }, () => {
  let env;
  let page;

  before(async () => {
    env = await setup();
    page = await env.open();
    await waitText(page, '#nodepill', /^block \d+ /);
  });
  after(async () => { if (env) await env.teardown(); });

  test('is cleared after 60 seconds once the page may write, and the toasts say exactly that', { timeout: 150000 }, async () => {
    await page.evaluate(() => go('settings'));
    await page.click('[data-export]');
    await page.fill('#wpPass', WALLET.passphrase);
    await page.click('#wpGo');
    const keybox = page.locator('#modal [data-key]');
    await keybox.waitFor();
    const key = await keybox.textContent();
    assert.match(key, /^(0x)?[0-9a-f]{64}$/);
    await page.click('#modal [data-copy]');
    await toastSays(page, /^Key copied\. This page clears the clipboard in 60 seconds if it is still open and in front; otherwise clear it yourself by copying something else\.$/, 5000);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), key);
    const copied = Date.now();

    // When the time comes the user is in another window: the page may not write, and says so.
    await page.evaluate(() => { window.__hasFocus = document.hasFocus; document.hasFocus = () => false; });
    await toastSays(page, /^The clipboard still holds the key: this page may clear it only while it is in front\./, 90000);
    assert.ok(Date.now() - copied >= 59000, 'warned before the minute was over');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), key);

    // Back in front: cleared at once.
    await page.evaluate(() => { document.hasFocus = window.__hasFocus; window.dispatchEvent(new Event('focus')); });
    await toastSays(page, /^The clipboard has been cleared\.$/, 10000);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '');
  });
});
