// The page's one road to the program: api(method, params) returns a promise of the method's
// result, rejected with an Error whose message is the program's own sentence.
// In the native window the host binds window.__qelCall and answers through window.__qelDone;
// in a browser the calls are POSTs to /api guarded by the run's token. Calls are independent and
// their replies may come back in any order, so each carries its own id.

let seq = 0;
const pend = new Map();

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
  return fetch('/api', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-QEL-Token': window.QEL_TOKEN || '' },
    body: JSON.stringify(body),
  }).then(res => {
    if (!res.ok) throw new Error('The wallet program stopped responding (' + res.status + '). Start it again.');
    return res.json();
  }).then(reply => {
    if (!reply.ok) throw new Error(reply.error || '');
    return reply.result;
  });
}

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
