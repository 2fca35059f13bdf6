// What the send, offline and settings tests need beyond the shared fixture: a node that answers
// with markup, a proxy that records every request the program makes to the node, the command
// line, and small page actions.
const http = require('node:http');
const { execFile } = require('node:child_process');
const { WINDOWS, walletCommand, homeFor } = require('./fixture');

function listen(server) {
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve('http://127.0.0.1:' + server.address().port + '/rpc')));
}

function readBody(req) {
  return new Promise(resolve => {
    let body = '';
    req.on('data', d => { body += d; });
    req.on('end', () => resolve(body));
  });
}

// A JSON-RPC node whose texts are markup: getinfo names the network with an <img> whose onerror
// would set window.__pwned, and every other method fails with a message that carries markup too.
// With `failAll`, getinfo fails as well.
async function hostileNode({ failAll = false } = {}) {
  const MARKUP = '<img src=x onerror="window.__pwned=1"><b>evil</b>';
  const server = http.createServer(async (req, res) => {
    const body = await readBody(req);
    let id = null;
    let method = '';
    try {
      ({ id, method } = JSON.parse(body));
    } catch (e) { /* answered as a failure below */ }
    let reply;
    if (method === 'getinfo' && !failAll) {
      reply = { jsonrpc: '2.0', id, result: { network: MARKUP, height: 7, tip: '00'.repeat(32), tip_time: Math.floor(Date.now() / 1000), difficulty: 1, hashrate: 1, supply: 0, reward: 0, mempool: 0, peers: 2 } };
    } else {
      reply = { jsonrpc: '2.0', id, error: { code: -32000, message: MARKUP } };
    }
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify(reply));
  });
  const url = await listen(server);
  return { url, markup: MARKUP, close: () => new Promise(r => server.close(r)) };
}

// Forwards JSON-RPC to `target` and records each request's method. While `down` is set it
// records and then drops the connection, as an unreachable node would.
async function recordingProxy(target) {
  const log = [];
  const state = { down: false };
  const server = http.createServer(async (req, res) => {
    const body = await readBody(req);
    let method = '';
    try { method = JSON.parse(body).method; } catch (e) { method = '(not JSON-RPC)'; }
    log.push(method);
    if (state.down) {
      req.socket.destroy();
      return;
    }
    const out = await fetch(target, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    res.statusCode = out.status;
    res.setHeader('Content-Type', out.headers.get('content-type') || 'application/json');
    res.end(await out.text());
  });
  const url = await listen(server);
  return {
    url,
    log,
    set down(v) { state.down = v; },
    close: () => new Promise(r => { server.closeAllConnections(); server.close(r); }),
  };
}

// Runs the command line in the test's data folder with `input` as its standard input (a "y" for
// its confirmations); resolves with its exit code and output.
function cli(home, args, env = {}, input = 'y\n') {
  return new Promise(resolve => {
    const full = Object.assign({}, process.env, { QEL_HOME: homeFor(home) }, env);
    delete full.DISPLAY;
    if (!('QEL_PASSPHRASE' in env)) delete full.QEL_PASSPHRASE;
    const [program, programArgs] = walletCommand(args);
    const child = execFile(program, programArgs, { env: full, timeout: WINDOWS ? 120000 : 30000 }, (err, stdout, stderr) => {
      resolve({ code: err ? (typeof err.code === 'number' ? err.code : 1) : 0, stdout, stderr });
    });
    // A command that ends without reading its input closes the pipe first: what it did is in
    // its exit code and output, not in a write error here.
    child.stdin.on('error', () => {});
    child.stdin.end(input);
  });
}

// Stops every timer of the page (the status poll among them) and waits until calls in flight
// have settled, so that what happens next is the only traffic.
async function quiet(page) {
  await page.evaluate(() => {
    const last = setTimeout(() => {}, 0);
    for (let i = 0; i <= last; i++) clearTimeout(i);
  });
  await page.waitForTimeout(1500);
}

// Drops a file with this content on the window, as a drag from the file manager would.
async function dropFile(page, name, content) {
  await page.evaluate(([n, c]) => {
    const dt = new DataTransfer();
    dt.items.add(new File([c], n, { type: 'text/plain' }));
    document.body.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [name, content]);
}

module.exports = { hostileNode, recordingProxy, cli, quiet, dropFile };
