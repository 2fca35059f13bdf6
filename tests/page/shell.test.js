// The page's frame against the real program in browser mode and the test node: boot, header
// pills and banners, navigation, transport, dialogs, toasts, keyboard use and accessibility.
const { describe, test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { setup, available, WALLET, PEER } = require('./support/fixture');
const { text, waitText, pollNow, axeViolations, sideScroll, cutOff, apiRequestOf, proofFor } = require('./support/page');

const skip = available() || false;

describe('page shell', { skip }, () => {
  let env;
  let page;
  const apiCalls = [];
  const apiHeads = [];

  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '300', '--watch', WALLET.address, '--miner', PEER] });
    // A payment already waiting when the page opens must not be announced.
    await env.node.rpc('testnode_pay', { to: WALLET.address, amount: 150000000 });
    page = await env.open({
      prepare: p => p.on('request', r => {
        if (!r.url().endsWith('/api')) return;
        apiCalls.push(apiRequestOf(r));
        apiHeads.push(r.headers());
      }),
    });
    await waitText(page, '#nodepill', /^block 300 · \d+s ago · 8 peers/);
  });
  after(async () => { if (env) await env.teardown(); });
  // A test that fails with a dialog open must not take the next ones down with it.
  afterEach(async () => { if (page) await page.evaluate(() => { if (!$('#scrim').hidden) closeModal(); }); });

  test('boot shows the version, the overview, the network pill and the node pill', async () => {
    assert.equal(await text(page, '.brand-ver'), 'V1.2 · browser');
    assert.equal(await text(page, '#title'), 'Overview');
    assert.equal(await text(page, '#netpill'), 'mainnet');
    assert.match(await page.locator('#netpill').getAttribute('class'), /\bmainnet\b/);
    assert.match(await page.locator('#netpill').getAttribute('title'), /^QEL mainnet \(chain tag QEL-mainnet-\d+\)$/);
    assert.equal(await page.locator('#nodepill').getAttribute('title'), env.node.url);
    assert.equal(await text(page, '.wc-addr'), '0x2c7536…a65c23');
    assert.equal(await page.locator('#nav [aria-current=page]').innerText(), 'Overview');
  });

  test('the first call after a load has id 1; every call carries the access key, never the token', async () => {
    // The state came with the page: the first call is the status.
    assert.deepEqual(apiCalls[0], { id: 1, method: 'status', params: null });
    assert.ok(!apiCalls.some(c => c.method === 'state'), 'the page asked for the state it was served with');
    const token = new URL(page.url()).searchParams.get('t');
    assert.ok(apiHeads.length >= 2);
    for (const head of apiHeads) {
      assert.match(head['x-qel-token'], /^[0-9a-f]{64}$/);
      assert.ok(!JSON.stringify(head).includes(token), 'the token itself left the page');
      assert.equal(head['x-qel-sealed'], '1');
    }
    const nonces = apiHeads.map(h => h['x-qel-nonce']);
    assert.equal(new Set(nonces).size, nonces.length, 'a nonce was used twice');
    const ids = apiCalls.map(c => c.id);
    assert.deepEqual(ids, ids.map((_, i) => i + 1));
    const status = await page.evaluate(async () => {
      const r = await fetch('/api', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"id":1,"method":"state"}' });
      return r.status;
    });
    assert.equal(status, 403, 'a call without the token is refused, so the page must be sending it');
  });

  test('window transport: replies are paired by id in any order; unknown ids are ignored', async () => {
    const out = await page.evaluate(async () => {
      const calls = [];
      const before = seq;
      window.QEL_NATIVE = true;
      window.__qelCall = (id, method, params) => calls.push({ id, method, params });
      const a = api('one', { x: 1 });
      const b = api('two');
      window.QEL_NATIVE = false;
      window.__qelDone({ id: 9999, ok: true, result: 'stray' });
      window.__qelDone(JSON.stringify({ id: calls[1].id, ok: false, error: 'second failed' }));
      window.__qelDone({ id: calls[0].id, ok: true, result: 'first' });
      window.__qelDone({ id: calls[0].id, ok: true, result: 'again' });
      const ra = await a;
      const rb = await b.then(() => 'resolved', e => e.message);
      return { calls, before, ra, rb, left: pend.size };
    });
    assert.deepEqual(out.calls, [
      { id: out.before + 1, method: 'one', params: { x: 1 } },
      { id: out.before + 2, method: 'two', params: null },
    ]);
    assert.equal(out.ra, 'first');
    assert.equal(out.rb, 'second failed');
    assert.equal(out.left, 0);
  });

  test('a refusal the program proves reads as it having stopped responding', async () => {
    // Answered here in the program's place, with the proof it would give (this test knows the token).
    await page.route('**/api', route => {
      if (apiRequestOf(route.request()).method !== 'refuseMe') return route.fallback();
      const body = 'bad request\n';
      return route.fulfill({ status: 400, contentType: 'text/plain', headers: { 'X-QEL-Proof': proofFor(route.request(), body) }, body });
    });
    const message = await page.evaluate(() => api('refuseMe').then(() => 'resolved', e => e.message));
    await page.unroute('**/api');
    assert.equal(message, 'The wallet program stopped responding (400). Start it again.');
    assert.equal(await text(page, '#title'), 'Overview', 'the page goes on');
  });

  test('Ctrl+1 to Ctrl+6 go to the pages in order; the side navigation and wallet chip too', async () => {
    const titles = ['Overview', 'Send', 'Receive', 'Activity', 'Offline signing', 'Settings'];
    for (let i = titles.length; i >= 1; i--) {
      await page.keyboard.press('Control+' + i);
      assert.equal(await text(page, '#title'), titles[i - 1]);
      assert.equal(await page.locator('#nav [aria-current=page]').innerText(), titles[i - 1]);
    }
    await page.locator('#nav [data-page=activity]').click();
    assert.equal(await text(page, '#title'), 'Activity');
    await page.locator('#wchip').click();
    assert.equal(await text(page, '#title'), 'Settings');
    await page.keyboard.press('Control+1');
  });

  test('a payment already pending at start is not announced; a new one is, exactly once', async () => {
    assert.equal(await page.locator('.toast').count(), 0);
    await env.node.rpc('testnode_pay', { to: WALLET.address, amount: 250000000 });
    await pollNow(page);
    await waitText(page, '#toasts', /^Incoming: 2\.5 QEL from 0x\w{6}…\w{6}$/);
    await pollNow(page);
    await pollNow(page);
    assert.equal(await page.locator('.toast', { hasText: 'Incoming' }).count(), 1);
  });

  test('the tip age in the pill counts up every second', async () => {
    const first = await text(page, '#tipAge');
    await page.waitForFunction(t => document.querySelector('#tipAge').innerText !== t, first, { timeout: 3000 });
  });

  test('a new block flashes the height and refetches recent activity', async () => {
    const before = apiCalls.filter(c => c.method === 'recent').length;
    await env.node.rpc('testnode_mine', { blocks: 1, address: PEER });
    await pollNow(page);
    await waitText(page, '#nodepill', /^block 301 · /);
    assert.match(await page.locator('#nodepill').getAttribute('class'), /\bflash\b/);
    await page.keyboard.press('Control+4');
    await page.waitForFunction(n => document.querySelectorAll('#actList .row').length > 0, null);
    assert.ok(apiCalls.filter(c => c.method === 'recent').length > before);
    await page.keyboard.press('Control+1');
  });

  test('modal: Escape and the scrim close it unless busy; Tab stays inside; focus returns', async () => {
    await page.locator('#ovList .row').first().waitFor();
    await page.locator('#ovList .row').first().focus();
    await page.keyboard.press('Enter');
    await page.locator('#modal .m-title').waitFor();
    // The dialog takes focus just after it opens, so that the key that opened it does not act on it.
    await page.waitForFunction(() => document.activeElement.closest('#modal') !== null);
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press(i % 3 ? 'Tab' : 'Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.closest('#modal') !== null), true, 'focus left the dialog');
    }
    await page.evaluate(() => setModalBusy(true));
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    assert.equal(await page.locator('#scrim').isVisible(), true);
    await page.evaluate(() => setModalBusy(false));
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#scrim').isVisible(), false);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('row')), true);
    await page.locator('#ovList .row').first().click();
    await page.mouse.click(5, 5);
    assert.equal(await page.locator('#scrim').isVisible(), false);
  });

  test('withPass: empty field, failure with zeroed bytes and retry, success, cancel', async () => {
    await page.evaluate(() => {
      window.t = { seen: [], result: undefined, tries: 0 };
      withPass({ title: 'Unlock to test', sub: 'Sub text' }, async bytes => {
        t.seen.push(bytes);
        t.copy = bytes.slice();
        if (++t.tries === 1) throw new Error('wrong passphrase');
        return 'done';
      }).then(r => { t.result = r; });
    });
    await page.locator('#wpPass').waitFor();
    assert.equal(await page.locator('label[for=wpPass]').innerText(), 'Passphrase');
    assert.equal(await page.locator('#wpPass').getAttribute('autocomplete'), 'off');
    await page.waitForFunction(() => document.activeElement.id === 'wpPass');
    await page.locator('#wpGo').click();
    assert.equal(await text(page, '#wpHint'), 'Enter your passphrase.');
    await page.locator('#wpPass').fill('pässword');
    await page.keyboard.press('Enter');
    await waitText(page, '#wpHint', 'Wrong passphrase');
    const first = await page.evaluate(() => ({ bytes: t.seen[0], copy: t.copy, field: document.querySelector('#wpPass').value }));
    assert.deepEqual(first.copy, [112, 195, 164, 115, 115, 119, 111, 114, 100]);
    assert.ok(first.bytes.every(b => b === 0), 'bytes are zeroed after a failure');
    assert.equal(first.field, '');
    assert.match(await page.locator('#wpHint').getAttribute('class'), /\berr\b/);
    assert.equal(await page.locator('#wpGo').isEnabled(), true);
    await page.locator('#wpPass').fill('again');
    await page.locator('#wpGo').click();
    await page.waitForFunction(() => t.result === 'done');
    assert.ok(await page.evaluate(() => t.seen[1].every(b => b === 0)));
    assert.equal(await page.locator('#scrim').isVisible(), true, 'the caller closes the dialog after success');
    await page.evaluate(() => closeModal());
    assert.equal(await page.evaluate(() => t.result), 'done', 'closing after success does not resolve with null');

    const cancelled = page.evaluate(() => withPass({ title: 'Again' }, async () => 'never'));
    await page.locator('#wpPass').fill('typed');
    await page.locator('#wpCancel').click();
    assert.equal(await cancelled, null);
    assert.equal(await page.locator('#wpPass').count(), 0);
  });

  test('copy puts the text on the clipboard and says so', async () => {
    await page.locator('#ovCopy').click();
    await waitText(page, '#toasts', /Address copied/);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), WALLET.address);
  });

  test('keyboard: every control of the frame is reachable with a visible focus ring', async () => {
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const seen = new Set();
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press('Tab');
      const f = await page.evaluate(() => {
        const el = document.activeElement;
        if (el === document.body) return null;  // focus went round to the browser itself
        const s = getComputedStyle(el);
        return { key: el.id || el.dataset.page || el.textContent.trim().slice(0, 20), outline: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 };
      });
      if (!f) continue;
      seen.add(f.key);
      assert.ok(f.outline, `no visible focus on ${f.key}`);
    }
    for (const k of ['overview', 'send', 'receive', 'activity', 'offline', 'settings', 'wchip', 'ovSend', 'ovRecv', 'ovCopy', 'ovAll']) {
      assert.ok(seen.has(k), `${k} is not reachable with Tab`);
    }
  });

  test('no serious or critical accessibility findings on the overview and activity pages, nor in a dialog', async () => {
    await page.keyboard.press('Control+1');
    await page.locator('#ovList .row').first().waitFor();
    assert.deepEqual(await axeViolations(page), []);
    await page.keyboard.press('Control+4');
    await page.locator('#actList .row').first().waitFor();
    assert.deepEqual(await axeViolations(page), []);
    await page.locator('#actList .row').first().click();
    assert.deepEqual(await axeViolations(page), []);
    await page.keyboard.press('Escape');
  });

  test('the page talked to nobody but the program and raised no script errors', async () => {
    assert.deepEqual(page.outside, []);
    assert.deepEqual(page.errors, []);
  });
});

describe('page shell at the smallest window, 860 by 580', { skip }, () => {
  let env;
  let page;
  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '300', '--watch', WALLET.address, '--miner', PEER] });
    page = await env.open({ width: 860, height: 580 });
    await waitText(page, '#nodepill', /^block 300 /);
  });
  after(async () => { if (env) await env.teardown(); });

  test('no sideways scrolling and nothing cut off on the overview, activity and a dialog', async () => {
    for (const key of ['Control+1', 'Control+4']) {
      await page.keyboard.press(key);
      await page.locator('#page .row').first().waitFor();
      assert.deepEqual(await sideScroll(page), [], key);
      assert.deepEqual(await cutOff(page, 'button, input, .card, .pill, h1'), [], key);
    }
    await page.locator('#page .row').first().click();
    assert.deepEqual(await cutOff(page, '#modal, #modal button'), []);
    const box = await page.locator('#modal').boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= 580, 'the dialog fits the window height');
    await page.keyboard.press('Escape');
  });
});

describe('node pill and banners', { skip }, () => {
  let env;
  let page;
  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '20'] });
    page = await env.open();
    await waitText(page, '#nodepill', /^block 20 · /);
  });
  after(async () => { if (env) await env.teardown(); });

  test('a node on another network: the mismatch banner with its exact words', async () => {
    await env.node.rpc('testnode_network', { network: 'testnet' });
    await pollNow(page);
    await waitText(page, '#banners', 'Network mismatch. The node is on testnet but this wallet is set to mainnet. ' +
      'Sending is blocked: pick a mainnet node. Change node');
    await env.node.rpc('testnode_network', { network: 'mainnet' });
    await pollNow(page);
    await waitText(page, '#banners', '');
  });

  test('an unreachable node: red pill, red banner with the error, Change node goes to settings', async () => {
    await env.node.stop();
    await pollNow(page);
    await waitText(page, '#nodepill', 'node unreachable');
    assert.match(await page.locator('#nodepill').getAttribute('class'), /\bbad\b/);
    const banner = await text(page, '#banners');
    assert.match(banner, /^Can't reach the node\. .+ Change node$/);
    assert.ok((await page.locator('#nodepill').getAttribute('title')).length > 0);
    assert.equal(await page.evaluate(() => typeof pollTimer === 'number'), true, 'polling goes on');
    await page.locator('#banners button', { hasText: 'Change node' }).click();
    assert.equal(await text(page, '#title'), 'Settings');
  });
});
