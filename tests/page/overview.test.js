// The overview page against the real program and the test node: the balance and its parts, the
// chain card and the recent list, compared with what the node itself reports.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup, available, WALLET, PEER } = require('./support/fixture');
const { text, waitText, pollNow, apiRequestOf } = require('./support/page');

const skip = available() || false;

// Units as the grouped coin text the wallet shows ("12,843.7501").
function display(units) {
  const u = BigInt(units);
  const whole = (u / 100000000n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const frac = (u % 100000000n).toString().padStart(8, '0').replace(/0+$/, '');
  return whole + (frac ? '.' + frac : '');
}

describe('overview', { skip }, () => {
  let env;
  let page;
  let statusHeld = null;

  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '300', '--watch', WALLET.address, '--miner', PEER] });
    await env.node.rpc('testnode_mine', { blocks: 2, address: WALLET.address });
    await env.node.rpc('testnode_pay', { to: WALLET.address, amount: 250000000 });
    // Hold the first status reply so the state before it can be seen.
    page = await env.open({
      prepare: p => p.route('**/api', async route => {
        const body = apiRequestOf(route.request());
        if (body.method === 'status' && statusHeld === null) {
          statusHeld = new Promise(resolve => setTimeout(resolve, 1500));
          await statusHeld;
        }
        return route.continue();
      }),
    });
  });
  after(async () => { if (env) await env.teardown(); });

  test('before the first status: dashes, and the list waits', async () => {
    await page.locator('#ovSpend').waitFor();
    assert.equal(await text(page, '#ovSpend'), '—');
    assert.equal(await text(page, '#ovHeight'), '—');
    assert.equal(await text(page, '#nodepill'), 'connecting…');
    await waitText(page, '#nodepill', /^block 302 · /);
  });

  test('hero card: spendable, the total with maturing rewards, and the three figures', async () => {
    const bal = await env.node.rpc('getbalance', { address: WALLET.address });
    assert.equal(await text(page, '#ovSpend'), display(bal.balance) + ' QEL');
    assert.equal(await text(page, '#ovTotal'),
      display(BigInt(bal.balance) + BigInt(bal.immature)) + ' QEL including maturing rewards');
    assert.equal(await text(page, '#ovImm'), display(bal.immature) + ' QEL');
    assert.equal(await text(page, '#ovOut'), '0 QEL');
    assert.equal(await text(page, '#ovIn'), '2.5 QEL');
    const maturity = await page.evaluate(() => [S.maturity, S.spacing]);
    const tips = await page.locator('.fig .tip').evaluateAll(els => els.map(e => e.dataset.tip));
    assert.deepEqual(tips, [
      `Mining rewards unlock ${maturity[0]} blocks (about ${Math.round(maturity[0] * maturity[1] / 60)} minutes) after the block they were mined in.`,
      'Your sends that are waiting in the mempool for the next block. Already taken off Spendable.',
      'Payments to you waiting in the mempool. They become spendable once they are in a block.',
    ]);
  });

  test('chain card: the node figures as the node reports them', async () => {
    const info = await env.node.rpc('getinfo');
    assert.equal(await text(page, '#ovNet'), 'mainnet');
    assert.equal(await text(page, '#ovHeight'), '302');
    assert.match(await text(page, '#ovAge'), /^\d+s ago$|^\d+m \d+s ago$/);
    assert.equal(await text(page, '#ovDiff'), Number(info.difficulty).toLocaleString('en-US'));
    assert.match(await text(page, '#ovHash'), /^\d+(\.\d\d)? [kMGT]?H\/s$/);
    assert.equal(await text(page, '#ovReward'), display(info.reward) + ' QEL');
    assert.equal(await text(page, '#ovSupply'), display(info.supply) + ' QEL');
    assert.equal(await text(page, '#ovPool'), info.mempool + ' tx');
    assert.equal(await text(page, '#ovPeers'), String(info.peers));
  });

  test('recent list: at most 6 rows, the pending payment first', async () => {
    await page.locator('#ovList .row').first().waitFor();
    const rows = await page.locator('#ovList .row').count();
    assert.ok(rows > 0 && rows <= 6, `${rows} rows`);
    assert.match(await text(page, '#ovList .row:first-child'), /^Received PENDING from 0x\w{6}…\w{6} \+2\.5 waiting for a block$/);
    assert.match(await text(page, '#ovList .row:nth-child(2)'), /^Mined MATURING · \d+ blocks block 302 · .+ \+[\d,.]+ \w{3} \d+, \d{4} \d\d:\d\d$/);
  });

  test('the payment mined: spendable grows, incoming empties, the list refreshes', async () => {
    const before = await env.node.rpc('getbalance', { address: WALLET.address });
    await env.node.rpc('testnode_mine', { blocks: 1, address: PEER });
    await pollNow(page);
    await waitText(page, '#ovSpend', display(BigInt(before.balance) + 250000000n) + ' QEL');
    assert.equal(await text(page, '#ovIn'), '0 QEL');
    await pollNow(page);
    await page.evaluate(() => go('overview'));
    await waitText(page, '#ovList .row:first-child', /^Received from 0x\w{6}…\w{6} \+2\.5 /);
  });

  test('actions: Send, Receive and See all open their pages', async () => {
    for (const [id, title] of [['#ovSend', 'Send'], ['#ovRecv', 'Receive'], ['#ovAll', 'Activity']]) {
      await page.evaluate(() => go('overview'));
      await page.locator(id).click();
      assert.equal(await text(page, '#title'), title);
    }
  });
});
