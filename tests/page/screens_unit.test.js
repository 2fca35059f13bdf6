// Pure functions of the send/receive/offline/settings/welcome scripts, loaded from the page's own
// files: the passphrase strength score and the filter for files dropped on the window.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const page = path.join(__dirname, '..', '..', 'src', 'page');
const { strength } = require(path.join(page, 'welcome.js'));
globalThis.PAGES = {};  // offline.js registers its page builder on load
const { looksLikeTxFile } = require(path.join(page, 'offline.js'));

test('strength scores passphrases by estimated bits', () => {
  const cases = [
    ['', 0],
    ['abc', 1],                        // 3 × log2 26 ≈ 14 bits
    ['abcdefgh', 2],                   // ≈ 37.6
    ['abcdefghijkl', 3],               // twelve lower-case letters ≈ 56.4
    ['Abcdefgh1', 3],                  // pool 62: ≈ 53.6
    ['Abcdefgh12!x', 4],               // pool 82: ≈ 76.3
    ['aaaaaaaaaaaa', 1],               // one character repeated
    ['zz', 1],
    ['Password123!xyz', 1],            // starts with "password", any case
    ['PASSWORDsupersecretLONG', 1],
    ['12345678abcdefXYZ', 1],
    ['QwErTyuiopasdfgh', 1],
    ['a b c d', 3],                    // four words lift a short text to 60 bits
    ['correct horse battery staple', 4],
    ['password one two three', 3],     // the weak start, then the words rule
    ['aa bb cc', 2],                   // three words: no lift (≈ 44 bits)
    ['    ', 1],                       // blanks only: a repeat, and no words
    ['日本語のパスワード', 2],           // pool 20 for anything else: 9 × log2 20 ≈ 38.9
  ];
  for (const [p, want] of cases) assert.equal(strength(p), want, JSON.stringify(p));
});

test('a dropped file counts as a signed transaction only by its length and characters', () => {
  const hex = 'ab'.repeat(129);
  const cases = [
    [hex, true],
    [hex + '\n', true],                // 259 characters
    ['0x' + hex, true],                // 260
    ['  0X' + hex + '\r\n', false],    // upper-case X is not in the accepted set
    [hex + ' '.repeat(12), true],      // 270
    [hex + ' '.repeat(13), false],     // 271
    [hex.slice(1), false],             // 257
    [hex.slice(0, -1) + 'g', false],
  ];
  for (const [text, want] of cases) assert.equal(looksLikeTxFile(text), want, JSON.stringify(text.slice(-4)) + ' ' + text.length);
});

test('the window names its system: the screenshot keys and the face in the footer', () => {
  globalThis.window = {};
  const { saveQrWindowText } = require(path.join(page, 'receive.js'));
  const { faceName } = require(path.join(page, 'settings.js'));
  const cases = [
    [{}, /\(Print Screen\)\.$/, 'browser mode'],
    [{ QEL_NATIVE: true }, /\(Print Screen\)\.$/, 'WebKitGTK window'],
    [{ QEL_NATIVE: true, QEL_WINDOWS: true }, /\(Win\+Shift\+S\)\.$/, 'WebView2 window'],
    [{ QEL_WINDOWS: true }, /\(Win\+Shift\+S\)\.$/, 'browser mode'],
  ];
  for (const [boot, keys, face] of cases) {
    globalThis.window = boot;
    assert.match(saveQrWindowText(), keys, JSON.stringify(boot));
    assert.equal(faceName(), face, JSON.stringify(boot));
  }
  delete globalThis.window;
});
