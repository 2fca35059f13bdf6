// A node whose every text is an attack on the page: markup with an image error handler and a
// script that would each set window.__pwned, and direction controls that would turn the text
// after them around. On every page those texts must stay text, the controls must show as their
// code points, and the CSV export must carry the node's texts byte for byte.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { setup, available, PEER, WALLET } = require('./support/fixture');
const { waitText } = require('./support/page');

const skip = available() || false;

// What the test node's markup shapes append to each text (see tools/testnode/hostile.cpp).
const MARKUP = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script><b>bold</b>';
const RAW = MARKUP + '\u2067\u202e';
const SHOWN = MARKUP + '[U+2067][U+202E]';

// Nothing the node sent became an element, no handler ran, and no direction control is left
// anywhere in the document's text or attributes; `expect` are texts that must be visible.
async function assertInert(page, where, expect = []) {
  const seen = await page.evaluate(() => {
    const bidi = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
    const attrs = [];
    for (const el of document.querySelectorAll('*')) {
      for (const a of el.attributes) if (bidi.test(a.value)) attrs.push(el.tagName + '[' + a.name + ']');
    }
    return {
      pwned: window.__pwned,
      bidiInText: bidi.test(document.body.textContent),
      attrs,
      elements: document.querySelectorAll('img[src="x"]').length +
        Array.from(document.querySelectorAll('b, script')).filter(e => e.textContent === 'bold' || e.textContent.includes('__pwned=2')).length,
      text: document.body.innerText,
    };
  });
  assert.equal(seen.pwned, undefined, where + ': a script of the node ran');
  assert.equal(seen.elements, 0, where + ': the node\'s markup became elements');
  assert.equal(seen.bidiInText, false, where + ': a direction control is in the text');
  assert.deepEqual(seen.attrs, [], where + ': a direction control is in an attribute');
  for (const t of expect) assert.ok(seen.text.includes(t), `${where}: ${JSON.stringify(t)} not shown in\n${seen.text}`);
}

describe('a hostile node\'s texts on every page', { skip }, () => {
  let env;
  let page;

  before(async () => {
    env = await setup({ nodeArgs: ['--hostile', 'markup'] });
    page = await env.open();
  });
  after(async () => { if (env) await env.teardown(); });

  test('overview: the network name, the banner and the recent rows', async () => {
    // (textContent: the chain card's network is set in lower case by its style)
    await page.waitForFunction(t => document.querySelector('#ovNet') && document.querySelector('#ovNet').textContent === t,
      'mainnet' + SHOWN, { timeout: 20000 });
    await waitText(page, '#banners', /Network mismatch\./);
    await page.locator('#ovList .row').first().waitFor();
    await assertInert(page, 'overview', ['The node is on mainnet' + SHOWN + ' but this wallet is set to mainnet']);
  });

  test('activity: the rows and the detail of each', async () => {
    await page.evaluate(() => go('activity'));
    await page.locator('#actList .row').first().waitFor();
    const rows = await page.locator('#actList .row').count();
    for (let i = 0; i < rows; i++) {
      await page.locator('#actList .row').nth(i).click();
      await page.locator('#modal .m-title').waitFor();
      await assertInert(page, 'activity row ' + i);
      await page.keyboard.press('Escape');
    }
    await page.locator('#actList .row').first().click();
    await assertInert(page, 'activity detail', ['ab' + SHOWN]);
    await page.keyboard.press('Escape');
  });

  // Reads CSV as a spreadsheet does: a quoted field may hold commas, line ends and doubled quotes.
  function csvRecords(text) {
    const records = [];
    let record = [];
    let field = '';
    let quoted = false;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') { field += '"'; i++; } else if (c === '"') quoted = false; else field += c;
      } else if (c === '"') {
        quoted = true;
      } else if (c === ',') {
        record.push(field); field = '';
      } else if (c === '\r' && text[i + 1] === '\n') {
        record.push(field); records.push(record); record = []; field = ''; i++;
      } else {
        field += c;
      }
    }
    return records;
  }

  test('the CSV export carries the node\'s texts unchanged', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#actCsv')]);
    const csv = fs.readFileSync(await download.path(), 'utf8');
    const lines = csvRecords(csv);
    const received = lines.find(f => f[2] === 'received' && f[8] === 'confirmed');
    assert.ok(received, csv);
    assert.equal(received[3], '0xfrom' + RAW);
    assert.equal(received[7], 'cd' + RAW);
    const mined = lines.find(f => f[2] === 'mined');
    assert.ok(mined, csv);
  });

  test('send: the planner\'s refusal naming the network', async () => {
    await page.evaluate(() => go('send'));
    await page.fill('#sTo', PEER);
    await page.fill('#sAmt', '1');
    await page.click('[data-review]');
    await page.waitForFunction(() => document.querySelector('[data-amt-hint]').textContent.includes('bold'), null, { timeout: 20000 });
    await assertInert(page, 'send', ['is on mainnet' + SHOWN]);
  });

  test('offline: a broadcast refused, naming the node\'s network', async () => {
    // Signed with a given nonce, which needs no node; the broadcast then meets the node's network.
    const { hex } = await page.evaluate(([to, pass]) => api('sign', { req: { to, amount: '1', fee: '0.0001', nonce: 0 }, pass: enc(pass) }),
      [PEER, WALLET.passphrase]);
    await page.evaluate(() => go('offline'));
    await page.click('.seg [data-tab=bc]');
    await page.fill('#oIn', hex);
    await waitText(page, '.decoded h2', 'Decoded');
    await page.click('[data-bc]');
    await page.waitForFunction(() => document.querySelector('.off-bc [data-hint]').textContent.includes('bold'), null, { timeout: 20000 });
    await assertInert(page, 'offline', ['but the node is on mainnet' + SHOWN]);
  });

  test('settings: testing the node shows its network as text', async () => {
    await page.evaluate(() => go('settings'));
    await page.fill('#stNode', env.node.url);
    await page.click('[data-test]');
    await page.waitForFunction(() => document.querySelector('[data-node-hint]').textContent.startsWith('⚠ '), null, { timeout: 20000 });
    await assertInert(page, 'settings', ['⚠ mainnet' + SHOWN + ' · block 3 · 1 peer']);
  });
});

describe('a hostile node\'s name in a send review', { skip }, () => {
  let env;
  let page;

  before(async () => {
    env = await setup({ nodeArgs: ['--hostile', 'markup-fee'] });
    page = await env.open();
  });
  after(async () => { if (env) await env.teardown(); });

  test('the node-fee line names the node as text', async () => {
    await waitText(page, '#nodepill', /^block 3 /);
    await page.evaluate(() => go('send'));
    await page.fill('#sTo', PEER);
    await page.fill('#sAmt', '1');
    await page.click('[data-review]');
    await page.waitForFunction(() => /Node fee/.test(document.querySelector('#modal') ? document.querySelector('#modal').innerText : ''), null, { timeout: 20000 });
    await assertInert(page, 'send review', ['node' + SHOWN]);
  });
});

// Controls a terminal acts on (C0 other than the line breaks of the markup itself, DEL, C1).
const CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/;

describe('a node whose texts drive a terminal', { skip }, () => {
  let env;
  let page;

  before(async () => {
    env = await setup({ nodeArgs: ['--hostile', 'terminal'] });
    page = await env.open();
  });
  after(async () => { if (env) await env.teardown(); });

  test('its escapes and bells show as code points everywhere, the banner too; a missing tip time says so', async () => {
    await waitText(page, '#banners', /Network mismatch\./);
    const evil = '[U+001B][2J[U+001B][H[U+001B]]52;c;ZXZpbA==[U+0007][U+202E]';
    await waitText(page, '#banners', new RegExp('The node is on mainnet' + evil.replace(/[[\]().+*?^$|\\]/g, '\\$&') + ' but this wallet'));
    // getinfo of this shape has no tip time: not "20803d ago".
    await waitText(page, '#nodepill', /^block 3 · time unknown · 1 peer/);
    await page.locator('#ovList .row').first().waitFor();
    for (const where of ['overview', 'activity', 'settings']) {
      await page.evaluate(p => go(p), where);
      await page.waitForTimeout(1500);
      const seen = await page.evaluate(src => {
        const re = new RegExp(src);
        const attrs = [];
        for (const el of document.querySelectorAll('*')) {
          for (const a of el.attributes) if (re.test(a.value)) attrs.push(el.tagName + '[' + a.name + ']');
        }
        return { text: re.test(document.body.textContent), attrs };
      }, CONTROLS.source);
      assert.equal(seen.text, false, where + ': a control character is in the text');
      assert.deepEqual(seen.attrs, [], where + ': a control character is in an attribute');
    }
    assert.ok((await page.evaluate(() => document.body.innerText)).includes('[U+001B]'));
  });
});

describe('a node that claims block 2^64 - 1', { skip }, () => {
  let env;
  let page;

  before(async () => {
    env = await setup({ nodeArgs: ['--hostile', 'height'] });
    page = await env.open();
  });
  after(async () => { if (env) await env.teardown(); });

  test('is refused as the command line refuses it, and never shown rounded', async () => {
    await waitText(page, '#banners', /the node claims block height 18446744073709551615, but mainnet can have at most \d+ blocks by now/);
    assert.equal(await page.locator('#nodepill').innerText(), 'node unreachable');
    // Testing the node in the settings: the reply is refused whole.
    await page.evaluate(() => go('settings'));
    await page.fill('#stNode', env.node.url);
    await page.click('[data-test]');
    await waitText(page, '[data-node-hint]',
      'The node sent a number too large to show exactly (18446744073709551615); the wallet does not use this answer.');
    assert.doesNotMatch(await page.evaluate(() => document.body.innerText), /18,446,744|1\.8446744|e\+19/);
  });
});

describe('a node whose reply stalls after its head', { skip }, () => {
  let env;
  let page;

  before(async () => {
    env = await setup({ nodeArgs: ['--hostile', 'stall-body'] });
    page = await env.open();
  });
  after(async () => { if (env) await env.teardown(); });

  test('reads as a sentence, not as "context deadline exceeded"', { timeout: 60000 }, async () => {
    await waitText(page, '#banners', /Can't reach the node\./, 40000);
    const banner = await page.locator('#banners').innerText();
    assert.doesNotMatch(banner, /context|deadline exceeded/);
    assert.match(banner, /did not answer in time|timed out/);
  });
});
