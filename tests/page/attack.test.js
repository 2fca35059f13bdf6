// Browser mode under attack from the same machine: a web page of another local origin, open in
// the same Chromium, tries every way a page has to reach the wallet's server; then a flood of
// slow and silent connections while the real page is in use.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { setup, available } = require('./support/fixture');
const { waitText } = require('./support/page');

const skip = available() || false;

// Calls that would leave a trace if they reached the bridge: a fee written to the settings
// file, and a status that asks the node.
const WRITE = JSON.stringify({ id: 1, method: 'setFee', params: { fee: '0.5' } });
const ASK = JSON.stringify({ id: 2, method: 'status', params: null });

// The attacker's page: every request a page can make to another origin without that origin's
// consent. `wallet` is the wallet's origin, `token` a token the attacker guessed (or, for the
// frame, the real one: framing must fail even with the URL in hand).
function attackerPage(wallet, guessed, real) {
  const api = wallet + '/api';
  return `<!doctype html><meta charset="utf-8"><title>elsewhere</title>
<iframe name="sink"></iframe>
<iframe id="framed" src="${wallet}/?t=${real}"></iframe>
<form id="form" method="POST" action="${api}" enctype="text/plain" target="sink">
  <input name='{"id":1,"method":"setFee","params":{"fee":"0.5"},"x":"' value='"}'>
</form>
<script>
const results = {};
const attempt = (name, p) => p.then(r => { results[name] = 'answered ' + r.type + ' ' + r.status; },
                                    e => { results[name] = 'failed ' + e.name; });
const bodies = [${JSON.stringify(WRITE)}, ${JSON.stringify(ASK)}];
const runs = [];
for (const [i, body] of bodies.entries()) {
  runs.push(attempt('fetch with the real token ' + i, fetch('${api}', { method: 'POST', body,
    headers: { 'Content-Type': 'application/json', 'X-QEL-Token': '${real}' } })));
  runs.push(attempt('fetch with a guessed token ' + i, fetch('${api}', { method: 'POST', body,
    headers: { 'Content-Type': 'application/json', 'X-QEL-Token': '${guessed}' } })));
  runs.push(attempt('fetch without a token ' + i, fetch('${api}', { method: 'POST', body,
    headers: { 'Content-Type': 'text/plain' } })));
  runs.push(attempt('no-cors fetch with the token ' + i, fetch('${api}', { method: 'POST', body, mode: 'no-cors',
    headers: { 'Content-Type': 'text/plain', 'X-QEL-Token': '${real}' } })));
  results['beacon ' + i] = navigator.sendBeacon('${api}', body) ? 'queued' : 'refused';
}
document.getElementById('form').submit();
const load = (tag, src) => new Promise(resolve => {
  const el = document.createElement(tag);
  el.onload = () => resolve('loaded');
  el.onerror = () => resolve('error');
  el.src = src;
  document.body.appendChild(el);
});
for (const src of ['${api}', '${wallet}/?t=${guessed}']) {
  runs.push(load('img', src).then(r => { results['img ' + src] = r; }));
  runs.push(load('script', src).then(r => { results['script ' + src] = r; }));
}
window.done = Promise.all(runs).then(() => results);
</script>`;
}

// A local web server of another origin: serves the attacker's page and records every request.
async function startAttacker() {
  const seen = [];
  let html = '';
  const server = http.createServer((req, res) => {
    seen.push({ url: req.url, headers: req.headers });
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(req.url === '/' ? html : 'ok');
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: 'http://127.0.0.1:' + server.address().port,
    seen,
    setPage(text) { html = text; },
    stop: () => new Promise(resolve => server.close(resolve)),
  };
}

describe('another site in the same browser', { skip }, () => {
  let env;
  let attacker;
  const answers = [];  // every answer of the wallet's server that the attacker's page got

  before(async () => {
    env = await setup({ nodeArgs: ['--blocks', '3'] });
    attacker = await startAttacker();
  });
  after(async () => {
    if (attacker) await attacker.stop();
    if (env) await env.teardown();
  });

  test('reaches neither the bridge nor the page, gets no CORS grant, cannot frame the page', async () => {
    const wallet = new URL(env.app.url);
    const token = wallet.searchParams.get('t');
    const guessed = token.replace(/^./, c => (c === '0' ? '1' : '0'));
    const settings = path.join(env.home, 'wallet-config.json');
    const settingsBefore = fs.existsSync(settings) ? fs.readFileSync(settings, 'utf8') : null;
    attacker.setPage(attackerPage(wallet.origin, guessed, token));

    const context = await env.browser.newContext();
    const page = await context.newPage();
    page.on('response', async r => {
      if (r.url().startsWith(wallet.origin)) answers.push({ url: r.url(), status: r.status(), headers: await r.allHeaders() });
    });
    await page.goto(attacker.origin + '/');
    const results = await page.evaluate(() => window.done);
    // Let the beacons and the form go out, and a framed wallet page (if it had loaded) poll.
    await page.waitForTimeout(1500);

    for (const [name, result] of Object.entries(results)) {
      // A CORS request is refused before or at its preflight; an opaque (no-cors) answer is the
      // server's refusal, unreadable to the page.
      if (name.startsWith('fetch')) assert.equal(result, 'failed TypeError', name);
      if (name.startsWith('no-cors')) assert.equal(result, 'answered opaque 0', name);
      if (name.startsWith('img') || name.startsWith('script')) assert.equal(result, 'error', name);
    }
    assert.equal(Object.keys(results).length, 14);

    // The framed page stayed empty: the browser refused to show it.
    const framed = page.frames().find(f => f !== page.mainFrame() && f.name() !== 'sink');
    assert.ok(framed);
    assert.notEqual(framed.url(), env.app.url);
    assert.notEqual(await framed.evaluate(() => typeof window.QEL_TOKEN).catch(() => 'unreachable'), 'string');

    // Whatever got through to the server was refused, and nothing granted another origin access.
    assert.ok(answers.length >= 8, JSON.stringify(answers));
    for (const a of answers) {
      if (a.url === env.app.url) {
        assert.equal(a.headers['x-frame-options'], 'DENY');
        assert.match(a.headers['content-security-policy'], /frame-ancestors 'none'/);
      } else {
        assert.ok([403, 404].includes(a.status), JSON.stringify(a));
      }
      assert.deepEqual(Object.keys(a.headers).filter(h => h.startsWith('access-control-')), [], a.url);
    }

    // Nothing reached the bridge: the node was never asked and the settings are as they were.
    assert.deepEqual((await env.node.rpc('testnode_requests')).methods, []);
    assert.equal(fs.existsSync(settings) ? fs.readFileSync(settings, 'utf8') : null, settingsBefore);
    // The attacker's server never saw the token.
    for (const r of attacker.seen) assert.ok(!JSON.stringify(r).includes(token), JSON.stringify(r));
    await context.close();

    // The same calls from the wallet's own page do leave both traces.
    const own = await env.open();
    await own.evaluate(([w, a]) => Promise.all([api('setFee', JSON.parse(w).params), api('status')]), [WRITE, ASK]);
    assert.notEqual(fs.existsSync(settings) ? fs.readFileSync(settings, 'utf8') : null, settingsBefore);
    assert.notDeepEqual((await env.node.rpc('testnode_requests')).methods, []);
    await own.context().close();
  });

  test('the wallet page sends no Referer when it leads elsewhere', async () => {
    const own = await env.open();
    const token = new URL(env.app.url).searchParams.get('t');
    const before = attacker.seen.length;
    await own.evaluate(to => { location.href = to; }, attacker.origin + '/followed');
    await own.waitForURL(attacker.origin + '/followed');
    const followed = attacker.seen.slice(before).find(r => r.url === '/followed');
    assert.ok(followed);
    assert.equal(followed.headers.referer, undefined);
    assert.ok(!JSON.stringify(followed).includes(token));
    await own.context().close();
  });
});

// Opens n connections to port; each sends a request's header one byte every `every` ms (never
// finishing it), or nothing when `every` is 0. Resolves each connection's close time.
function flood(port, n, every) {
  const header = 'GET / HTTP/1.1\r\nHost: 127.0.0.1:' + port + '\r\nX-Slow: ' + 'a'.repeat(1000);
  return Array.from({ length: n }, () => new Promise(resolve => {
    const socket = net.connect(port, '127.0.0.1');
    let started = Date.now();
    let at = 0;
    let timer;
    socket.on('connect', () => {
      // A burst of connections can overflow the listen queue; the server's clock starts at accept.
      started = Date.now();
      if (every > 0) timer = setInterval(() => { if (at < header.length) socket.write(header[at++]); }, every);
    });
    socket.on('error', () => {});
    // One the server never closes ends here, so the test reports it rather than hangs.
    const giveUp = setTimeout(() => socket.destroy(), 30000);
    socket.on('close', () => {
      clearInterval(timer);
      clearTimeout(giveUp);
      resolve((Date.now() - started) / 1000);
    });
    socket.resume();
  }));
}

describe('slow and silent connections', { skip }, () => {
  let env;
  before(async () => { env = await setup({ nodeArgs: ['--blocks', '3'] }); });
  after(async () => { if (env) await env.teardown(); });

  test('the page is still served at once; the flood is cut at the header limit', async () => {
    const port = Number(new URL(env.app.url).port);
    const closed = [...flood(port, 100, 50), ...flood(port, 100, 0)];
    await new Promise(r => setTimeout(r, 500));

    // The page loads and boots over connections of its own made during the flood.
    let t0;
    let served;
    const page = await env.open({
      prepare: p => {
        t0 = Date.now();
        p.on('response', r => { if (r.url() === env.app.url && served === undefined) served = Date.now() - t0; });
      },
    });
    await waitText(page, '#title', 'Overview');
    const boot = Date.now() - t0;
    const calls = [];
    for (let i = 0; i < 10; i++) {
      calls.push(await page.evaluate(async () => {
        const t = performance.now();
        await api('state');
        return performance.now() - t;
      }));
      await page.waitForTimeout(200);
    }
    const slowest = Math.max(...calls);
    console.log(`under 200 slow connections: page served in ${served} ms, booted in ${boot} ms; ` +
                `bridge calls ${calls.map(Math.round).join(', ')} ms`);
    // Generous for a loaded machine; without room for the flood a new connection waits for the
    // 10 s cut.
    assert.ok(served < 3000, `the page took ${served} ms to arrive`);
    assert.ok(slowest < 3000, `a call took ${slowest} ms`);

    const times = await Promise.all(closed);
    console.log(`flood closed after ${Math.min(...times).toFixed(1)}-${Math.max(...times).toFixed(1)} s` +
                ` (${times.filter(t => t > 12).length} after more than 12 s)`);
    assert.ok(Math.min(...times) >= 9.5, 'a connection was closed before the header limit');
    assert.ok(Math.max(...times) < 20, 'a connection lived on past the header limit');
    await page.context().close();
  });
});
