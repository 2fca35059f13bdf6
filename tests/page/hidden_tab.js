// Measures what a browser does to the wallet page in a tab left hidden for a long time, and
// whether the program stays up under it. Not a test (it takes 15 minutes by default); run it
// after a build:
//
//   node --experimental-websocket tests/page/hidden_tab.js [minutes]
//
// Chromium is driven over its own DevTools protocol, not through playwright: playwright starts
// Chromium with background throttling turned off and keeps its pages visible, which is exactly
// what must not happen here. This is Debian's Chromium with its own defaults (headless, no flag
// about timers or backgrounding): the wallet page is opened in a tab, a second tab is opened in
// front of it in the same window, so the page is hidden as a tab behind another is, and Chromium
// applies its background timer throttling and, after five minutes, its intensive wake-up
// throttling (about one wake-up a minute) as it would on a desktop. The page's calls to /api
// are read from its own resource timing; the program's standard error tells whether it exited.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startNode, makeHome, startWallet } = require('./support/fixture');

const MINUTES = Number(process.argv[2] || 15);
const CHROMIUM = process.env.QEL_CHROMIUM || '/usr/bin/chromium';

async function devtools() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-hidden-'));
  const child = spawn(CHROMIUM, ['--headless=new', '--no-sandbox', '--disable-gpu', '--remote-debugging-port=0',
    '--user-data-dir=' + dir, '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    child.stderr.on('data', d => {
      text += d;
      const m = text.match(/DevTools listening on (ws:\S+)/);
      if (m) resolve(m[1]);
    });
    child.once('exit', () => reject(new Error('chromium ended: ' + text)));
  });
  const ws = new WebSocket(url);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  let id = 0;
  const waiting = new Map();
  ws.onmessage = ev => {
    const m = JSON.parse(ev.data);
    if (m.id && waiting.has(m.id)) {
      waiting.get(m.id)(m);
      waiting.delete(m.id);
    }
  };
  const send = (method, params = {}, sessionId) => new Promise(resolve => {
    const i = ++id;
    waiting.set(i, resolve);
    ws.send(JSON.stringify({ id: i, method, params, sessionId }));
  });
  return {
    send,
    close() {
      ws.close();
      child.kill('SIGKILL');
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

(async () => {
  const node = await startNode();
  const home = makeHome();
  const app = await startWallet({ home, node: node.url });
  let exitedAt = null;
  app.child.once('exit', () => { exitedAt = Date.now(); });
  const cdp = await devtools();
  try {
    const a = await cdp.send('Target.createTarget', { url: app.url });
    const session = (await cdp.send('Target.attachToTarget', { targetId: a.result.targetId, flatten: true })).result.sessionId;
    const evaluate = async expr =>
      (await cdp.send('Runtime.evaluate', { expression: expr, returnByValue: true, awaitPromise: true }, session)).result.result.value;
    await new Promise(r => setTimeout(r, 5000));
    const started = Date.now();
    await cdp.send('Target.createTarget', { url: 'about:blank', newWindow: false, background: false });
    await new Promise(r => setTimeout(r, 1000));
    const hidden = await evaluate('document.visibilityState');
    console.log(`wallet tab: ${hidden} behind another tab for ${MINUTES} min (Chromium ${await evaluate('navigator.userAgent.match(/Chrome\\/([\\d.]+)/)[1]')})`);
    await new Promise(r => setTimeout(r, MINUTES * 60000));
    // The page's calls while hidden, from its own resource timing (start times in ms since load).
    const calls = await evaluate(`performance.getEntriesByType('resource').filter(e => e.name.endsWith('/api')).map(e => e.startTime + performance.timeOrigin)`);
    const during = calls.filter(t => t >= started);
    const gaps = during.slice(1).map((t, i) => (t - during[i]) / 1000);
    const fifth = during.filter(t => t >= started + 5 * 60000);
    const late = fifth.slice(1).map((t, i) => (t - fifth[i]) / 1000);
    const stat = list => list.length ? `min ${Math.min(...list).toFixed(1)} s, max ${Math.max(...list).toFixed(1)} s, ` +
      `mean ${(list.reduce((x, y) => x + y, 0) / list.length).toFixed(1)} s` : 'none';
    console.log(`calls while hidden: ${during.length}; gaps: ${stat(gaps)}`);
    console.log(`after the first 5 minutes hidden: ${fifth.length} calls; gaps: ${stat(late)}`);
    console.log(`gaps over 60 s (the old idle rule ends the program after 60 to 65 s): ${gaps.filter(g => g > 60).length}`);
    console.log(exitedAt ? `the program EXITED ${((exitedAt - started) / 1000).toFixed(0)} s after the tab was hidden`
      : 'the program was still running at the end');
    const shown = await evaluate(`document.body.innerText.slice(0, 80)`);
    console.log('page reads: ' + JSON.stringify(shown));
  } finally {
    cdp.close();
    await app.stop();
    await node.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
})().catch(e => {
  console.error(e);
  process.exit(1);
});
