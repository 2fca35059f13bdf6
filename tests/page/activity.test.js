// The activity page and the row detail dialog against the real program and the test node: rows
// and badges, chips and filter, the background full scan with Stop, and the CSV export.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { setup, available, WALLET, PEER } = require('./support/fixture');
const { text, waitText, pollNow } = require('./support/page');

const skip = available() || false;

async function rowsText(page) {
  return page.locator('#actList .row').evaluateAll(els => els.map(e => e.innerText.replace(/\s+/g, ' ').trim()));
}

// The first row of the activity list whose visible text matches `re`.
async function rowMatching(page, re) {
  const i = (await rowsText(page)).findIndex(t => re.test(t));
  assert.ok(i >= 0, `no row matches ${re}`);
  return page.locator('#actList .row').nth(i);
}

describe('activity page', { skip }, () => {
  let env;
  let page;
  let maturity;

  before(async () => {
    // The watched wallet receives at block 207 and sends at block 307 of the built chain.
    env = await setup({ nodeArgs: ['--blocks', '320', '--watch', WALLET.address, '--miner', PEER] });
    page = await env.open();
    await waitText(page, '#nodepill', /^block 320 · /);
    maturity = await page.evaluate(() => S.maturity);
    // A reward that is 59 blocks below the tip: one block left to mature.
    await env.node.rpc('testnode_mine', { blocks: 1, address: WALLET.address });
    await env.node.rpc('testnode_mine', { blocks: maturity - 1, address: PEER });
    await env.node.rpc('testnode_pay', { to: WALLET.address, amount: 123000000 });
    await pollNow(page);
    await page.keyboard.press('Control+4');
    await page.locator('#actList .row').first().waitFor();
  });
  after(async () => { if (env) await env.teardown(); });

  test('rows: pending first, kinds, the maturing badge in the singular, scope and totals', async () => {
    const tip = 320 + maturity;
    const rows = await rowsText(page);
    assert.match(rows[0], /^Received PENDING from 0x\w{6}…\w{6} \+1\.23 waiting for a block$/);
    assert.match(rows[1], /^Mined MATURING · 1 block block 321 · /);
    assert.ok(rows.some(r => /^Received from /.test(r)), 'the payment of block 207');
    assert.ok(rows.some(r => /^Sent to .* −[\d,.]+ /.test(r)), 'the send of block 307 with the minus sign');
    assert.equal(await text(page, '#actScope'), `blocks ${(tip - 199).toLocaleString('en-US')}–${tip.toLocaleString('en-US')}`);
    assert.match(await text(page, '#actMined'), /^[\d,.]+ QEL$/);
    assert.match(await text(page, '#actFees'), /^[\d.]+ QEL$/);

    await env.node.rpc('testnode_mine', { blocks: 1, address: PEER });
    await pollNow(page);
    await page.evaluate(() => go('activity'));
    await page.locator('#actList .row').first().waitFor();
    assert.ok(!(await rowsText(page)).some(r => r.includes('MATURING')), 'matured at 60 blocks');
  });

  test('chips and filter: Sent keeps self rows, text and height filters; both survive page changes', async () => {
    await page.locator('[data-chip=mined]').click();
    assert.ok((await rowsText(page)).every(r => r.startsWith('Mined')));
    await page.locator('[data-chip=sent]').click();
    assert.ok((await rowsText(page)).every(r => /^(Sent|To yourself)/.test(r)));
    await page.locator('[data-chip=all]').click();
    // A height keeps that block's rows (and any row whose ids happen to contain the digits).
    await page.locator('#actQ').fill('207');
    const byHeight = await rowsText(page);
    const want207 = await page.evaluate(() => mergePending(recentCache.rows).filter(r => r.height === 207 ||
      [r.other, r.txid, r.block].some(v => v && v.includes('207'))).length);
    assert.equal(byHeight.length, want207);
    assert.ok(byHeight.some(r => /^Received from /.test(r)));
    // Part of the counterparty, in any letter case and with spaces around, keeps its payments.
    const peer = await page.evaluate(() => recentCache.rows.find(r => r.kind === 'sent').other);
    const query = '  ' + peer.slice(0, 12).toUpperCase() + ' ';
    await page.locator('#actQ').fill(query);
    const byPeer = await rowsText(page);
    assert.ok(byPeer.length >= 2 && byPeer.every(r => /^(Sent|Received)/.test(r)), byPeer.join('\n'));
    await page.locator('[data-chip=sent]').click();
    assert.ok((await rowsText(page)).every(r => r.startsWith('Sent')));
    await page.keyboard.press('Control+1');
    await page.keyboard.press('Control+4');
    await page.locator('#actList .row').first().waitFor();
    assert.equal(await page.locator('#actQ').inputValue(), query);
    assert.equal(await page.locator('[data-chip=sent]').getAttribute('aria-pressed'), 'true');
    await page.locator('#actQ').fill('no such thing');
    assert.equal(await text(page, '#actList'), 'Nothing matches the filter. Choose All or change the filter text to see the rest.');
    await page.locator('[data-chip=all]').click();
    await page.locator('#actQ').fill('');
  });

  test('row detail: lines, copying an id, and the send action', async () => {
    await (await rowMatching(page, /^Sent /)).click();
    const r = await page.evaluate(() => recentCache.rows.find(x => x.kind === 'sent'));
    assert.equal(await text(page, '#modal .m-title'), `Sent −${r.net.display} QEL`);
    assert.equal(await text(page, '#modal .m-sub'), 'Click an address or hash to copy it.');
    const labels = await page.locator('#modal dt').allInnerTexts();
    assert.deepEqual(labels, ['Type', 'Amount', 'Fee', 'Total', 'To', 'Block', 'Time', 'Transaction', 'Block hash', 'Nonce'].filter(l => l !== 'Nonce' || r.nonce));
    const tip = await page.evaluate(() => ST.info.height);
    assert.equal(await text(page, '#modal dd:nth-of-type(6)'), `${r.height} · ${(tip - r.height + 1).toLocaleString('en-US')} confirmations`);
    await page.locator('#modal .copyable', { hasText: r.txid }).click();
    await waitText(page, '#toasts', /Copied/);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), r.txid);
    const buttons = await page.locator('#modal .m-actions button').allInnerTexts();
    assert.deepEqual(buttons, ['Send to this address', 'Close']);
    await page.locator('#modal button', { hasText: 'Send to this address' }).click();
    assert.equal(await text(page, '#title'), 'Send');
    assert.equal(await page.locator('#scrim').isVisible(), false);
    await page.keyboard.press('Control+4');
    await page.locator('#actList .row').first().waitFor();
  });

  test('a received row offers to save the sender', async () => {
    await (await rowMatching(page, /^Received from/)).click();
    assert.deepEqual(await page.locator('#modal .m-actions button').allInnerTexts(), ['Save sender', 'Send to this address', 'Close']);
    assert.deepEqual(await page.locator('#modal dt').allInnerTexts().then(l => l.slice(0, 3)), ['Type', 'Amount', 'From']);
    await page.keyboard.press('Escape');
  });

  test('CSV export of the recent list', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#actCsv').click()]);
    assert.equal(download.suggestedFilename(), 'qel-activity-' + WALLET.address.slice(2, 10) + '.csv');
    const body = fs.readFileSync(await download.path(), 'utf8');
    const lines = body.split('\r\n');
    assert.equal(lines.pop(), '', 'the last line ends with CR LF too');
    assert.equal(lines[0], 'time,block,type,counterparty,amount_qel,fee_qel,net_qel,txid,status');
    const src = await page.evaluate(() => recentCache.rows);
    assert.equal(lines.length, src.length + 1, 'the source rows, not merged with the status');
    const sent = lines.find(l => l.split(',')[2] === 'sent').split(',');
    assert.match(sent[0], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.match(sent[6], /^-\d/);
    assert.equal(sent[8], 'confirmed');
    assert.ok(!body.includes('\n\n') && !/[^\r]\n/.test(body));
  });

  test('full scan: progress, the done message, the whole chain shown and the cached hint later', async () => {
    await page.locator('#actScan').click();
    await waitText(page, '#actHint', 'Done. The result is cached, so the next scan only reads new blocks.', 30000);
    assert.match(await page.locator('#actHint').getAttribute('class'), /\bok\b/);
    const tip = await page.evaluate(() => actFull.tip);
    assert.equal(await text(page, '#actScope'), 'whole chain to block ' + tip.toLocaleString('en-US'));
    assert.equal(await text(page, '#actScan'), 'Scan again');
    assert.equal(await page.locator('#actBar').isVisible(), false);
    const rows = await rowsText(page);
    assert.ok(rows.some(r => / block 7 |^Received from /.test(r)) && rows.length >= 4);

    await page.keyboard.press('Control+1');
    await page.keyboard.press('Control+4');
    assert.equal(await text(page, '#actScope'), 'whole chain to block ' + tip.toLocaleString('en-US'));

    // After a reload the page only knows the cache, which ends where the scan saved it.
    await page.reload();
    await waitText(page, '#nodepill', /^block /);
    const cachedTip = await page.evaluate(() => api('cachedHistory').then(c => c.tip));
    assert.ok(cachedTip > 0 && cachedTip <= tip);
    await page.keyboard.press('Control+4');
    await waitText(page, '#actHint', `A previous full scan reached block ${cachedTip}. Scan again to update it.`);
    assert.match(await text(page, '#actScope'), /^blocks /);
  });

  test('after switching to another wallet: its own recent activity, not the previous full scan', async () => {
    await page.locator('#actScan').click();
    await waitText(page, '#actHint', 'Done. The result is cached, so the next scan only reads new blocks.', 30000);
    await waitText(page, '#actScope', /^whole chain to block /);
    const second = path.join(env.home, 'second.json');
    // A plain-text key file (readable without a passphrase) of the key-file fixtures' test key.
    fs.writeFileSync(second, '{"private_key": "7a28b5ba57c53603b0b07b56bba752f7784bf506fa95edc395f5cf6c7514fe9d"}', { mode: 0o600 });
    await page.evaluate(async p => {
      S = await api('useWallet', { path: p });
      showApp();
    }, second);
    const address = await page.evaluate(() => S.wallet.address);
    assert.notEqual(address, WALLET.address);
    assert.equal(await text(page, '.wc-addr'), address.slice(0, 8) + '…' + address.slice(-6));
    await page.keyboard.press('Control+4');
    await waitText(page, '#actScope', /^blocks /);
    assert.equal(await page.evaluate(() => actFull), null);
    await waitText(page, '#actList', 'Nothing yet in the blocks scanned. Mine to your address or ask someone to send you QEL.');
  });
});

describe('a long full scan', { skip }, () => {
  let env;
  let page;
  before(async () => {
    // 3,000 blocks, each answered after 20 ms: a scan of several seconds however fast the machine.
    env = await setup({ nodeArgs: ['--blocks', '3000', '--watch', WALLET.address, '--miner', PEER] });
    await env.node.rpc('testnode_delay', { method: 'getblock', ms: 20 });
    page = await env.open();
    await waitText(page, '#nodepill', /^block 3,000 · /);
    await page.keyboard.press('Control+4');
    await page.locator('#actList .row').first().waitFor();
  });
  after(async () => { if (env) await env.teardown(); });

  test('shows progress, survives leaving the page, and Stop keeps what was found', async () => {
    await page.locator('#actScan').click();
    assert.equal(await text(page, '#actScan'), 'Stop');
    await waitText(page, '#actHint', /^Reading blocks: [\d,]+ of 3,00\d$/, 15000);
    await page.keyboard.press('Control+1');
    await page.keyboard.press('Control+4');
    await waitText(page, '#actScan', 'Stop');  // a new watcher attached to the running scan
    await waitText(page, '#actHint', /^Reading blocks: /);
    assert.equal(await page.locator('#actBar').isVisible(), true);
    await page.locator('#actScan').click();
    await waitText(page, '#actHint', 'Stopped; what was scanned is saved and the next scan continues from there', 15000);
    assert.match(await page.locator('#actHint').getAttribute('class'), /\berr\b/);
    assert.equal(await text(page, '#actScan'), 'Scan again');
    if (await page.evaluate(() => actFull !== null)) {
      assert.match(await text(page, '#actScope'), /^whole chain to block /);
    }
  });
});
