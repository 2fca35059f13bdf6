// The wallet program gone while its tab stays open. Any local program may then take the freed
// port and answer the page: it must get no passphrase, have nothing it sends shown, and the page
// must say that the wallet has closed and stop calling. The same when nothing answers at all.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { setup, available, WALLET } = require('./support/fixture');
const { waitText } = require('./support/page');

const skip = available() || false;

// A program on the wallet's old port that answers like the wallet: every POST to /api gets the
// reply it recorded from the real program, proof header included (a replay), or a made-up one.
function squat(port, recorded) {
  const seen = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', c => chunks.push(c));
    req.on('end', () => {
      seen.push({ url: req.url, headers: req.headers, body: Buffer.concat(chunks) });
      if (req.url !== '/api') {
        res.writeHead(200, { 'Content-Type': 'text/html' });
        return res.end('<p>squatter</p>');
      }
      const headers = { 'Content-Type': 'application/json' };
      if (recorded.proof) headers['X-QEL-Proof'] = recorded.proof;
      res.writeHead(200, headers);
      res.end(recorded.body);
    });
  });
  // The port stays taken while the dead program's closed connections wait out their TIME_WAIT
  // (up to a minute); a squatter simply tries until it gets it.
  const attempt = () => new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.removeListener('error', reject);
      resolve({ seen, close: () => new Promise(r => server.close(r)) });
    });
  });
  return (async () => {
    for (let i = 0; ; i++) {
      try {
        return await attempt();
      } catch (e) {
        if (e.code !== 'EADDRINUSE' || i >= 120) throw e;
        await new Promise(r => setTimeout(r, 1000));
      }
    }
  })();
}

const GONE = /^The wallet has closed\. This page can no longer reach the wallet program that opened it/;

async function bodyText(page) {
  return (await page.evaluate(() => document.body.innerText)).replace(/\s+/g, ' ').trim();
}

describe('a program squatting on the port of a wallet that has gone', { skip }, () => {
  let env;
  let page;
  let squatter;

  before(async () => {
    env = await setup();
    page = await env.open();
    await waitText(page, '#nodepill', /^block \d+ /);
  });
  after(async () => {
    if (squatter) await squatter.close();
    if (env) await env.teardown();
  });

  test('gets the passphrase only sealed, has its answers refused, and the page says the wallet closed', async () => {
    // A real reply with its real proof, to be replayed: it proves an earlier request, not the next.
    const [response] = await Promise.all([
      page.waitForResponse(r => r.url().endsWith('/api') && r.request().method() === 'POST'),
      page.evaluate(() => poll()),
    ]);
    const recorded = { body: await response.body(), proof: response.headers()['x-qel-proof'] };
    assert.match(recorded.proof, /^[0-9a-f]{64}$/);

    // The user asks for the key and types the passphrase; the wallet goes before it is sent.
    // (The timed poll is held, so that the passphrase is what meets the squatter first.)
    await page.evaluate(() => clearTimeout(pollTimer));
    await page.evaluate(() => go('settings'));
    await page.click('[data-export]');
    await page.fill('#wpPass', WALLET.passphrase);
    const port = Number(new URL(env.app.url).port);
    await env.app.stop();
    squatter = await squat(port, {
      body: JSON.stringify({ id: 1, ok: true, result: { key: 'f'.repeat(64), address: WALLET.address } }) + '\n',
      proof: recorded.proof,
    });
    await page.click('#wpGo');

    await page.waitForFunction(() => /The wallet has closed\./.test(document.body.innerText), null, { timeout: 20000 });
    const shown = await bodyText(page);
    assert.match(shown, GONE);
    assert.match(shown, /start the wallet again \(run qel-wallet/);
    assert.ok(!shown.includes('f'.repeat(16)), 'the squatter\'s key was shown');
    assert.equal(await page.locator('#wpPass').count(), 0, 'the passphrase field is gone');

    // What reached the squatter: sealed bytes under a key it cannot know; the passphrase in no
    // form (text, the page's byte list), and the token nowhere.
    const token = new URL(env.app.url).searchParams.get('t');
    const bytesList = Array.from(Buffer.from(WALLET.passphrase)).join(',');
    assert.ok(squatter.seen.length >= 1);
    for (const r of squatter.seen) {
      const all = JSON.stringify(r.headers) + r.body.toString('latin1');
      assert.ok(!all.includes(WALLET.passphrase), 'passphrase in clear');
      assert.ok(!all.includes(bytesList), 'passphrase bytes in clear');
      assert.ok(!all.includes(token), 'the token');
      assert.equal(r.headers['x-qel-sealed'], '1');
    }

    // And it stops calling: nothing more in two status periods.
    const count = squatter.seen.length;
    await new Promise(r => setTimeout(r, 17000));
    assert.equal(squatter.seen.length, count, 'the page went on calling');
    assert.equal(page.errors.length, 0, page.errors.join('\n'));
  });
});

describe('a wallet that has gone with nobody on its port', { skip }, () => {
  let env;
  let page;

  before(async () => {
    env = await setup();
    page = await env.open();
    await waitText(page, '#nodepill', /^block \d+ /);
  });
  after(async () => { if (env) await env.teardown(); });

  test('the next poll finds it gone; the page says so and makes no further call', async () => {
    await env.app.stop();
    const calls = [];
    page.on('request', r => { if (r.url().endsWith('/api')) calls.push(Date.now()); });
    await page.evaluate(() => poll());
    await page.waitForFunction(() => /The wallet has closed\./.test(document.body.innerText), null, { timeout: 20000 });
    assert.match(await bodyText(page), GONE);
    assert.equal(await page.title(), 'Wallet closed · QEL Wallet');
    // The call that failed and the probes that confirmed it, then nothing.
    const count = calls.length;
    assert.ok(count >= 1 && count <= 6, String(count));
    await new Promise(r => setTimeout(r, 10000));
    assert.equal(calls.length, count);
  });
});
