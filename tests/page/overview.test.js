// The overview page against the real program and the test node: the balance and its parts, the
// chain card and the recent list, compared with what the node itself reports.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup, available, startWallet, openPage, WALLET, PEER } = require('./support/fixture');
const { recordingProxy, cli } = require('./support/screens');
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

  test('every tooltip is shown whole and inside the window, at the normal and the minimum size', async () => {
    for (const size of [{ width: 1200, height: 800 }, { width: 860, height: 580 }]) {
      await page.setViewportSize(size);
      for (const tip of await page.locator('.fig .tip').all()) {
        await tip.scrollIntoViewIfNeeded();
        await tip.hover();
        const box = await page.evaluate(() => {
          const pop = document.getElementById('tipPop');
          const r = pop.getBoundingClientRect();
          return { hidden: pop.hidden, text: pop.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom,
            cut: pop.scrollHeight > pop.clientHeight + 1 || pop.scrollWidth > pop.clientWidth + 1 };
        });
        const label = `${size.width}x${size.height} ${box.text.slice(0, 20)}`;
        assert.equal(box.hidden, false, label);
        assert.equal(box.text, await tip.getAttribute('data-tip'), label);
        assert.ok(box.left >= 0 && box.top >= 0 && box.right <= size.width && box.bottom <= size.height, label + ' ' + JSON.stringify(box));
        assert.equal(box.cut, false, label);
      }
      await page.mouse.move(1, 1);
      assert.equal(await page.evaluate(() => document.getElementById('tipPop').hidden), true);
    }
    await page.setViewportSize({ width: 1200, height: 800 });
  });

  test('in a browser window narrower than the minimum the balance and the block height stay whole', async () => {
    for (const width of [800, 700]) {
      await page.setViewportSize({ width, height: 600 });
      const seen = await page.evaluate(() => {
        const whole = el => el && el.scrollWidth <= el.clientWidth + 1;
        const bw = document.querySelector('#ovSpend .bw');
        const big = document.querySelector('#ovSpend .big');
        const hero = document.querySelector('.hero').getBoundingClientRect();
        return {
          height: whole(document.querySelector('#nodepill .ph')), heightText: document.querySelector('#nodepill .ph').textContent,
          numberLines: bw.getClientRects().length,
          fraction: (document.querySelector('#ovSpend .bf') || bw).getClientRects().length,
          inside: big.getBoundingClientRect().right <= hero.right + 1,
        };
      });
      assert.deepEqual(seen, { height: true, heightText: 'block 302', numberLines: 1, fraction: 1, inside: true }, String(width));
    }
    await page.setViewportSize({ width: 1200, height: 800 });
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

  test('a new block refreshes the recent list by itself, and no payment shows twice', async () => {
    await page.evaluate(() => go('overview'));
    await env.node.rpc('testnode_pay', { to: WALLET.address, amount: 120000000 });
    await pollNow(page);
    await waitText(page, '#ovList .row:first-child', /^Received PENDING from 0x\w{6}…\w{6} \+1\.2 waiting for a block$/);
    const asked = (await env.node.rpc('testnode_requests')).methods.length;
    await env.node.rpc('testnode_mine', { blocks: 1, address: PEER });
    await pollNow(page);
    await waitText(page, '#ovList .row:first-child', /^Received from 0x\w{6}…\w{6} \+1\.2 \w{3} /);
    const rows = await page.locator('#ovList .row').allInnerTexts();
    assert.equal(rows.filter(t => /\+1\.2\b/.test(t)).length, 1, rows.join(' | '));
    assert.equal(rows.filter(t => t.includes('PENDING')).length, 0, rows.join(' | '));
    // The list followed the chain: it read the new block (and the tip it knew), not the window again.
    const log = await env.node.rpc('testnode_requests');
    const recent = log.params.slice(asked).filter((_, i) => log.methods[asked + i] === 'getrecent');
    assert.ok(recent.length >= 1, 'the list was read again');
    assert.deepEqual(recent.map(p => p.count).filter(n => n > 2), [], JSON.stringify(recent));
  });

  test('a send to my own address: the figures add up while it waits for a block', async () => {
    const sent = await cli(env.home, ['-node', env.node.url, '-y', 'send', WALLET.address, '0.75'],
      { QEL_PASSPHRASE: WALLET.passphrase });
    assert.equal(sent.code, 0, sent.stderr);
    const node = await env.node.rpc('getbalance', { address: WALLET.address });
    await pollNow(page);
    await waitText(page, '#ovIn', '0.75 QEL');
    const units = t => BigInt(Math.round(Number(t.replace(/[, QEL]/g, '')) * 1e8));
    const spendable = units(await text(page, '#ovSpend'));
    const sending = units(await text(page, '#ovOut'));
    assert.equal(spendable + sending, BigInt(node.balance), 'spendable plus sending is the confirmed balance');
    assert.ok(sending > 75000000n, 'sending holds the amount and the fee');
    await env.node.rpc('testnode_mine', { blocks: 1, address: PEER });
    await pollNow(page);
    await waitText(page, '#ovOut', '0 QEL');
    assert.equal(await text(page, '#ovIn'), '0 QEL');
  });

  test('actions: Send, Receive and See all open their pages', async () => {
    for (const [id, title] of [['#ovSend', 'Send'], ['#ovRecv', 'Receive'], ['#ovAll', 'Activity']]) {
      await page.evaluate(() => go('overview'));
      await page.locator(id).click();
      assert.equal(await text(page, '#title'), title);
    }
  });
});

describe('overview with the node gone', { skip }, () => {
  let env;
  let proxy;
  let wallet;
  let page;

  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '12'] });
    // This run of the program reaches the node through a proxy that can play dead.
    proxy = await recordingProxy(env.node.url);
    wallet = await startWallet({ home: env.home, node: proxy.url });
    page = await openPage(env.browser, wallet.url);
    await waitText(page, '#ovHeight', '12');
  });
  after(async () => {
    if (wallet) await wallet.stop();
    if (env) await env.teardown();
    if (proxy) await proxy.close();
  });

  test('figures of an unreachable node are greyed and dated; they come back live with the node', async () => {
    assert.equal(await page.locator('.chain.stale').count(), 0);
    assert.equal(await page.locator('#ovAsOf').isHidden(), true);
    proxy.down = true;
    await pollNow(page);
    await waitText(page, '#nodepill', 'node unreachable', 30000);
    assert.equal(await page.locator('.chain.stale').count(), 1);
    assert.equal(await page.locator('.hero.stale').count(), 1);
    assert.match(await text(page, '#ovAsOf'), /^The node is not answering: figures as of \w{3} \d+, \d{4} \d\d:\d\d\.$/);
    assert.equal(await text(page, '#ovHeight'), '12', 'the last figures stay readable');

    proxy.down = false;
    await pollNow(page);
    await waitText(page, '#nodepill', /^block 12 /, 30000);
    assert.equal(await page.locator('.chain.stale').count(), 0);
    assert.equal(await page.locator('#ovAsOf').isHidden(), true);
  });
});
