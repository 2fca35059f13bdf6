// Figures of the wallet page in headless Chromium against the real program and the test node:
//   - navigation to the app shown with its first status painted, median of 10 loads, with where
//     the time goes (the page document, the state call, the status call);
//   - the page's size in bytes as the program serves it;
//   - the program's CPU time over 60 s with the page open and idle (QEL_BENCH_IDLE_SECONDS), the
//     test node mining a block a minute, with what the status poll and a new block each cost;
//   - the node requests the recent activity makes for one new block.
// Lines starting with "[table]" are the figures with their targets, gathered by bench/run.sh.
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
  const env = await setup({
    nodeArgs: ['--blocks', '2000', '--watch', WALLET.address, '--miner', PEER, '--idle-block-every', '60'],
  });
  try {
    const html = await (await fetch(env.app.url)).text();
    console.log(`page size: ${Buffer.byteLength(html)} bytes`);

    const context = await env.browser.newContext({ viewport: { width: 1200, height: 800 } });
    // Notes the moment the node pill first shows a status, from the navigation's start, and says
    // so on the console: nothing of the harness runs in the page while it loads (an evaluation
    // would inject the driver's own large script and hold the page's thread while it compiles).
    await context.addInitScript(() => {
      new MutationObserver((_, obs) => {
        const pill = document.getElementById('nodepill');
        if (pill && pill.classList.contains('ok')) {
          window.__painted = performance.now();
          obs.disconnect();
          console.debug('qel-bench painted');
        }
      }).observe(document, { subtree: true, childList: true, attributes: true });
    });
    const page = await context.newPage();
    let painted = null;
    page.on('console', msg => { if (msg.text() === 'qel-bench painted' && painted) painted(); });
    const load = async () => {
      const seen = new Promise(resolve => { painted = resolve; });
      await page.goto(env.app.url, { waitUntil: 'commit' });
      await seen;
      painted = null;
    };
    await load();  // warm-up: the program's node client and the browser's caches
    const runs = [];
    for (let i = 0; i < 10; i++) {
      await load();
      runs.push(await page.evaluate(() => {
        const nav = performance.getEntriesByType('navigation')[0];
        const api = performance.getEntriesByType('resource').filter(e => e.name.endsWith('/api'));
        // The status is the bridge reply that came in last before the status was painted.
        const before = api.filter(e => e.responseEnd <= window.__painted);
        const status = before.reduce((a, e) => (!a || e.responseEnd > a.responseEnd ? e : a), null);
        return {
          painted: window.__painted, doc: nav.responseEnd, domReady: nav.domContentLoadedEventEnd,
          first: api.length ? Math.min(...api.map(e => e.startTime)) : NaN,
          calls: before.length, status: status ? status.responseEnd : NaN, statusTook: status ? status.duration : NaN,
        };
      }));
    }
    const m = k => median(runs.map(r => r[k])).toFixed(1);
    console.log(`navigation → app with first status painted: median ${m('painted')} ms of 10 loads ` +
      `(min ${Math.min(...runs.map(r => r.painted)).toFixed(1)}, max ${Math.max(...runs.map(r => r.painted)).toFixed(1)})`);
    console.log(`[table] navigation → first status painted, Chromium on loopback, median of 10 | ${m('painted')} ms | < 150 ms`);
    console.log(`  where it goes (medians, from navigation start): page received ${m('doc')} ms, scripts run ${m('domReady')} ms, ` +
      `first bridge call sent ${m('first')} ms, status reply ${m('status')} ms (the status call itself ${m('statusTook')} ms; ` +
      `${m('calls')} bridge calls answered before the paint)`);

    // Idle: the status poll every 8 s, and the node's block a minute.
    const asked = (await env.node.rpc('testnode_requests')).methods.length;
    const heightBefore = (await env.node.rpc('getinfo')).height;
    const before = cpuMillis(env.app.child.pid);
    const nodeBefore = cpuMillis(env.node.child.pid);
    await page.waitForTimeout(idleSeconds * 1000);
    const used = cpuMillis(env.app.child.pid) - before;
    const nodeUsed = cpuMillis(env.node.child.pid) - nodeBefore;
    const blocks = (await env.node.rpc('getinfo')).height - heightBefore;
    const idleLog = await env.node.rpc('testnode_requests');
    const count = name => idleLog.methods.slice(asked).filter(x => x === name).length;
    const share = used / idleSeconds / 10;
    console.log(`program CPU time over ${idleSeconds} s with the page open and idle: ${used.toFixed(0)} ms ` +
      `(${share.toFixed(3)} % of one core; ${count('getinfo')} status polls, ${blocks} new blocks); the test node: ${nodeUsed.toFixed(0)} ms`);
    console.log(`[table] program CPU over ${idleSeconds} s, page open and idle, a block a minute | ${share.toFixed(3)} % of a core | < 0.2 %`);

    // What one status poll and one new block cost the program, each asked 20 times as the page asks.
    const rounds = 20;
    let t = cpuMillis(env.app.child.pid);
    for (let i = 0; i < rounds; i++) await page.evaluate(() => api('status'));
    const statusCost = (cpuMillis(env.app.child.pid) - t) / rounds;
    const blockLog = (await env.node.rpc('testnode_requests')).methods.length;
    t = cpuMillis(env.app.child.pid);
    for (let i = 0; i < rounds; i++) {
      await env.node.rpc('testnode_mine', { blocks: 1, address: PEER });
      await page.evaluate(() => api('status').then(() => api('recent')));
    }
    const blockCost = (cpuMillis(env.app.child.pid) - t) / rounds;
    const log = await env.node.rpc('testnode_requests');
    const methods = log.methods.slice(blockLog);
    const params = log.params.slice(blockLog);
    const recentAsks = methods.filter(x => x === 'getrecent').length;
    const blocksRead = params.filter((_, i) => methods[i] === 'getrecent').reduce((a, p) => a + p.count, 0);
    // Beside the status poll's own getinfo, getbalance and getmempool, the recent list's requests.
    const listRequests = recentAsks + methods.filter(x => x === 'getmempool').length - methods.filter(x => x === 'getbalance').length;
    console.log(`CPU time of the program: a status poll ${statusCost.toFixed(1)} ms, a new block (its status poll and the ` +
      `recent list) ${blockCost.toFixed(1)} ms (mean of ${rounds}; clock ticks of 10 ms)`);
    console.log(`recent activity per new block: ${(listRequests / rounds).toFixed(1)} node requests, reading ` +
      `${(blocksRead / rounds).toFixed(1)} blocks`);
    console.log(`[table] recent activity per new block | ${(listRequests / rounds).toFixed(1)} requests, ${(blocksRead / rounds).toFixed(1)} blocks read | the new blocks and the pending set`);
    await context.close();
  } finally {
    await env.teardown();
  }
}

main().catch(e => {
  console.error(e.message);
  process.exit(1);
});
