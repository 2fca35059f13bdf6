// The send page against the real program in browser mode and the test node: checks while typing,
// payment links, review, signing with the passphrase, the transaction reaching the node and a
// block, the changed-plan refusal, the address book, and accessibility.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup, available, WALLET, PEER } = require('./support/fixture');
const { text, waitText, pollNow, axeViolations, apiRequestOf, inView } = require('./support/page');

const skip = available() || false;  // an empty text would still count as a skip
const COIN = 100000000;

describe('send page', { skip }, () => {
  let env;
  let page;
  const calls = [];

  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '5', '--miner', PEER, '--fund', `${WALLET.address}=${10 * COIN}`] });
    page = await env.open();
    page.on('request', r => { if (r.url().endsWith('/api')) calls.push(apiRequestOf(r).method); });
    await waitText(page, '#nodepill', /^block 5 /);
  });
  after(async () => { if (env) await env.teardown(); });

  async function openSend() {
    await page.click('#nav [data-page=send]');
    await waitText(page, '#title', 'Send');
    await waitText(page, '.send-form label[for=sAmt]', /\d available$/);
  }

  test('Review with an empty recipient asks for one and calls nothing', async () => {
    await openSend();
    calls.length = 0;
    await page.click('[data-review]');
    await waitText(page, '[data-to-hint]', 'Enter an address.');
    assert.match(await page.locator('#sTo').getAttribute('class'), /\berr\b/);
    assert.deepEqual(calls.filter(m => m !== 'status'), []);
  });

  test('the recipient and the amount are checked while typing, errors under their fields', async () => {
    await openSend();
    await page.fill('#sTo', '0x1234');
    await waitText(page, '[data-to-hint]', /^That is not a QEL address/);
    assert.equal(await page.locator('[data-preview]').isHidden(), true);
    await page.fill('#sTo', PEER.toUpperCase().replace('0X', '0x'));
    await waitText(page, '[data-to-hint]', '✓ Valid address format. Check it matches what the recipient gave you.');
    assert.equal(await page.locator('[data-preview] .addr').innerText().then(t => t.replace(/\s+/g, '')), PEER);
    await page.fill('#sTo', WALLET.address);
    await waitText(page, '[data-to-hint]', 'This is your own address.');
    await page.fill('#sAmt', '1.2.3');
    await page.waitForFunction(() => document.querySelector('[data-amt-hint]').textContent !== '');
    assert.match(await page.locator('#sAmt').getAttribute('class'), /\berr\b/);
    await page.fill('#sAmt', '1.5');
    await waitText(page, '[data-amt-hint]', '');
  });

  test('a pasted payment link fills an empty amount and leaves a typed one alone', async () => {
    await openSend();
    const link = `qel:${PEER}?amount=2.5&label=Invoice+42`;
    await page.evaluate(l => navigator.clipboard.writeText(l), link);
    await page.click('[data-paste]');
    await waitText(page, '[data-to-hint]', /^✓ Valid address format/);
    assert.equal(await page.inputValue('#sTo'), link);
    assert.equal(await page.inputValue('#sAmt'), '2.5');

    await openSend();
    await page.fill('#sAmt', '1');
    await page.click('[data-paste]');
    await waitText(page, '[data-to-hint]', /^✓ Valid address format/);
    assert.equal(await page.inputValue('#sAmt'), '1');
  });

  test('a payment is reviewed, refused with a wrong passphrase, then signed, sent and mined', async () => {
    await openSend();
    await page.fill('#sTo', PEER);
    await page.fill('#sAmt', '1.25');
    await page.click('details.fee summary');
    await page.fill('#sFee', '0.001');
    assert.equal(await text(page, '[data-fee-line]'), 'Fee: 0.001 QEL');
    await page.click('[data-review]');
    await waitText(page, '#modal .m-title', 'Confirm and send');
    const review = await text(page, '#modal .plan');
    assert.match(review, /Amount 1\.25 QEL/);
    assert.match(review, /Fee 0\.001 QEL/);
    assert.match(review, /Total 1\.251 QEL · 8\.749 left after/);
    assert.match(review, /Network mainnet QEL-mainnet-\d+ · nonce 0/);
    assert.equal(await page.locator('#modal .plan-to .addr').innerText().then(t => t.replace(/\s+/g, '')), PEER);
    assert.deepEqual(await violations(), []);

    await page.fill('#wpPass', 'not the passphrase');
    await page.click('#wpGo');
    await page.waitForFunction(() => document.querySelector('#wpHint').classList.contains('err'), null, { timeout: 20000 });
    assert.equal((await env.node.rpc('getmempool')).length, 0, 'nothing reaches the node after a wrong passphrase');
    assert.equal(await page.inputValue('#wpPass'), '');

    await page.fill('#wpPass', WALLET.passphrase);
    await page.click('#wpGo');
    await waitText(page, '#modal .m-title', 'Sent 1.25 QEL', 20000);
    const txid = await page.locator('#modal [data-copy]').first().getAttribute('data-copy');
    const pool = await env.node.rpc('getmempool');
    assert.equal(pool.length, 1);
    assert.equal(pool[0].id || pool[0].txid, txid);

    await env.node.rpc('testnode_mine', { blocks: 1, address: PEER });
    const peer = await env.node.rpc('getbalance', { address: PEER });
    const mine = await env.node.rpc('getbalance', { address: WALLET.address });
    assert.equal(mine.balance, 10 * COIN - 125000000 - 100000);
    assert.equal(mine.nonce, 1);
    assert.ok(peer.balance >= 125000000);
    await page.click('#modal [data-act-page=overview]');
    await waitText(page, '#title', 'Overview');
  });

  test('when the balance moves between review and signing, nothing is sent and the dialog says why', async () => {
    await pollNow(page);
    await openSend();
    await page.fill('#sTo', PEER);
    await page.click('[data-max]');
    await waitText(page, '[data-amt-hint]', 'Everything spendable, minus the fee.');
    await page.click('[data-review]');
    await waitText(page, '#modal .m-title', 'Confirm and send');
    await env.node.rpc('testnode_fund', { address: WALLET.address, amount: COIN });
    await page.fill('#wpPass', WALLET.passphrase);
    await page.click('#wpGo');
    await waitText(page, '#wpHint', 'The transaction changed after you reviewed it (for example the balance moved). Review it again', 20000);
    assert.equal((await env.node.rpc('getmempool')).length, 0);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#scrim').isHidden(), true);

    // Typing an amount after "Max" turns "send everything" off again.
    await openSend();
    await page.fill('#sTo', PEER);
    await page.click('[data-max]');
    await waitText(page, '[data-amt-hint]', 'Everything spendable, minus the fee.');
    await page.fill('#sAmt', '0.5');
    calls.length = 0;
    const sentPlan = page.waitForRequest(r => r.url().endsWith('/api') && apiRequestOf(r).method === 'plan');
    await page.click('[data-review]');
    assert.equal(apiRequestOf(await sentPlan).params.all, false);
    await waitText(page, '#modal .m-title', 'Confirm and send');
    await page.click('#wpCancel');
  });

  test('messages shown alone start with a capital, and their amounts are grouped as on the page', async () => {
    await openSend();
    await page.fill('#sTo', PEER);
    await page.fill('#sAmt', '-1');
    await waitText(page, '[data-amt-hint]', 'Amount "-1" must be positive');
    await page.fill('#sAmt', '2000');
    await page.click('[data-review]');
    await waitText(page, '[data-amt-hint]', /^Not enough spendable QEL: you have [\d,.]+, this would spend 2,000\.0001\b/);
    assert.equal(await page.locator('#scrim').isHidden(), true);
  });

  test('Enter in the amount starts the review; Escape gives the focus back to where the user was', async () => {
    await openSend();
    await page.fill('#sTo', PEER);
    await page.fill('#sAmt', '0.25');
    await page.focus('#sAmt');
    await page.keyboard.press('Enter');
    await waitText(page, '#modal .m-title', 'Confirm and send');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#scrim').isHidden(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'sAmt');

    await page.setViewportSize({ width: 860, height: 580 });
    await page.click('[data-review]');
    await waitText(page, '#modal .m-title', 'Confirm and send');
    await page.waitForTimeout(300);  // the dialog's opening animation
    assert.equal(await inView(page, '#wpGo'), true, '"Sign & send" is in sight at the minimum size');
    assert.equal(await inView(page, '#wpPass'), true, 'so is the passphrase field');
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.hasAttribute('data-review')), true,
      'the focus is back on Review, not on the page body');
  });

  test('the address book saves, picks and removes entries; names are shown as text', async () => {
    await openSend();
    assert.equal(await text(page, '[data-book]'), 'No saved addresses yet.');
    await page.click('[data-add]');
    await page.fill('#bName', '<img src=x onerror="window.__pwned=1">Alice');
    await page.fill('#bAddr', 'not an address');
    await page.click('#modal [data-save]');
    await page.waitForFunction(() => document.querySelector('#modal [data-hint]').textContent !== '');
    await page.fill('#bAddr', PEER);
    await page.click('#modal [data-save]');
    await waitText(page, '[data-book] .book-text b', '<img src=x onerror="window.__pwned=1">Alice');
    assert.equal(await page.locator('[data-book] img').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    const saved = JSON.parse(require('node:fs').readFileSync(require('node:path').join(env.home, 'wallet-config.json'), 'utf8'));
    assert.equal(JSON.stringify(saved).includes(PEER), true);

    await page.click('[data-book] .book-pick');
    assert.equal(await page.inputValue('#sTo'), PEER);
    await waitText(page, '[data-to-hint]', '✓ <img src=x onerror="window.__pwned=1">Alice');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'sAmt');
    assert.deepEqual(await violations(), []);

    // The same address under another name: the user is asked; refusing keeps the old name.
    const asked = [];
    await page.click('[data-add]');
    await page.fill('#bName', 'Bob');
    await page.fill('#bAddr', PEER);
    page.once('dialog', d => { asked.push(d.message()); d.dismiss(); });
    await page.click('#modal [data-save]');
    await waitText(page, '#modal [data-hint]', 'This address is already saved as "<img src=x onerror="window.__pwned=1">Alice".');
    assert.deepEqual(asked, ['This address is already saved as "<img src=x onerror="window.__pwned=1">Alice". Save it as "Bob" instead?']);
    page.once('dialog', d => d.accept());
    await page.click('#modal [data-save]');
    await waitText(page, '[data-book] .book-text b', 'Bob');
    assert.equal(await page.locator('[data-book] .book-item').count(), 1);

    // Removing asks first; refusing keeps the entry.
    page.once('dialog', d => { asked.push(d.message()); d.dismiss(); });
    await page.click('[data-book] [data-remove]');
    await page.waitForTimeout(300);
    assert.equal(asked[1], 'Remove "Bob" (' + PEER.slice(0, 8) + '…' + PEER.slice(-6) + ') from the address book?');
    assert.equal(await page.locator('[data-book] .book-item').count(), 1);
    page.once('dialog', d => d.accept());
    await page.click('[data-book] [data-remove]');
    await waitText(page, '[data-book]', 'No saved addresses yet.');

    // The book's address check speaks as the send page's does.
    await page.click('[data-add]');
    await page.fill('#bAddr', '0x1234');
    await page.click('#modal [data-save]');
    await waitText(page, '#modal [data-hint]', /^That is not a QEL address: it should be 0x followed by 40 hex characters/);
    await page.click('#modal [data-cancel]');
  });

  async function violations() {
    return axeViolations(page);
  }
});
