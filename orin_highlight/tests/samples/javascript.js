#!/usr/bin/env node
'use strict';

/** Greets someone. */
function greet(name = "world") {
  // build the text
  const text = `Hello, ${name.toUpperCase()}!\n`;
  return text;
}

class Counter {
  #count = 0;
  increment() { this.#count += 1; return this.#count; }
}

const re = /ab+c/gi;
let n = 0x1F + 1_000 + 3.5e2 + 10n;
if (re.test('abbc') && n !== null) console.log(greet('you'), new Counter(), undefined);
