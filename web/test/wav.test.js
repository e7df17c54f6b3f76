// The page's text helpers: what a file's own text turns into on the card.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { printable } from '../src/wav.js';

test('text from a file shows its control characters written out, as vo -info prints them', () => {
  const cases = [
    ['plain Größe – text', 'plain Größe – text'],
    ['\x1b]0;pwned\x07\x1b[2J', '\\x1b]0;pwned\\x07\\x1b[2J'],
    ['a\nb\rc\td\x00e\x7f', 'a\\x0ab\\x0dc\\x09d\\x00e\\x7f'],
    ['', ''],
  ];
  for (const [text, shown] of cases) assert.equal(printable(text), shown, JSON.stringify(text));
});

