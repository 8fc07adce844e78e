import { test } from "node:test";
import assert from "node:assert/strict";
import { maskSecrets, maskWebTokens } from "../app/js/mask.js";

const JWT = `${"a".repeat(24)}.${"b".repeat(10)}.${"c".repeat(10)}`;

test("secrets are masked by the four rules in order", () => {
  const cases = [
    ["Authorization: Bearer abc.DEF-123+/=", "Authorization=*** ***"],
    ["bearer   tok123 rest", "Bearer *** rest"],
    ["API_KEY = zz9 next", "API_KEY=*** next"],
    ["passwd:x;y z", "passwd=*** z"],
    ["mypassword=x", "mypassword=x"],
    ["key sk-ABCdef123456 end", "key sk-*** end"],
    ["sk-short1", "sk-short1"],
    ["sk-abcdefgh_x", "sk-abcdefgh_x"],
    [`t ${JWT} u`, "t ***jwt*** u"],
    [`${"a".repeat(23)}.${"b".repeat(10)}.${"c".repeat(10)}`, `${"a".repeat(23)}.${"b".repeat(10)}.${"c".repeat(10)}`],
    [`x-${JWT}-`, "***jwt***-"],
    [`${JWT}_x`, "***jwt***"],
    ["plain text", "plain text"],
  ];
  for (const [input, want] of cases) assert.equal(maskSecrets(input), want, input);
});

// The reference form, used only to check the linear scan.
const REFERENCE = /\b[A-Za-z0-9_-]{24,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b/g;

test("the web token scan finds exactly what the reference pattern finds", () => {
  let seed = 7;
  const rand = (n) => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t ^= t + Math.imul(t ^ (t >>> 7), 61 | t);
    return ((t ^ (t >>> 14)) >>> 0) % n;
  };
  const alphabet = "aZ9_-aZ9_-.. x";
  let matched = 0;
  for (let k = 0; k < 30000; k += 1) {
    let s = "";
    const len = 30 + rand(70);
    for (let i = 0; i < len; i += 1) s += rand(10) < 9 ? alphabet[rand(5)] : alphabet[rand(alphabet.length)];
    const want = s.replace(REFERENCE, "***jwt***");
    if (want !== s) matched += 1;
    assert.equal(maskWebTokens(s), want, JSON.stringify(s));
  }
  assert.ok(matched > 100, `too few inputs with a match (${matched})`);
});

test("adversarial runs of a megabyte are masked without blowing up", () => {
  const hostile = ["a-".repeat(500_000), `${"a-".repeat(200_000)}.${"b".repeat(300_000)}.`, "sk-".repeat(300_000), "token:".repeat(200_000)];
  for (const input of hostile) assert.equal(typeof maskSecrets(input), "string");
  assert.equal(maskSecrets(`${JWT}\u0000${"é".repeat(10)}`), `***jwt***\u0000${"é".repeat(10)}`);
});
