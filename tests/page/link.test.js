// A qel: payment link given as the program's only word (how the desktop hands links to the
// wallet) opens the graphical wallet on the send page, filled from the link; a link that does not
// parse lands in the recipient field, whose check explains it. Nothing is planned or sent.
const { describe, test, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup, available, WALLET, PEER } = require('./support/fixture');
const { waitText, apiRequestOf } = require('./support/page');

const skip = available() || false;
const COIN = 100000000;

async function openWith(link) {
  const env = await setup({
    nodeArgs: ['--blocks', '3', '--fund', `${WALLET.address}=${5 * COIN}`],
    walletWords: [link],
  });
  const page = await env.open();
  const calls = [];
  page.on('request', r => { if (r.url().endsWith('/api')) calls.push(apiRequestOf(r).method); });
  return { env, page, calls };
}

describe('payment links open the send page', { skip }, () => {
  const envs = [];
  after(async () => { for (const e of envs) await e.teardown(); });

  test('recipient and amount come from the link; nothing is planned or sent', async () => {
    const { env, page, calls } = await openWith(`QEL:${PEER.toUpperCase().replace('0X', '0x')}?amount=2.5&label=Invoice+42`);
    envs.push(env);
    await waitText(page, '#title', 'Send');
    await page.waitForFunction(() => document.querySelector('#sTo') && document.querySelector('#sTo').value !== '');
    assert.equal((await page.inputValue('#sTo')).toLowerCase(), PEER);
    assert.equal(await page.inputValue('#sAmt'), '2.5');
    await waitText(page, '[data-to-hint]', /Valid address format/);
    assert.equal(calls.filter(m => ['plan', 'send', 'sign'].includes(m)).length, 0);
    const pool = await env.node.rpc('getmempool');
    assert.equal((Array.isArray(pool) ? pool : (pool.txs || pool.transactions || [])).length, 0);
  });

  test('a link that does not parse is shown in the recipient field with the reason', async () => {
    const { env, page } = await openWith('qel:not-an-address?amount=1');
    envs.push(env);
    await waitText(page, '#title', 'Send');
    await page.waitForFunction(() => document.querySelector('#sTo') && document.querySelector('#sTo').value !== '');
    assert.equal(await page.inputValue('#sTo'), 'qel:not-an-address?amount=1');
    await page.waitForFunction(() => document.querySelector('[data-to-hint]').textContent.trim() !== '');
    assert.doesNotMatch(await page.locator('[data-to-hint]').innerText(), /Valid address format/);
  });

  test('markup in a link stays text', async () => {
    const hostile = 'qel:</script><img src=x onerror="window.__pwned=1">';
    const { env, page } = await openWith(hostile);
    envs.push(env);
    await waitText(page, '#title', 'Send');
    await page.waitForFunction(() => document.querySelector('#sTo') && document.querySelector('#sTo').value !== '');
    assert.equal(await page.inputValue('#sTo'), hostile);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator('img[src=x]').count(), 0);
  });
});
