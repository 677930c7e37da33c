/*
 * Runs the script from BridgeScript() in a real Node process and judges it by exit status and
 * printed output. The harness text fakes the few browser globals the script needs, calls the
 * script's function with a send callback that records each parsed call, then plays page and host
 * in turn. Its steps share one bridge, one list of sent calls and one running call count, so they
 * depend on their order: each flow control step first reports the earlier calls as taken and
 * empties the list. The C++ test only splices the script in, runs the file and reads the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include <brivane/testing/files.hpp>

#include "quorlin/bridge.hpp"

namespace qrl {
namespace {

// The page side of the bridge, run under Node with a window stand-in: what
// the page sees and what reaches the host.
constexpr const char* kHarness = R"JS(
'use strict';
const assert = require('assert');
const warnings = [];
console.warn = (text) => warnings.push(text);
const reported = [];
console.error = (error) => reported.push(error);
const pageListeners = {};
globalThis.addEventListener = (type, listener) => { pageListeners[type] = listener; };
globalThis.quorlinNativeSend = () => {};
// A window at twice the pixel ratio, whose page later fakes the ratio.
Object.defineProperty(globalThis, 'devicePixelRatio', { get: () => 2, configurable: true });
const field = { tagName: 'INPUT', isContentEditable: false, getAttribute: (n) => (n === 'type' ? 'text' : null),
                hasAttribute: () => false, getBoundingClientRect: () => ({ x: 100, y: 40, width: 50, height: 20 }) };
globalThis.document = { activeElement: field };
const sent = [];
let calls = 0;
const makeBridge = BRIDGE;
const bridge = makeBridge((text) => { calls++; sent.push(JSON.parse(text)); });
const q = globalThis.quorlin;
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

(async () => {
 try {
  assert.strictEqual(globalThis.quorlinNativeSend, undefined, 'the binding global is taken away');
  assert.strictEqual(q.protocolVersion, 1);
  assert.ok(Object.isFrozen(q));
  const d = Object.getOwnPropertyDescriptor(globalThis, 'quorlin');
  assert.ok(!d.writable && !d.configurable && !d.enumerable);
  assert.throws(() => { globalThis.quorlin = 1; });
  assert.throws(() => { delete globalThis.quorlin; });

  // A page that later replaces built-ins changes nothing.
  JSON.stringify = () => 'hijacked';
  Array.prototype.toJSON = () => 'hijacked';

  assert.throws(() => q.postMessage(5), (e) => e instanceof TypeError && e.message === 'quorlin.postMessage requires a string');
  q.postMessage('');
  q.postMessage('hi');
  assert.deepStrictEqual(sent.splice(0), [['message', ''], ['message', 'hi']]);

  // 1030 messages before any listener: the last 1024 arrive, one warning.
  for (let i = 0; i < 1030; i++) bridge.dispatch('m' + i);
  assert.deepStrictEqual(warnings, ['quorlin: more than 1024 messages are waiting for a listener; the oldest are dropped']);
  const got = [];
  const listener = (event) => { assert.ok(Object.isFrozen(event)); got.push(event.data); };
  q.addEventListener('message', listener);
  q.addEventListener('message', listener);
  q.addEventListener('other', () => got.push('wrong type'));
  const thrower = () => { throw new Error('a listener that throws'); };
  q.addEventListener('message', thrower);
  await tick();
  assert.strictEqual(got.length, 1024);
  assert.strictEqual(reported.length, 1024, 'a throwing listener is reported and the others still run');
  assert.strictEqual(got[0], 'm6');
  assert.strictEqual(got[1023], 'm1029');
  bridge.dispatch('later');
  await tick();
  assert.strictEqual(got[1024], 'later');
  assert.strictEqual(got.length, 1025, 'one listener added twice counts once');

  // Once every listener has gone, messages are dropped, not queued.
  q.removeEventListener('message', listener);
  q.removeEventListener('message', thrower);
  bridge.dispatch('dropped');
  q.addEventListener('message', listener);
  bridge.dispatch('kept');
  await tick();
  assert.deepStrictEqual(got.slice(1025), ['kept']);

  // The engine gets dispatch and taken, nothing that answers an evaluation.
  assert.deepStrictEqual(Object.keys(bridge).sort(), ['dispatch', 'taken']);

  // The focused field's place, in pixels: CSS pixels times the ratio.
  Object.defineProperty(globalThis, 'devicePixelRatio', { value: 5 });
  pageListeners.focusin();
  await new Promise((resolve) => setTimeout(resolve, 5));
  const focus = sent.filter((m) => m[0] === 'focusedNode');
  assert.deepStrictEqual(focus, [['focusedNode', true, false, false, '', 200, 80, 100, 40]]);

  // While 256 calls are not taken by the host the page's messages are held,
  // in order.
  bridge.taken(calls);
  sent.splice(0);
  for (let i = 0; i < 300; i++) q.postMessage('f' + i);
  assert.strictEqual(sent.length, 256);
  bridge.taken(100);
  const texts = (from) => sent.slice(from).filter((m) => m[0] === 'message').map((m) => m[1]);
  assert.deepStrictEqual(texts(0), Array.from({ length: 300 }, (_, i) => 'f' + i));
  // Also while 1 Mi units of them are not taken (one alone always goes);
  // past 8 Mi units held a message is dropped and the host told how many.
  bridge.taken(calls);
  sent.splice(0);
  const big = (c, units) => c.repeat(units);
  q.postMessage(big('a', 2 << 20));
  for (const c of ['b', 'c', 'd']) q.postMessage(big(c, 3 << 20));
  q.postMessage('e');
  const firsts = () => sent.map((m) => (m[0] === 'dropped' ? m : m[1][0]));
  assert.deepStrictEqual(firsts(), ['a']);
  bridge.taken(1);
  assert.deepStrictEqual(firsts(), ['a', 'b', ['dropped', 1]]);
  bridge.taken(2);
  assert.deepStrictEqual(firsts(), ['a', 'b', ['dropped', 1], 'c']);
  bridge.taken(1);
  q.postMessage(big('f', 2 << 20));
  bridge.taken('many');  // not a count: nothing taken
  assert.deepStrictEqual(firsts().slice(3), ['c', 'e']);
  bridge.taken(1);
  assert.deepStrictEqual(firsts().slice(3), ['c', 'e', 'f']);
  console.log('BRIDGE OK');
 } catch (e) {
  console.log('BRIDGE FAILED ' + (e && e.stack));
  process.exitCode = 1;
 }
})();
)JS";

// The largest case in the harness traces like this: the 2 Mi message 'a' goes out because nothing
// else is outstanding. 'b' and 'c' at 3 Mi each are held, 6 Mi in total; 'd' would make 9 Mi, over
// the 8 Mi limit, so it is dropped, while the one-unit 'e' still fits. Taking 'a' then releases
// 'b' and the report of one drop, and 'c' waits until both of those calls are taken.
TEST(BridgeScriptTest, BehavesAsThePageAndTheHostExpect) {
  // GTEST_SKIP returns from the test body, so a machine without Node at this exact path reports a
  // skip, not a failure.
  if (!std::filesystem::exists("/usr/bin/node")) GTEST_SKIP() << "no Node to run page scripts";
  brivane::testing::TempDir dir("quorlin");
  std::string harness = kHarness;
  // Only the first match is replaced, and 6 is the length of the placeholder. The assignment to
  // makeBridge must therefore stay the earliest uppercase BRIDGE in the harness, ahead of the
  // result markers. The script lands on the right of that assignment, so it has to be a single
  // expression that yields a function.
  harness.replace(harness.find("BRIDGE"), 6, std::string(BridgeScript()));
  auto script = dir / "bridge_test.js";
  brivane::testing::write_text(script, harness);
  // Node writes syntax errors and uncaught exceptions to stderr; merging it into stdout brings
  // them into the failure message, since popen captures stdout alone.
  std::string command = "/usr/bin/node " + script.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string output;
  // The buffer is not null-terminated, so the loop appends exactly the count fread returned. It
  // reads to end of file before the pipe is closed, so Node can finish writing.
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  // pclose waits for the child and returns a wait status, not a bare exit code; zero still means a
  // normal exit with code 0.
  int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  // The status alone is not enough: if an awaited promise never settles and no work is left, Node
  // can exit with 0 halfway through. The marker is printed after the last assertion, so it proves
  // that every step ran.
  EXPECT_NE(output.find("BRIDGE OK"), std::string::npos) << output;
}

}  // namespace
}  // namespace qrl
