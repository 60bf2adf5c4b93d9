// corvane-desktop under a virtual X server: the window lists the templates and runs a real
// scan of a loopback template driven from the page (--test-drive); a screenshot of the window
// after the scan is kept as an artifact. Runs in the tests' network namespace (harness.mjs).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { tempDir } from './harness.mjs';

const DESKTOP = process.env.CORVANE_DESKTOP_BIN;
const ARTIFACTS = process.env.CORVANE_ARTIFACTS || tempDir('corvane-artifacts-');

test('corvane-desktop runs a loopback scan from its page', { skip: !DESKTOP && 'corvane-desktop is not built (no WebKitGTK 4.1)' }, async () => {
  const target = http.createServer();
  await new Promise((resolve) => target.listen(0, '127.0.0.1', resolve));
  const dir = tempDir('corvane-desktop-');
  writeFileSync(path.join(dir, 'config.yaml'), `data_dir: ${path.join(dir, 'data')}\n`);
  const template = path.join(dir, 'loopback.yaml');
  writeFileSync(template, `name: desktop loopback
version: "1"
targets:
  - {label: open-port, host: 127.0.0.1, port: ${target.address().port}, protocol: tcp, required: true}
  - {label: closed-port, host: 127.0.0.1, port: 9, protocol: tcp}
voip_cloud:
  - {name: Starbridge cproxy1 (TCP 2160), host: 127.0.0.1, port: 2160, protocol: tcp, required: true}
checks: {enabled: [tcp_port, cloud_reachability]}
`);
  mkdirSync(ARTIFACTS, { recursive: true });
  const screenshot = path.join(ARTIFACTS, 'corvane-desktop-after-scan.png');
  rmSync(screenshot, { force: true });
  try {
    const { stdout, stderr } = await new Promise((resolve, reject) => {
      execFile('xvfb-run', ['-a', '-s', '-screen 0 1280x800x24', DESKTOP, '-c', path.join(dir, 'config.yaml'),
        '--test-drive', template, '--screenshot', screenshot],
      // GTK, WebKit and fontconfig keep allocations until exit, which LeakSanitizer (CI's
      // sanitizer build) would report as leaks of ours.
      { timeout: 240000, env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0', CORVANE_TOKEN: '', CORVANE_BACKEND_URL: '', CORVANE_PROBE_URL: '', CORVANE_RULE_PACKS: '' } },
      (err, out, errOut) => (err ? reject(new Error(`${err.message}\n${errOut}`)) : resolve({ stdout: out, stderr: errOut })));
    });
    const state = JSON.parse(stdout.trim().split('\n').pop());
    assert.deepEqual(state.templates, ['bv', 'default', 'example-zoom', 'voip-standard'], stderr);
    assert.deepEqual(state.progress.map((e) => [e.current, e.total]), [[1, 2], [2, 2]]);
    assert.deepEqual(state.uploads, []);
    assert.equal(state.results_shown, true);
    assert.equal(state.error, null);
    assert.equal(state.kicker, 'Action needed');
    assert.equal(state.result_rows, 3);
    assert.match(state.meta, /^desktop loopback \| /);
    assert.ok(existsSync(screenshot));
    assert.equal(readFileSync(screenshot).subarray(1, 4).toString(), 'PNG');
    const log = readFileSync(path.join(dir, 'data', 'corvane-app.log'), 'utf8');
    assert.match(log, /=== Corvane Desktop started \(version 0\.1\.0\) ===/);
    assert.match(log, /Scan saved to local store/);
  } finally {
    target.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('corvane-desktop without a display says so', { skip: !DESKTOP && 'corvane-desktop is not built' }, async () => {
  const result = await new Promise((resolve) => {
    execFile(DESKTOP, [], { env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' } }, (err, out, errOut) => resolve({ code: err?.code ?? 0, errOut }));
  });
  assert.equal(result.code, 1);
  assert.match(result.errOut, /^Error: /m);
});

test('corvane-desktop with a configuration file it cannot read stops before opening a window', { skip: !DESKTOP && 'corvane-desktop is not built' }, async () => {
  const dir = tempDir('corvane-desktop-config-');
  const cases = [
    [path.join(dir, 'missing.yaml'), /^Error: read config .*missing\.yaml/m],
    [dir, /^Error: read config /m],
  ];
  const broken = path.join(dir, 'broken.yaml');
  writeFileSync(broken, 'data_dir: [unclosed\n');
  cases.push([broken, /^Error: parse config .*broken\.yaml/m]);
  try {
    for (const [file, message] of cases) {
      const result = await new Promise((resolve) => {
        execFile(DESKTOP, ['-c', file], { env: { ...process.env, DISPLAY: ':99', ASAN_OPTIONS: 'detect_leaks=0' } },
          (err, out, errOut) => resolve({ code: err?.code ?? 0, errOut }));
      });
      assert.equal(result.code, 1, file);
      assert.match(result.errOut, message, file);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
