// Small helpers for asserting what a user sees on the wallet page.
const crypto = require('node:crypto');
const fs = require('node:fs');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// The visible text of the first element matching `selector`, whitespace collapsed.
async function text(page, selector) {
  const t = await page.locator(selector).first().innerText();
  return t.replace(/\s+/g, ' ').trim();
}

// Waits until the element's visible text matches `re` (a RegExp or an exact string).
async function waitText(page, selector, re, timeout = 20000) {
  const pattern = re instanceof RegExp ? { source: re.source, flags: re.flags } : null;
  try {
    await page.waitForFunction(([sel, exact, pat]) => {
      const el = document.querySelector(sel);
      if (!el) return false;
      const t = el.innerText.replace(/\s+/g, ' ').trim();
      return pat ? new RegExp(pat.source, pat.flags).test(t) : t === exact;
    }, [selector, pattern ? null : re, pattern], { timeout, polling: 50 });
  } catch (e) {
    const now = await page.locator(selector).first().innerText().catch(() => '(absent)');
    throw new Error(`${selector} never read ${re}; it reads ${JSON.stringify(now)}`);
  }
}

// The page's own status refresh, at once rather than at the next 8-second tick.
async function pollNow(page) {
  await page.evaluate(() => poll());
}

// axe-core's serious and critical findings on the page as it is now.
async function axeViolations(page) {
  const has = await page.evaluate(() => typeof window.axe !== 'undefined');
  if (!has) await page.evaluate(AXE);
  // Colours are judged as they settle: a dialog fading in is not yet its own contrast.
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter(a => a.effect && a.effect.getTiming().iterations !== Infinity)
    .map(a => a.finished.catch(() => {}))));
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter(v => v.impact === 'serious' || v.impact === 'critical')
    .map(v => `${v.id} (${v.impact}): ${v.help} at ${v.nodes.slice(0, 3).map(n => n.target.join(' ')).join(', ')}`);
}

// Overflow to the side anywhere the user would have to scroll sideways.
async function sideScroll(page) {
  return page.evaluate(() => {
    const out = [];
    for (const el of [document.scrollingElement, document.querySelector('#content'), document.querySelector('.side')]) {
      if (el && el.scrollWidth > el.clientWidth + 1) out.push((el.id || el.className || el.tagName) + ' ' + el.scrollWidth + '>' + el.clientWidth);
    }
    return out;
  });
}

// Visible elements that stick out of the window on the left or right (cut off).
async function cutOff(page, selector) {
  return page.evaluate(sel => {
    const w = document.documentElement.clientWidth;
    return Array.from(document.querySelectorAll(sel)).filter(el => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && (r.left < -1 || r.right > w + 1);
    }).map(el => el.outerHTML.slice(0, 80));
  }, selector);
}

// The keys the page derives from its token (see src/page/transport.js), made here from the token
// in the page's address, so a test can read what the page sealed and answer as the program would.
function tokenKey(token, label) {
  return crypto.createHmac('sha256', token).update(label).digest();
}
function tokenOf(request) {
  return new URL(request.frame().url()).searchParams.get('t') || '';
}

// The bridge request inside one of the page's calls to /api (opened when the page sealed it).
function apiRequestOf(request) {
  const headers = request.headers();
  const body = request.postDataBuffer() || Buffer.alloc(0);
  if (headers['x-qel-sealed'] !== '1') return JSON.parse(body.toString('utf8'));
  const decipher = crypto.createDecipheriv('aes-256-gcm', tokenKey(tokenOf(request), 'qel-wallet request seal'),
    Buffer.from(headers['x-qel-nonce'] || '', 'hex'));
  decipher.setAuthTag(body.subarray(body.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(body.subarray(0, body.length - 16)), decipher.final()]).toString('utf8'));
}

// The proof header the program would put on `body` in answer to `request`.
function proofFor(request, body) {
  const nonce = request.headers()['x-qel-nonce'] || '';
  return crypto.createHmac('sha256', tokenKey(tokenOf(request), 'qel-wallet reply proof'))
    .update(nonce + '\n').update(body).digest('hex');
}

module.exports = { text, waitText, pollNow, axeViolations, sideScroll, cutOff, apiRequestOf, proofFor };

// Whether the element is inside the window as it is now, without any scrolling.
async function inView(page, selector) {
  return page.evaluate(sel => {
    const el = document.querySelector(sel);
    if (!el) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.top >= 0 && r.left >= 0 &&
      r.bottom <= document.documentElement.clientHeight && r.right <= document.documentElement.clientWidth;
  }, selector);
}

module.exports.inView = inView;
