'use strict';
// One bridge call: POST "/api" in the browser, __qelCall in the window.
let nextId = 1;
const waiting = new Map();
window.__qelDone = (reply) => {
  const done = waiting.get(reply.id);
  if (done) { waiting.delete(reply.id); done(reply); }
};
async function api(method, params) {
  const id = nextId++;
  let reply;
  if (window.QEL_NATIVE) {
    reply = await new Promise((resolve) => { waiting.set(id, resolve); window.__qelCall(id, method, params ?? null); });
  } else {
    const res = await fetch('/api', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-QEL-Token': window.QEL_TOKEN },
      body: JSON.stringify({ id, method, params: params ?? null }),
    });
    reply = await res.json();
  }
  if (!reply.ok) throw new Error(reply.error);
  return reply.result;
}
api('state').then(
  () => { document.getElementById('status').textContent = 'Connected to the wallet.'; },
  (e) => { document.getElementById('status').textContent = e.message; });
