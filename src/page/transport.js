// The page's one road to the program: api(method, params) returns a promise of the method's
// result, rejected with an Error whose message is the program's own sentence.
// In the native window the host binds window.__qelCall and answers through window.__qelDone;
// in a browser the calls are POSTs to /api guarded by the run's token. Calls are independent and
// their replies may come back in any order, so each carries its own id.
//
// In a browser the page must also know that it still talks to the program that served it: when
// that program has gone, any local program can take its port and answer. The token never leaves
// the page after loading; from it come three keys: the access key sent in X-QEL-Token, the key
// that seals each request (so a passphrase never leaves the page readable) and the key that
// proves each reply, bound to a fresh nonce per request (so a recorded reply proves nothing). A
// reply without a valid proof, or a program that no longer answers, means the wallet has closed:
// the page says so and makes no further call.

let seq = 0;
const pend = new Map();

// This page's own id among the program's open pages (see pageClosed below).
const TAB = hexOf(crypto.getRandomValues(new Uint8Array(16)));
let walletGone = false;
let tokenKeys = null;
let accessKey = '';  // set once the keys are made: the goodbye below cannot wait for them

function hexOf(bytes) {
  return Array.from(bytes, b => b.toString(16).padStart(2, '0')).join('');
}

function goneError() {
  return new Error('The wallet has closed.');
}

// The keys, derived once: HMAC-SHA256 of a label under the token.
function keys() {
  if (tokenKeys) return tokenKeys;
  const text = new TextEncoder();
  tokenKeys = (async () => {
    const base = await crypto.subtle.importKey('raw', text.encode(window.QEL_TOKEN || ''),
      { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
    const derive = label => crypto.subtle.sign('HMAC', base, text.encode(label));
    const [access, proof, seal] = await Promise.all([
      derive('qel-wallet request access'), derive('qel-wallet reply proof'), derive('qel-wallet request seal')]);
    accessKey = hexOf(new Uint8Array(access));
    return {
      access: accessKey,
      proof: await crypto.subtle.importKey('raw', proof, { name: 'HMAC', hash: 'SHA-256' }, false, ['verify']),
      seal: await crypto.subtle.importKey('raw', seal, { name: 'AES-GCM' }, false, ['encrypt']),
    };
  })();
  return tokenKeys;
}

// True when `proof` (hex) is the MAC of nonce, a line end and the reply's bytes.
async function proven(k, nonce, bytes, proof) {
  if (!/^[0-9a-f]{64}$/.test(proof || '')) return false;
  const head = new TextEncoder().encode(nonce + '\n');
  const signed = new Uint8Array(head.length + bytes.length);
  signed.set(head);
  signed.set(bytes, head.length);
  const mac = new Uint8Array(proof.match(/../g).map(x => parseInt(x, 16)));
  return crypto.subtle.verify('HMAC', k.proof, mac, signed);
}

// One sealed request; resolves with the proven reply's status and bytes, or null when the answer
// carries no valid proof. A connection failure rejects.
async function exchange(body) {
  const k = await keys();
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const nonce = hexOf(iv);
  const plain = new TextEncoder().encode(JSON.stringify(body));
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, k.seal, plain);
  plain.fill(0);
  const res = await fetch('/api', {
    method: 'POST',
    headers: {
      'Content-Type': 'application/octet-stream',
      'X-QEL-Token': k.access,
      'X-QEL-Nonce': nonce,
      'X-QEL-Sealed': '1',
      'X-QEL-Tab': TAB,
    },
    body: sealed,
    cache: 'no-store',
    redirect: 'error',
  });
  const bytes = new Uint8Array(await res.arrayBuffer());
  if (!(await proven(k, nonce, bytes, res.headers.get('X-QEL-Proof')))) return null;
  return { status: res.status, ok: res.ok, bytes };
}

// After a connection failure: is the program still there? Two proven answers to a request for no
// method (which the program answers with an error and nothing else) a second apart decide it.
async function stillThere() {
  for (let i = 0; i < 2; i++) {
    await new Promise(r => setTimeout(r, 1000));
    try {
      if (await exchange({ id: 0, method: '', params: null })) return true;
      return false;  // answered without proof: someone else
    } catch (e) { /* try once more */ }
  }
  return false;
}

// The wallet program is gone (or something else answers in its place): no call leaves the page
// from now on, and the shell replaces the page with what to do.
function walletClosed() {
  if (walletGone) return;
  walletGone = true;
  if (typeof showWalletGone === 'function') showWalletGone();
}

// In a browser the keys are made while the rest of the page loads, before the first call needs them.
if (!window.QEL_NATIVE) keys().catch(() => {});

// With the state in the page and a wallet in it, the first status is asked for now, while the
// rest of the page is read; the first poll takes it (takeEarlyStatus).
let earlyStatus = null;
if (window.QEL_STATE && window.QEL_STATE.wallet && window.QEL_STATE.wallet.address) {
  earlyStatus = api('status');
  earlyStatus.catch(() => {});  // handled by the poll that takes it
}

// Resolves once the early status has its answer (or has failed), or after `ms`, whichever comes
// first; the status is still there for takeEarlyStatus.
function earlyStatusSettled(ms) {
  if (!earlyStatus) return Promise.resolve();
  return Promise.race([earlyStatus.then(() => {}, () => {}), new Promise(r => setTimeout(r, ms))]);
}

function takeEarlyStatus() {
  const p = earlyStatus;
  earlyStatus = null;
  return p;
}

function api(method, params) {
  const id = ++seq;
  const body = { id: id, method: method, params: params === undefined ? null : params };
  if (window.QEL_NATIVE) {
    return new Promise((resolve, reject) => {
      pend.set(id, { resolve: resolve, reject: reject });
      try {
        window.__qelCall(id, method, body.params);
      } catch (e) {
        pend.delete(id);
        reject(e instanceof Error ? e : new Error(String(e)));
      }
    });
  }
  if (walletGone) return Promise.reject(goneError());
  return (async () => {
    let answer;
    try {
      answer = await exchange(body);
    } catch (e) {
      if (walletGone) throw goneError();
      if (!(await stillThere())) {
        walletClosed();
        throw goneError();
      }
      throw new Error('The wallet program did not answer (' + (e.message || String(e)) + '). Try again.');
    }
    if (!answer) {
      walletClosed();
      throw goneError();
    }
    if (!answer.ok) throw new Error('The wallet program stopped responding (' + answer.status + '). Start it again.');
    const reply = JSON.parse(new TextDecoder().decode(answer.bytes));
    if (!reply.ok) throw new Error(reply.error || '');
    return reply.result;
  })();
}

// Tells the program that this page is really going (closed, reloaded, navigated away), so that it
// need not wait for a tab that throttled timers might only have hidden. Not sealed (it carries
// nothing secret) because nothing asynchronous finishes while a page unloads.
window.addEventListener('pagehide', () => {
  if (window.QEL_NATIVE || walletGone || !accessKey) return;
  fetch('/api', {
    method: 'POST',
    keepalive: true,
    headers: { 'Content-Type': 'application/json', 'X-QEL-Token': accessKey, 'X-QEL-Tab': TAB },
    body: JSON.stringify({ id: 0, method: 'pageClosed', params: null }),
  }).catch(() => {});
});

// The window's host calls this with each reply (an object, or its JSON text). A reply whose id is
// not waiting (already answered, or never asked) is ignored.
window.__qelDone = function (reply) {
  if (typeof reply === 'string') {
    try {
      reply = JSON.parse(reply);
    } catch (e) {
      return;
    }
  }
  if (!reply || !pend.has(reply.id)) return;
  const waiting = pend.get(reply.id);
  pend.delete(reply.id);
  if (reply.ok) waiting.resolve(reply.result);
  else waiting.reject(new Error(reply.error || ''));
};
