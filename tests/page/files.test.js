// Browser mode on a machine without a display: the browser is the user's file dialog. A backup is a
// download of the encrypted wallet file, a wallet file or a signed transaction comes in through
// the browser's file picker, and "Open folder" shows the folder's path.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { setup, available, WALLET } = require('./support/fixture');
const { text, waitText, apiRequestOf } = require('./support/page');
const { cli } = require('./support/screens');

const skip = available() || false;  // an empty text would still count as a skip

describe('file dialogs in browser mode without a display', { skip }, () => {
  let env;
  let page;

  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '2'] });
    page = await env.open();
    await waitText(page, '#nodepill', /^block 2 /);
    await page.click('#nav [data-page=settings]');
    await waitText(page, '#title', 'Settings');
  });
  after(async () => { if (env) await env.teardown(); });

  // What the page asked the program while fn ran.
  async function methodsDuring(fn) {
    const calls = [];
    const onRequest = r => { if (r.url().endsWith('/api')) calls.push(apiRequestOf(r).method); };
    page.on('request', onRequest);
    try {
      await fn();
    } finally {
      page.off('request', onRequest);
    }
    return calls.filter(m => m !== 'status');
  }

  test('the bare address without ?t= is still a 404, with words that lead to the printed address', async () => {
    const bare = await env.browser.newPage();
    const res = await bare.goto(new URL(env.app.url).origin + '/');
    assert.equal(res.status(), 404);
    assert.match(await bare.locator('body').innerText(), /the address is incomplete\. Open the whole address that the wallet printed when it started, with the part from \?t= on\./);
    assert.equal(await bare.evaluate(() => typeof window.QEL_TOKEN), 'undefined');
    await bare.close();
  });

  test('the program says it has no file dialogs of its own', async () => {
    assert.deepEqual(await page.evaluate(() => [S.native, S.file_dialogs]), [false, false]);
  });

  test('"Back up wallet file…" downloads the encrypted file, byte for byte', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-backup]')]);
    assert.match(download.suggestedFilename(), /^qel-wallet-2c7536e3-\d{4}-\d\d-\d\d\.json$/);
    const saved = fs.readFileSync(await download.path(), 'utf8');
    assert.equal(saved, fs.readFileSync(path.join(env.home, 'wallet.json'), 'utf8'));
    await waitText(page, '#toasts', /Backup downloaded as qel-wallet-2c7536e3-/);
    assert.equal(await page.locator('.toast.err').count(), 0);
  });

  test('"Open folder" shows the data folder to copy instead of a dialog that cannot open', async () => {
    const calls = await methodsDuring(async () => {
      await page.click('[data-folder]');
      await waitText(page, '#modal .m-title', 'Data folder');
    });
    assert.deepEqual(calls, [], 'the program was not asked to show the folder');
    assert.equal(await text(page, '#modal [data-path]'), env.home);
    await page.click('#modal [data-copy]');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), env.home);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#scrim').isHidden(), true);
  });

  test('"Open file…": a file that is not a wallet is refused; a key file is copied in and opened', async () => {
    const junk = path.join(env.home, 'notes.json');
    fs.writeFileSync(junk, '{"hello": "world"}');
    let [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-act=wOpen]')]);
    await chooser.setFiles(junk);
    await waitText(page, '.toast.err', /^"notes\.json" is not an encrypted wallet file/);
    assert.equal(fs.existsSync(path.join(env.home, 'wallet-2.json')), false);

    // A copy of the open wallet's key file, as one would bring it from another machine.
    const brought = path.join(env.home, 'fake-bin', 'from-stick.json');
    fs.copyFileSync(WALLET.file, brought);
    [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-act=wOpen]')]);
    await chooser.setFiles(brought);
    const copy = path.join(env.home, 'wallet-2.json');
    await page.waitForFunction(p => S.wallet.path === p, copy, { timeout: 20000 });
    assert.equal(await page.evaluate(() => S.wallet.address), WALLET.address);
    assert.equal(fs.statSync(copy).mode & 0o777, 0o600);
    assert.equal(JSON.parse(fs.readFileSync(path.join(env.home, 'wallet-config.json'), 'utf8')).wallet, copy);
    const exported = await cli(env.home, ['export', '-key', copy], { QEL_PASSPHRASE: WALLET.passphrase });
    assert.equal(exported.code, 0, exported.stderr);
    assert.match(exported.stdout, /4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318/);
  });

  test('"Load file…" on the broadcast half reads the .hex file through the browser', async () => {
    const hex = 'ab'.repeat(129);
    const file = path.join(env.home, 'tx.hex');
    fs.writeFileSync(file, hex + '\r\n');
    await page.click('#nav [data-page=offline]');
    await page.click('[data-tab=bc]');
    const calls = await methodsDuring(async () => {
      const decoded = page.waitForRequest(r => r.url().endsWith('/api') && apiRequestOf(r).method === 'decode');
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-load]')]);
      await chooser.setFiles(file);
      await page.waitForFunction(h => document.querySelector('#oIn').value === h, hex);
      await decoded;  // the loaded text is checked at once
    });
    assert.ok(!calls.includes('loadTxFile'), calls.join(', '));
  });
});
