// Figures of the wallet page in headless Chromium against the real program and the test node:
//   - navigation to the app shown with its first status painted, median of 10 loads, with where
//     the time goes (the page document, the state call, the status call);
//   - the page's size in bytes as the program serves it;
//   - the program's CPU time over 60 s with the page open and idle (QEL_BENCH_IDLE_SECONDS).
// Usage: node tests/page/bench.js
const fs = require('node:fs');
const { setup, available, WALLET, PEER } = require('./support/fixture');

const median = xs => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// utime + stime of a process in milliseconds.
function cpuMillis(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[11]) + Number(fields[12]);
  return ticks * 1000 / 100;  // USER_HZ is 100 on Linux
}

async function main() {
  const missing = available();
  if (missing) throw new Error(missing);
  const idleSeconds = Number(process.env.QEL_BENCH_IDLE_SECONDS || 60);
  const env = await setup({ nodeArgs: ['--blocks', '2000', '--watch', WALLET.address, '--miner', PEER] });
  try {
    const html = await (await fetch(env.app.url)).text();
    console.log(`page size: ${Buffer.byteLength(html)} bytes`);

    const context = await env.browser.newContext({ viewport: { width: 1200, height: 800 } });
    // Notes the moment the node pill first shows a status, from the navigation's start.
    await context.addInitScript(() => {
      new MutationObserver((_, obs) => {
        const pill = document.getElementById('nodepill');
        if (pill && pill.classList.contains('ok')) {
          window.__painted = performance.now();
          obs.disconnect();
        }
      }).observe(document, { subtree: true, childList: true, attributes: true });
    });
    const page = await context.newPage();
    await page.goto(env.app.url);  // warm-up: the program's node client and the browser's caches
    await page.waitForFunction(() => window.__painted);
    const runs = [];
    for (let i = 0; i < 10; i++) {
      await page.goto(env.app.url);
      await page.waitForFunction(() => window.__painted);
      runs.push(await page.evaluate(() => {
        const nav = performance.getEntriesByType('navigation')[0];
        const api = performance.getEntriesByType('resource').filter(e => e.name.endsWith('/api'));
        return { painted: window.__painted, doc: nav.responseEnd, domReady: nav.domContentLoadedEventEnd, state: api[0] && api[0].responseEnd, status: api[1] && api[1].responseEnd, statusTook: api[1] && api[1].duration };
      }));
    }
    const m = k => median(runs.map(r => r[k])).toFixed(1);
    console.log(`navigation → app with first status painted: median ${m('painted')} ms of 10 loads ` +
      `(min ${Math.min(...runs.map(r => r.painted)).toFixed(1)}, max ${Math.max(...runs.map(r => r.painted)).toFixed(1)})`);
    console.log(`  where it goes (medians, from navigation start): page received ${m('doc')} ms, scripts run ${m('domReady')} ms, ` +
      `state reply ${m('state')} ms, status reply ${m('status')} ms (the status call itself ${m('statusTook')} ms)`);

    const before = cpuMillis(env.app.child.pid);
    const nodeBefore = cpuMillis(env.node.child.pid);
    await page.waitForTimeout(idleSeconds * 1000);
    const used = cpuMillis(env.app.child.pid) - before;
    const nodeUsed = cpuMillis(env.node.child.pid) - nodeBefore;
    console.log(`program CPU time over ${idleSeconds} s with the page open and idle: ${used.toFixed(0)} ms ` +
      `(${(used / idleSeconds / 10).toFixed(3)} % of one core); the test node: ${nodeUsed.toFixed(0)} ms`);
    await context.close();
  } finally {
    await env.teardown();
  }
}

main().catch(e => {
  console.error(e.message);
  process.exit(1);
});
