// What the page tests stand on: the test node, the real wallet program in browser mode in a
// temporary data folder, and Debian's Chromium driven by playwright-core with its own network
// traffic turned off. Every process started here is stopped by the returned handles.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '../../..');
const BUILD = path.resolve(ROOT, process.env.QEL_BUILD_DIR || 'build');
const WALLET_BIN = process.env.QEL_WALLET_BIN || path.join(BUILD, 'src/qel-wallet');
const TESTNODE_BIN = process.env.QEL_TESTNODE_BIN || path.join(BUILD, 'tools/testnode/qel-testnode');
const CHROMIUM = process.env.QEL_CHROMIUM || '/usr/bin/chromium';
// The Windows program (a QEL_WALLET_BIN ending in .exe) runs under Wine through this launcher,
// with its data folder named as Windows sees it (drive Z: is the Linux root).
const WINDOWS = WALLET_BIN.endsWith('.exe');
const LAUNCHER = process.env.QEL_WALLET_LAUNCHER || path.join(ROOT, 'scripts/wine-run.sh');
const START_MS = WINDOWS ? 90000 : 15000;

function onDriveZ(p) {
  return 'Z:' + p.replace(/\//g, '\\');
}

// [program, args] that start the wallet with these arguments on this system.
function walletCommand(args) {
  return WINDOWS ? [LAUNCHER, [WALLET_BIN, ...args]] : [WALLET_BIN, args];
}

// The data folder as the wallet program names it.
function homeFor(home) {
  return WINDOWS ? onDriveZ(home) : home;
}

// The wallet the tests open: a key file with cheap key stretching (n = 1024) from the repository's
// key-file fixtures.
const WALLET = {
  file: path.join(ROOT, 'tests/data/keystore/ethers_scrypt_n1024.json'),
  address: '0x2c7536e3605d9c16a7a3d7b1898e529396a65c23',
  passphrase: 'ethers fixture passphrase',
};

// A wallet that takes part in the tests' payments (any valid address works as a counterparty).
const PEER = '0x1111111111111111111111111111111111111111';

// Why the browser tests cannot run here, or '' when they can.
function available() {
  const missing = [WALLET_BIN, TESTNODE_BIN, CHROMIUM].filter(p => !fs.existsSync(p));
  if (missing.length) return 'missing ' + missing.join(', ');
  if (!fs.readFileSync(WALLET_BIN).includes('for its page to be opened')) {
    return WALLET_BIN + ' has no browser mode yet';
  }
  return '';
}

// Resolves with the first line of a stream that matches `re`, or rejects after `ms` or when the
// stream ends first.
function waitForLine(stream, re, ms, what) {
  return new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: stream });
    const seen = [];
    let settled = false;
    const finish = (err, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      rl.close();
      if (err) reject(err);
      else resolve(value);
    };
    const timer = setTimeout(() => finish(new Error(what + ' did not start in ' + ms + ' ms; it wrote:\n' + seen.join('\n'))), ms);
    rl.on('line', line => {
      seen.push(line);
      const m = line.match(re);
      if (m) finish(null, m);
    });
    rl.on('close', () => finish(new Error(what + ' ended before it was ready; it wrote:\n' + seen.join('\n'))));
  });
}

// Every process this file started and has not stopped yet; a test run that is itself stopped
// (a time-out, Ctrl+C) takes them down with it.
const running = new Set();
function track(child) {
  running.add(child);
  child.once('exit', () => running.delete(child));
  return child;
}
process.once('exit', () => { for (const c of running) c.kill('SIGKILL'); });
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.once(sig, () => {
    for (const c of running) c.kill('SIGKILL');
    process.exit(128 + (sig === 'SIGINT' ? 2 : 15));
  });
}

// `signal` is what asks it to end; the wallet gets Ctrl+C's (SIGINT), which Wine hands to a
// Windows program as a Ctrl+C event so that it ends itself: a Windows program killed outright
// under Wine was seen leaving its sockets in Wine's server, polled there forever.
function stopProcess(child, signal = 'SIGTERM') {
  return new Promise(resolve => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    const kill = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearTimeout(kill);
      resolve();
    });
    child.kill(signal);
  });
}

// The test node: `args` are its command-line flags. rpc() calls its JSON-RPC methods, including
// the control methods (testnode_mine, testnode_fund, ...).
async function startNode(args = []) {
  const child = track(spawn(TESTNODE_BIN, args, { stdio: ['ignore', 'pipe', 'pipe'] }));
  child.stderr.resume();
  let url;
  try {
    [url] = await waitForLine(child.stdout, /^http:\/\/127\.0\.0\.1:\d+\/\S*$/, 15000, 'qel-testnode');
  } catch (e) {
    await stopProcess(child);
    throw e;
  }
  child.stdout.resume();
  let id = 0;
  const node = {
    url,
    child,
    async rpc(method, params) {
      const res = await fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ jsonrpc: '2.0', id: ++id, method, params: params === undefined ? {} : params }),
      });
      const body = await res.json();
      if (body.error) throw new Error(method + ': ' + body.error.message);
      return body.result;
    },
    stop: () => stopProcess(child),
  };
  return node;
}

// A temporary data folder, optionally with the test wallet as its default wallet file.
function makeHome({ wallet = true } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-page-'));
  fs.chmodSync(home, 0o700);
  if (wallet) {
    fs.copyFileSync(WALLET.file, path.join(home, 'wallet.json'));
    fs.chmodSync(path.join(home, 'wallet.json'), 0o600);
  }
  // A stand-in for xdg-open, so starting browser mode never opens a desktop browser.
  const bin = path.join(home, 'fake-bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  return home;
}

// The real program in browser mode; resolves once it printed its page URL.
// `words` are the command words after the flags: "gui", or a qel: link the desktop hands over.
async function startWallet({ home, node, args = [], words = ['gui'] }) {
  const env = Object.assign({}, process.env, {
    QEL_HOME: homeFor(home),
    PATH: path.join(home, 'fake-bin') + ':' + process.env.PATH,
  });
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.QEL_NETWORK;
  delete env.QEL_PASSPHRASE;
  const nodeArgs = node ? ['-node', node] : [];
  const [program, programArgs] = walletCommand(['-browser', ...nodeArgs, ...args, ...words]);
  const child = track(spawn(program, programArgs, { env, stdio: ['ignore', 'pipe', 'pipe'] }));
  child.stdout.resume();
  let url;
  try {
    [, url] = await waitForLine(child.stderr, /^\s+(http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]+)\s*$/, START_MS, 'qel-wallet -browser');
  } catch (e) {
    await stopProcess(child, 'SIGINT');
    throw e;
  }
  child.stderr.resume();
  return { url, child, home, stop: () => stopProcess(child, 'SIGINT') };
}

// Chromium with its own traffic off: it only talks to the loopback addresses the tests give it.
// playwright-core starts it with a fresh temporary profile of its own and removes it afterwards.
function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-domain-reliability', '--disable-client-side-phishing-detection',
    ],
  });
}

// A page of the browser with the clipboard allowed and every request outside 127.0.0.1 refused
// (and recorded, so a test can assert there were none).
// `prepare` runs before the page is loaded (to listen from the very first request).
async function openPage(browser, url, { width = 1200, height = 800, prepare } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  const origin = new URL(url).origin;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const page = await context.newPage();
  page.outside = [];
  page.errors = [];
  page.on('pageerror', e => page.errors.push(e.message));
  await context.route(/.*/, route => {
    const u = route.request().url();
    if (/^(http:\/\/127\.0\.0\.1[:/]|data:|blob:)/.test(u)) return route.continue();
    page.outside.push(u);
    return route.abort();
  });
  if (prepare) await prepare(page);
  await page.goto(url);
  return page;
}

// One test environment: node, data folder, program and browser, with a single teardown.
async function setup({ nodeArgs = [], wallet = true, walletArgs = [], walletWords } = {}) {
  const node = await startNode(nodeArgs);
  const home = makeHome({ wallet });
  let app;
  let browser;
  try {
    app = await startWallet({ home, node: node.url, args: walletArgs, words: walletWords });
    browser = await launchBrowser();
  } catch (e) {
    if (app) await app.stop();
    await node.stop();
    throw e;
  }
  return {
    node,
    home,
    app,
    browser,
    open: (opts) => openPage(browser, app.url, opts),
    async teardown() {
      await browser.close().catch(() => {});
      await app.stop();
      await node.stop();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

module.exports = { ROOT, WALLET, PEER, WINDOWS, walletCommand, homeFor, available, startNode, makeHome, startWallet, launchBrowser, openPage, setup };
