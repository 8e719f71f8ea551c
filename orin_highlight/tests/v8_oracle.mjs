// Answers anchored matches of ECMAScript's RegExp, one JSON line per question.
// In:  {"p": pattern, "i": ignoreCase, "s": subject, "at": position}
// Out: {"end": n, "groups": [[start, end] | null, ...]}, {"end": -1}, or {"error": message}
import { createInterface } from 'node:readline';

const cache = new Map();
const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
const out = [];
for await (const line of lines) {
  if (!line) continue;
  const q = JSON.parse(line);
  let answer;
  try {
    const key = (q.i ? 'i' : '-') + q.p;
    let re = cache.get(key);
    if (!re) {
      re = new RegExp(q.p, 'myd' + (q.i ? 'i' : ''));
      cache.set(key, re);
    }
    re.lastIndex = q.at;
    const m = re.exec(q.s);
    answer = m ? { end: m.indices[0][1], groups: m.indices.slice(1).map((g) => g ?? null) } : { end: -1 };
  } catch (e) {
    answer = { error: String(e.message) };
  }
  out.push(JSON.stringify(answer));
  if (out.length >= 512) { process.stdout.write(out.join('\n') + '\n'); out.length = 0; }
}
if (out.length) process.stdout.write(out.join('\n') + '\n');
