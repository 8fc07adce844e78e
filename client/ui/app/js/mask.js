// Masks text that looks like a secret before a prompt shows it.

const BEARER = /\bbearer[ \t]+[A-Za-z0-9._\-+=/]+/gi;
const KEY_VALUE = /\b(api_key|api-key|apikey|token|secret|password|passwd|authorization)[ \t]*[:=][ \t]*[^\s]+/gi;
const PROVIDER_KEY = /\bsk-[A-Za-z0-9]{8,}\b/g;

const FIRST_MIN = 24;
const NEXT_MIN = 10;

function isWordCode(c) {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
}
function isTokenCode(c) { return isWordCode(c) || c === 45; }
const DOT = 46;

// Three dot-separated runs of [A-Za-z0-9_-] (at least 24, 10 and 10 long)
// between word boundaries become "***jwt***". A regular expression for this
// retries from every boundary inside a long run and takes quadratic time;
// this scan visits each position a bounded number of times and finds the
// same leftmost, longest matches.
export function maskWebTokens(text) {
  const n = text.length;
  const code = (i) => (i >= 0 && i < n ? text.charCodeAt(i) : -1);
  const boundary = (i) => isWordCode(code(i - 1)) !== isWordCode(code(i));
  const runEnd = (i) => {
    let j = i;
    while (j < n && isTokenCode(text.charCodeAt(j))) j += 1;
    return j;
  };
  let out = "";
  let copied = 0;
  let p = 0;
  while (p < n) {
    if (!isTokenCode(code(p))) {
      p += 1;
      continue;
    }
    const end1 = runEnd(p);
    const match = matchFrom(p, end1);
    if (!match) {
      p = end1;
      continue;
    }
    out += text.slice(copied, match.start) + "***jwt***";
    copied = match.end;
    p = match.end;
  }
  return copied === 0 ? text : out + text.slice(copied);

  // The first two separators and the tail are fixed by the run that starts at
  // `start`; only the start position within that run varies.
  function matchFrom(start, end1) {
    if (code(end1) !== DOT) return null;
    const q = end1 + 1;
    const end2 = runEnd(q);
    if (end2 - q < NEXT_MIN || code(end2) !== DOT) return null;
    const r = end2 + 1;
    const end3 = runEnd(r);
    let e = end3;
    while (e >= r + NEXT_MIN && !boundary(e)) e -= 1;
    if (e < r + NEXT_MIN) return null;
    for (let s = start; end1 - s >= FIRST_MIN; s += 1) {
      if (boundary(s)) return { start: s, end: e };
    }
    return null;
  }
}

export function maskSecrets(text) {
  let t = String(text ?? "");
  t = t.replace(BEARER, "Bearer ***");
  t = t.replace(KEY_VALUE, (_m, word) => `${word}=***`);
  t = t.replace(PROVIDER_KEY, "sk-***");
  return maskWebTokens(t);
}
