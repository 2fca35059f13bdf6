// The receive and offline signing pages against the real program in browser mode: QR codes and
// payment requests, signing with a hand-given nonce without any node traffic, broadcasting the
// hex from the other half, and signed-transaction files dropped on the window.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { setup, available, startWallet, openPage, WALLET, PEER } = require('./support/fixture');
const { text, waitText, axeViolations } = require('./support/page');
const { recordingProxy, quiet, dropFile } = require('./support/screens');

const skip = available() || false;  // an empty text would still count as a skip
const COIN = 100000000;

describe('receive and offline pages', { skip }, () => {
  let env;
  let proxy;
  let page;
  let signedHex = '';

  let wallet;

  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '3', '--miner', PEER, '--fund', `${WALLET.address}=${5 * COIN}`] });
    // This run of the program reaches the test node only through the recording proxy, so the
    // test sees every request it makes.
    proxy = await recordingProxy(env.node.url);
    wallet = await startWallet({ home: env.home, node: proxy.url });
    page = await openPage(env.browser, wallet.url);
    await waitText(page, '#nodepill', /^block 3 /);
  });
  after(async () => {
    if (wallet) await wallet.stop();
    if (env) await env.teardown();
    if (proxy) await proxy.close();
  });

  test('receive: the address QR, a payment request drawn as link and QR, and a bad amount', async () => {
    await page.click('#nav [data-page=receive]');
    await page.waitForFunction(() => (document.querySelector('[data-qr]').getAttribute('src') || '').startsWith('data:image/png;base64,'));
    const addressQR = await page.locator('[data-qr]').getAttribute('src');
    assert.equal(await page.locator('.rc-addr .addr').innerText().then(t => t.replace(/\s+/g, '')), WALLET.address);

    await page.fill('#rAmt', '2.5');
    await page.fill('#rNote', 'Invoice 42');
    await waitText(page, '[data-link]', `qel:${WALLET.address}?amount=2.5&label=Invoice+42`);
    await page.waitForFunction(q => document.querySelector('[data-qr]').getAttribute('src') !== q, addressQR);
    const requestQR = await page.locator('[data-qr]').getAttribute('src');

    await page.fill('#rAmt', 'lots');
    await page.waitForFunction(() => document.querySelector('.rc-req [data-hint]').textContent !== '');
    assert.match(await page.locator('#rAmt').getAttribute('class'), /\berr\b/);
    assert.equal(await page.locator('[data-qr]').getAttribute('src'), requestQR, 'a bad amount keeps the previous QR');

    await page.fill('#rAmt', '');
    await page.fill('#rNote', '');
    await page.waitForFunction(q => document.querySelector('[data-qr]').getAttribute('src') === q, addressQR);
    assert.equal(await page.locator('[data-linkbox]').isHidden(), true);

    const download = page.waitForEvent('download');
    await page.click('.rc-addr [data-save]');
    assert.equal((await download).suggestedFilename(), 'qel-address.png');
    assert.deepEqual(await axeViolations(page), []);
  });

  test('sign: a nonce that is not a whole number is refused before anything is asked', async () => {
    await page.click('#nav [data-page=offline]');
    await waitText(page, '.seg [aria-selected=true]', '1 · Sign (offline machine)');
    for (const bad of ['7.0', '-1', 'x']) {
      await page.fill('#oNonce', bad);
      await page.click('[data-sign]');
      await waitText(page, '.off-sign [data-hint]', 'The nonce is a whole number.');
    }
    assert.deepEqual(await axeViolations(page), []);
  });

  test('sign: with a nonce given, the transaction is signed with no request to the node at all', async () => {
    await page.click('#nav [data-page=offline]');
    await quiet(page);
    proxy.down = true;
    proxy.log.length = 0;
    await page.fill('#oTo', PEER);
    await page.fill('#oAmt', '1.5');
    await page.fill('#oNonce', '00');
    await page.click('[data-sign]');
    await waitText(page, '#modal .m-title', 'Sign offline');
    assert.match(await text(page, '#modal .plan'), /nonce 0/);
    await page.fill('#wpPass', WALLET.passphrase);
    await page.click('#wpGo');
    await waitText(page, '.off-out h2', 'Signed transaction', 20000);
    assert.deepEqual(proxy.log, [], 'the program asked the node nothing');
    proxy.down = false;

    signedHex = await page.inputValue('#oHex');
    assert.match(signedHex, /^[0-9a-f]{258}$/);
    assert.match(await page.locator('.off-out img').getAttribute('src'), /^data:image\/png;base64,/);
    assert.match(await text(page, '.off-out'), /tx [0-9a-f]{16}…/);
    const download = page.waitForEvent('download');
    await page.click('.off-out [data-save]');
    const file = await download;
    assert.equal(file.suggestedFilename(), 'qel-tx-nonce0.hex');
    assert.equal(fs.readFileSync(await file.path(), 'utf8'), signedHex + '\n');
    assert.equal((await env.node.rpc('getmempool')).length, 0);
    assert.deepEqual(await axeViolations(page), []);
  });

  test('broadcast: pasted hex is decoded, then sent to the node and mined', async () => {
    assert.ok(signedHex, 'needs the signed transaction of the test before');
    await page.click('.seg [data-tab=bc]');
    assert.equal(await page.locator('[data-bc]').isDisabled(), true);
    await page.fill('#oIn', 'abc');
    await page.waitForFunction(() => document.querySelector('.off-bc [data-hint]').textContent !== '');
    assert.equal(await page.locator('[data-bc]').isDisabled(), true);

    await page.fill('#oIn', '  0x' + signedHex + '\n');
    await waitText(page, '.decoded h2', 'Decoded');
    const decoded = await text(page, '.decoded');
    assert.match(decoded, /THIS WALLET/);
    assert.match(decoded, /Amount 1\.5 QEL \+ 0\.0001 fee/);
    assert.match(decoded, /Signature ✓ valid for mainnet/);
    assert.equal(await page.locator('.decoded .warnbox').count(), 0);
    assert.equal(await page.locator('[data-bc]').isDisabled(), false);
    assert.deepEqual(await axeViolations(page), []);

    await page.click('[data-bc]');
    await waitText(page, '.off-bc [data-hint]', /^Sent\. Transaction [0-9a-f]{20}…$/, 20000);
    const pool = await env.node.rpc('getmempool');
    assert.equal(pool.length, 1);
    await env.node.rpc('testnode_mine', { blocks: 1, address: PEER });
    assert.equal((await env.node.rpc('getbalance', { address: WALLET.address })).nonce, 1);
  });

  test('a dropped signed-transaction file opens the broadcast half filled in; other files are ignored', async () => {
    await page.click('#nav [data-page=overview]');
    await dropFile(page, 'big.hex', 'a'.repeat(5000));
    await dropFile(page, 'notes.txt', 'hello');
    await page.waitForTimeout(400);
    assert.equal(await text(page, '#title'), 'Overview');

    await dropFile(page, 'tx.hex', signedHex + '\n');
    await waitText(page, '#title', 'Offline signing');
    await waitText(page, '.decoded h2', 'Decoded');
    assert.equal(await page.inputValue('#oIn'), signedHex);
    assert.equal(await text(page, '.seg [aria-selected=true]'), '2 · Broadcast (online machine)');

    // The same transaction again: it is already in a block, which is said as the outcome (no
    // advice to sign it again).
    await page.click('[data-bc]');
    await waitText(page, '.off-bc [data-hint]', /^This transaction is already in block \d+\. Transaction /);
    assert.match(await page.locator('.off-bc [data-hint]').getAttribute('class'), /\bok\b/);
  });
});
