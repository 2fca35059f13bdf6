// The welcome screen, the wallet dialogs and the settings page against the real program in browser
// mode: creating and importing wallets, the passphrase change checked with the command line,
// settings landing in the settings file, the key export leaving nothing behind, a hostile node's
// texts shown as text, and accessibility.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { setup, available, WALLET } = require('./support/fixture');
const { text, waitText, axeViolations, apiRequestOf, inView } = require('./support/page');
const { hostileNode, cli } = require('./support/screens');

const skip = available() || false;  // an empty text would still count as a skip
const NEW_PASS = 'four unrelated words here';
// A key imported in the tests, and the same key as the user might paste it.
const KEY = '0123456789abcdef'.repeat(4);

function settingsFile(home) {
  return JSON.parse(fs.readFileSync(path.join(home, 'wallet-config.json'), 'utf8'));
}

// Fills the new-passphrase fields of the open dialog.
async function newPass(page, first, second = first) {
  await page.fill('#modal [data-pw=p1]', first);
  await page.fill('#modal [data-pw=p2]', second);
}

describe('welcome screen and wallet dialogs', { skip }, () => {
  let env;
  let page;

  before(async () => {
    env = await setup({ wallet: false, nodeArgs: ['--blocks', '2'] });
    page = await env.open();
    await waitText(page, '#welcome h1', 'Your QEL, on your machine.');
  });
  after(async () => { if (env) await env.teardown(); });

  test('the welcome screen offers the three choices and names the data folder', async () => {
    assert.equal(await page.locator('#app').isHidden(), true);
    const t = await text(page, '#welcome');
    for (const s of ['Create a new wallet', 'Import a private key', 'Open a wallet file', 'Files live in ' + env.home]) {
      assert.ok(t.includes(s), s);
    }
    assert.deepEqual(await axeViolations(page), []);
    // At the window's minimum size every choice is in sight without scrolling.
    await page.setViewportSize({ width: 860, height: 580 });
    for (const act of ['wCreate', 'wImport', 'wOpen']) assert.equal(await inView(page, `[data-act=${act}]`), true, act);
    await page.setViewportSize({ width: 1200, height: 800 });
  });

  test('create: passphrase rules, the ready dialog that waits for the tick, then the app', async () => {
    await page.click('[data-act=wCreate]');
    await waitText(page, '#modal .m-title', 'Create a new wallet');
    for (const f of await page.locator('#modal input[type=password]').all()) {
      assert.equal(await f.getAttribute('spellcheck'), 'false');
      assert.match(await f.getAttribute('autocomplete'), /^(off|new-password)$/);
    }
    await newPass(page, 'short');
    await page.click('#modal [data-go]');
    await waitText(page, '#modal [data-hint]', 'Use at least 8 characters.');
    await newPass(page, NEW_PASS, NEW_PASS + 'x');
    await page.click('#modal [data-go]');
    await waitText(page, '#modal [data-hint]', 'The two passphrases do not match.');
    await page.fill('#modal [data-pw=p1]', 'aaaaaaaaaaaa');
    await waitText(page, '#modal [data-pw=label]', 'weak');
    await newPass(page, NEW_PASS);
    await waitText(page, '#modal [data-pw=label]', 'strong');
    assert.equal(await page.locator('#modal [data-pw=meter] i.strong').count(), 4);
    assert.deepEqual(await axeViolations(page), []);
    await page.click('#modal [data-go]');

    await waitText(page, '#modal .m-title', 'Your wallet is ready', 30000);
    const address = (await page.locator('#modal .addrbox .addr').innerText()).replace(/\s+/g, '');
    assert.match(address, /^0x[0-9a-f]{40}$/);
    assert.match(await text(page, '#modal .redbox'), new RegExp('^Back it up now\\. The wallet file is ' + path.join(env.home, 'wallet.json').replace(/[.]/g, '\\.')));
    assert.equal(await page.locator('#modal [data-open]').isDisabled(), true);
    // The wallet exists now: Escape and a click beside the dialog leave it open, and the welcome
    // screen under it already lists the new wallet.
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await page.waitForTimeout(200);
    assert.equal(await text(page, '#modal .m-title'), 'Your wallet is ready');
    assert.equal(await page.locator('#scrim').isHidden(), false);
    assert.ok((await page.locator('#welcome').textContent()).includes(address.slice(0, 8) + '…' + address.slice(-6)),
      'the welcome screen lists the wallet just made');
    await page.setViewportSize({ width: 860, height: 580 });
    assert.equal(await inView(page, '#modal [data-open]'), true, '"Open my wallet" is in sight at the minimum size');
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.click('#modal [data-ok]');
    await page.click('#modal [data-open]');
    await waitText(page, '.wc-addr', address.slice(0, 8) + '…' + address.slice(-6));
    assert.equal(await page.locator('#welcome').isHidden(), true);
    const shown = await cli(env.home, ['address']);
    assert.equal(shown.code, 0, shown.stderr);
    assert.ok(shown.stdout.includes(address), 'the command line reads the same new wallet');
  });

  test('import from settings: a key with "0X" and blanks is accepted, 63 digits are refused first', async () => {
    await page.click('#nav [data-page=settings]');
    const calls = [];
    const onRequest = r => { if (r.url().endsWith('/api')) calls.push(apiRequestOf(r).method); };
    page.on('request', onRequest);
    await page.click('[data-import]');
    await waitText(page, '#modal .m-title', 'Import a private key', 20000);
    const keyField = page.locator('#modal [data-key]');
    assert.equal(await keyField.getAttribute('type'), 'password');
    assert.equal(await keyField.getAttribute('autocomplete'), 'off');
    assert.equal(await keyField.getAttribute('spellcheck'), 'false');
    await keyField.fill(KEY.slice(1));
    await newPass(page, NEW_PASS);
    await page.click('#modal [data-go]');
    await waitText(page, '#modal [data-hint]', 'A private key is 64 hex characters (0-9, a-f).');
    assert.deepEqual(calls.filter(m => m !== 'status'), ['newWalletPath'], 'nothing but the proposed path was asked');
    page.off('request', onRequest);

    await keyField.fill('  0X' + KEY.toUpperCase() + '  ');
    await page.click('#modal [data-go]');
    await waitText(page, '#modal .m-title', 'Your wallet is ready', 30000);
    const file = path.join(env.home, 'wallet-2.json');
    assert.ok(fs.existsSync(file));
    const shown = await cli(env.home, ['address', '-key', file]);
    const address = (await page.locator('#modal .addrbox .addr').innerText()).replace(/\s+/g, '');
    assert.ok(shown.stdout.includes(address), shown.stdout + shown.stderr);
    const exported = await cli(env.home, ['export', '-key', file], { QEL_PASSPHRASE: NEW_PASS });
    assert.ok(exported.stdout.includes(KEY), 'the file holds the imported key under the new passphrase');
    await page.click('#modal [data-ok]');
    await page.click('#modal [data-open]');
    await waitText(page, '#title', 'Settings');
    assert.equal(settingsFile(env.home).wallet, file);
  });
});

describe('settings page', { skip }, () => {
  let env;
  let page;
  let hostile;
  let failing;

  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '4'] });
    hostile = await hostileNode();
    failing = await hostileNode({ failAll: true });
    page = await env.open();
    await waitText(page, '#nodepill', /^block 4 /);
    await page.click('#nav [data-page=settings]');
    await waitText(page, '#title', 'Settings');
  });
  after(async () => {
    if (env) await env.teardown();
    if (hostile) await hostile.close();
    if (failing) await failing.close();
  });

  test('the page shows this wallet, its folder, the footer; it passes axe', async () => {
    assert.equal((await page.locator('#wallets .addr').first().innerText()).replace(/\s+/g, ''), WALLET.address);
    assert.equal(await text(page, '.st-foot'), `QEL Wallet V1.2 · data in ${env.home} · browser mode`);
    assert.equal(await page.locator('[data-passwd]').count(), 1);
    assert.equal(await page.locator('#wallets .redbox').count(), 0);
    assert.match(await text(page, '#wallets'), new RegExp('No other wallet files in ' + env.home.replace(/[.]/g, '\\.')));
    assert.deepEqual(await axeViolations(page), []);
  });

  test('the default fee is checked and lands in the settings file', async () => {
    const min = await page.evaluate(() => S.min_fee);
    assert.equal(await text(page, '[data-fee-hint]'), `Minimum on mainnet: ${min} QEL.`);
    const below = ((Math.round(Number(min) * 1e8) - 1) / 1e8).toFixed(8);
    await page.fill('#stFee', below);
    await page.click('[data-fee]');
    await waitText(page, '[data-fee-hint]', `The minimum fee is ${min} QEL`);
    assert.match(await page.locator('[data-fee-hint]').getAttribute('class'), /\berr\b/);
    // A fee far above the usual is saved with the review's warning, not a plain "Saved.".
    await page.fill('#stFee', '1.5');
    await page.click('[data-fee]');
    await waitText(page, '[data-fee-hint]', 'Saved. ⚠ That is a very high fee (1.5 QEL). The usual fee is 0.0001.');
    assert.match(await page.locator('[data-fee-hint]').getAttribute('class'), /\bwarn\b/);
    await page.fill('#stFee', '0.0025');
    await page.click('[data-fee]');
    await waitText(page, '[data-fee-hint]', 'Saved.');
    assert.equal(settingsFile(env.home).fee, '0.0025');
  });

  test('node test and use: the test node passes; a hostile node\'s texts stay text', async () => {
    await page.fill('#stNode', env.node.url);
    await page.click('[data-test]');
    await waitText(page, '[data-node-hint]', /^✓ mainnet · block 4 · 8 peers · \d+ ms$/);

    await page.fill('#stNode', hostile.url);
    await page.click('[data-test]');
    await page.waitForFunction(() => document.querySelector('[data-node-hint]').textContent.startsWith('⚠ '));
    const warned = await page.locator('[data-node-hint]').textContent();
    assert.ok(warned.startsWith(`⚠ ${hostile.markup} · block 7 · 2 peers · `), warned);
    assert.ok(warned.endsWith(' ms — this wallet is set to mainnet'), warned);

    await page.fill('#stNode', failing.url);
    await page.click('[data-test]');
    await page.waitForFunction(() => document.querySelector('[data-node-hint]').classList.contains('err') &&
      document.querySelector('[data-node-hint]').textContent.includes('evil'));
    assert.equal(await page.locator('[data-node-hint] *').count(), 0, 'the error is text, not markup');

    // "Use this node" on a node that failed the test asks first; refusing keeps the settings.
    const questions = [];
    page.once('dialog', d => { questions.push(d.message()); d.dismiss(); });
    await page.click('[data-use]');
    await page.waitForFunction(() => document.querySelector('[data-node-hint]').classList.contains('err'));
    await page.waitForTimeout(300);
    assert.equal(questions.length, 1);
    assert.match(questions[0], /^That node did not answer \(.*evil.*\)\. Use it anyway\?$/);
    assert.notEqual(settingsFile(env.home).node, failing.url);

    // Accepting switches to it; the banners and pills then carry the node's markup as text.
    page.once('dialog', d => d.accept());
    await page.click('[data-use]');
    await page.waitForFunction(u => document.querySelector('#nodepill').title === u || document.querySelector('#banners').textContent.includes('evil'), failing.url, { timeout: 20000 });
    assert.equal(settingsFile(env.home).node, failing.url);
    await page.waitForFunction(() => document.querySelector('#banners').textContent.includes("Can't reach the node."), null, { timeout: 20000 });
    assert.equal(await page.locator('img:not(.qr-frame img)').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    // And back to the test node, which passes, so nothing is asked.
    await page.fill('#stNode', env.node.url);
    await page.click('[data-use]');
    await page.waitForFunction(u => document.querySelector('#stNode') && document.querySelector('#stNode').value === u &&
      document.querySelector('[data-node-hint]').textContent === '', env.node.url, { timeout: 20000 });
    assert.equal(settingsFile(env.home).node, env.node.url);
  });

  test('a wallet gets a name: kept in the settings file, never in the key file, shown where it is listed', async () => {
    const keyFile = path.join(env.home, 'wallet.json');
    const keyText = fs.readFileSync(keyFile, 'utf8');
    await page.click('[data-rename]');
    await waitText(page, '#modal .m-title', 'Name this wallet');
    await page.fill('#wName', '<b>Savings</b>');
    await page.keyboard.press('Enter');
    await waitText(page, '[data-wname]', '<b>Savings</b>');
    assert.equal(await text(page, '#wchip .wc-label'), '<b>Savings</b>');
    assert.deepEqual(settingsFile(env.home).wallet_names, { [keyFile]: '<b>Savings</b>' });
    assert.equal(fs.readFileSync(keyFile, 'utf8'), keyText, 'the key file is untouched');
    assert.equal(await page.locator('#wallets b b, #wchip b').count(), 0, 'the name is text, not markup');
    // Emptied, the name is gone again.
    await page.click('[data-rename]');
    await page.fill('#wName', '');
    await page.click('#modal [data-save]');
    await waitText(page, '#wchip .wc-label', 'Wallet');
    assert.equal(settingsFile(env.home).wallet_names, undefined);
  });

  test('the key export shows the key blurred, and closing leaves it nowhere in the document', async () => {
    const key = (await cli(env.home, ['export'], { QEL_PASSPHRASE: WALLET.passphrase })).stdout.match(/[0-9a-f]{64}/)[0];
    await page.click('[data-export]');
    await waitText(page, '#modal .m-title', 'Show private key');
    assert.match(await page.locator('#wpGo').getAttribute('class'), /\bdanger\b/);
    await page.fill('#wpPass', WALLET.passphrase);
    await page.click('#wpGo');
    await waitText(page, '#modal .m-title', 'Private key', 20000);
    assert.equal(await text(page, '#modal [data-key]'), key);
    assert.match(await page.locator('#modal [data-key]').getAttribute('class'), /\bblur\b/);
    await page.locator('#modal [data-hold]').dispatchEvent('pointerdown');
    assert.doesNotMatch(await page.locator('#modal [data-key]').getAttribute('class'), /\bblur\b/);
    await page.locator('#modal [data-hold]').dispatchEvent('pointerup');
    assert.match(await page.locator('#modal [data-key]').getAttribute('class'), /\bblur\b/);
    assert.deepEqual(await axeViolations(page), []);

    await page.click('#modal [data-done]');
    assert.equal(await page.locator('#scrim').isHidden(), true);
    const left = await page.evaluate(k => {
      const inDom = document.documentElement.outerHTML.includes(k);
      const inFields = Array.from(document.querySelectorAll('input, textarea')).some(f => f.value.includes(k));
      return inDom || inFields;
    }, key);
    assert.equal(left, false);
  });

  test('a changed passphrase opens the wallet on the command line; the old one no longer does', async () => {
    await page.click('[data-passwd]');
    await waitText(page, '#modal .m-title', 'Change passphrase');
    await page.fill('#cpOld', 'wrong passphrase');
    await newPass(page, NEW_PASS);
    await page.click('#modal [data-save]');
    await page.waitForFunction(() => document.querySelector('#modal [data-hint]').classList.contains('err'), null, { timeout: 20000 });
    assert.equal(await page.inputValue('#cpOld'), '');
    assert.equal(await page.inputValue('#modal [data-pw=p1]'), '', 'the new passphrase must be typed again');

    await page.fill('#cpOld', WALLET.passphrase);
    await newPass(page, NEW_PASS);
    await page.click('#modal [data-save]');
    await page.waitForFunction(() => document.querySelector('#scrim').hidden, null, { timeout: 30000 });
    const withNew = await cli(env.home, ['export'], { QEL_PASSPHRASE: NEW_PASS });
    assert.equal(withNew.code, 0, withNew.stderr);
    assert.match(withNew.stdout, /[0-9a-f]{64}/);
    const withOld = await cli(env.home, ['export'], { QEL_PASSPHRASE: WALLET.passphrase });
    assert.notEqual(withOld.code, 0);
  });

  test('the key dialog closes itself after 60 seconds', async () => {
    await page.clock.install();
    await page.click('[data-export]');
    await page.fill('#wpPass', NEW_PASS);
    await page.click('#wpGo');
    await waitText(page, '#modal .m-title', 'Private key', 20000);
    await page.clock.runFor(59000);
    assert.equal(await page.locator('#scrim').isHidden(), false);
    await page.clock.runFor(2000);
    assert.equal(await page.locator('#scrim').isHidden(), true);
  });
});
