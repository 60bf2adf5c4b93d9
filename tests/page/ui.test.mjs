// `corvane ui` as a whole program: who it answers, one scan at a time, and a real scan of a
// loopback template seen by the page, with its progress events and the upload to a stand-in
// backend. Runs inside a network namespace of its own (see harness.mjs).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { runScan, startBrowser, startUi, tempDir, text, writeCanned } from './harness.mjs';

// One request with exactly the headers given (node sets no Origin of its own).
function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      let data = '';
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// A stand-in backend on loopback: records requests, answers with `status`.
async function startBackend() {
  const seen = [];
  const backend = { seen, status: 200 };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      seen.push({ path: req.url, auth: req.headers.authorization, body });
      res.writeHead(backend.status, { 'Content-Type': 'application/json' });
      res.end(backend.status === 200 ? '{}' : '{"error":"backend down"}');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  backend.url = `http://127.0.0.1:${server.address().port}`;
  backend.close = () => new Promise((resolve) => server.close(resolve));
  return backend;
}

function sessionDir(extraConfig = '') {
  const dir = tempDir('corvane-ui-');
  writeFileSync(path.join(dir, 'config.yaml'), `data_dir: ${path.join(dir, 'data')}\n${extraConfig}`);
  return dir;
}

const cleanEnv = { CORVANE_TOKEN: '', CORVANE_BACKEND_URL: '', CORVANE_PROBE_URL: '', CORVANE_RULE_PACKS: '' };

test('refuses requests without the token, from other hosts or other origins, and runs nothing', async () => {
  const dir = sessionDir();
  const ui = await startUi(['-c', path.join(dir, 'config.yaml')], { env: cleanEnv });
  try {
    const page = new URL(ui.url);
    const host = page.host;
    const origin = page.origin;
    const scan = JSON.stringify({ template: 'default', advanced: false });
    const json = { 'Content-Type': 'application/json' };
    const good = await request(ui.url, { headers: { Host: host } });
    assert.equal(good.status, 200);
    assert.match(good.body, /<title>Corvane Scanner<\/title>/);
    assert.match(good.headers['content-security-policy'], /script-src 'self'/);

    const refused = [
      ['no token', `${page.origin}/`, {}, 'GET'],
      ['no token for a call', `${page.origin}/api/Scan`, { Origin: origin, ...json }, 'POST'],
      ['wrong token', `${page.origin}/s/${'0'.repeat(64)}/api/Scan`, { Origin: origin, ...json }, 'POST'],
      ['wrong token page', `${page.origin}/s/${'0'.repeat(64)}/`, {}, 'GET'],
      ['rebinding Host', `${ui.url}api/Scan`, { Host: `attacker.example:${page.port}`, Origin: `http://attacker.example:${page.port}`, ...json }, 'POST'],
      ['rebinding Host page', ui.url, { Host: `attacker.example:${page.port}` }, 'GET'],
      ['foreign Origin', `${ui.url}api/Scan`, { Origin: 'http://attacker.example', ...json }, 'POST'],
      ['foreign Origin events', `${ui.url}api/events`, { Origin: 'http://attacker.example' }, 'GET'],
      ['no Origin', `${ui.url}api/Scan`, json, 'POST'],
      ['form post', `${ui.url}api/Scan`, { Origin: origin, 'Content-Type': 'text/plain' }, 'POST'],
    ];
    for (const [what, url, headers, method] of refused) {
      const res = await request(url, { method, headers, body: method === 'POST' ? scan : undefined });
      assert.equal(res.status, 403, what);
      assert.match(res.body, /^forbidden: /, what);
    }
    const log = readFileSync(path.join(dir, 'data', 'corvane-app.log'), 'utf8');
    assert.match(log, /=== Corvane UI started \(version 0\.1\.0\) ===/);
    assert.doesNotMatch(log, /Scan started/);
    assert.equal(existsSync(path.join(dir, 'data', 'scans')) ? readdirSync(path.join(dir, 'data', 'scans')).length : 0, 0);
  } finally {
    await ui.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a second Scan while one runs is refused with a clear error', async () => {
  const canned = writeCanned({ slow: { hold_ms: 1500, result: { summary: {} } } });
  const ui = await startUi(['--test-canned', canned.file]);
  try {
    const origin = new URL(ui.url).origin;
    const call = () => request(`${ui.url}api/Scan`, {
      method: 'POST', headers: { Origin: origin, 'Content-Type': 'application/json' },
      body: JSON.stringify({ template: 'slow', advanced: false }),
    });
    const first = call();
    await new Promise((resolve) => setTimeout(resolve, 300));
    const second = await call();
    assert.equal(second.status, 200);
    assert.equal(JSON.parse(second.body).error, 'a scan is already running; wait for it to finish');
    assert.equal((await first).status, 200);
    assert.deepEqual(JSON.parse((await first).body).value, { summary: {} });
  } finally {
    await ui.stop();
    canned.cleanup();
  }
});

test('listening on another address is said loudly; a wildcard is refused', async () => {
  const ui = await startUi(['--test-canned', '/nonexistent/canned.json']).catch((e) => e);
  assert.match(String(ui.message), /read canned scans/);
  // An address of this namespace outside 127.0.0.0/8.
  execFileSync('ip', ['addr', 'add', '198.18.0.1/32', 'dev', 'lo']);
  const canned = writeCanned({});
  try {
    const quiet = await startUi(['--listen', '127.0.0.2', '--test-canned', canned.file]);
    await quiet.stop();
    assert.doesNotMatch(quiet.output().stderr, /WARNING/);
    const other = await startUi(['--listen', '198.18.0.1', '--test-canned', canned.file]);
    try {
      assert.match(other.url, /^http:\/\/198\.18\.0\.1:\d+\/s\/[0-9a-f]{64}\/$/);
      assert.equal((await request(other.url)).status, 200);
      assert.match(other.output().stderr, /WARNING: corvane ui is listening on 198\.18\.0\.1/);
    } finally {
      await other.stop();
    }
    const wildcard = await startUi(['--listen', '0.0.0.0', '--test-canned', canned.file]).catch((e) => e);
    assert.match(String(wildcard.message), /name one address of this machine/);
  } finally {
    canned.cleanup();
    execFileSync('ip', ['addr', 'del', '198.18.0.1/32', 'dev', 'lo']);
  }
});

test('a real scan of a loopback template: progress 1..n, result, upload chip', async () => {
  const backend = await startBackend();
  const target = http.createServer();
  await new Promise((resolve) => target.listen(0, '127.0.0.1', resolve));
  const dir = sessionDir(`backend_url: ${backend.url}\ntoken: page-test-token\n`);
  const template = path.join(dir, 'loopback.yaml');
  writeFileSync(template, `name: loopback <b>
version: "1"
targets:
  - {label: open-port, host: 127.0.0.1, port: ${target.address().port}, protocol: tcp, required: true}
  - {label: closed-port, host: 127.0.0.1, port: 9, protocol: tcp}
voip_cloud:
  - {name: Starbridge cproxy1 (TCP 2160), host: 127.0.0.1, port: 2160, protocol: tcp, required: true}
checks: {enabled: [tcp_port, cloud_reachability, dns]}
`);
  const ui = await startUi(['-c', path.join(dir, 'config.yaml')], { env: cleanEnv });
  const browser = await startBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(ui.url);
    await page.waitForFunction(() => !document.getElementById('idle-state').hidden);
    const names = await page.$$eval('#template-select option', (os) => os.map((o) => o.value));
    assert.deepEqual(names, ['bv', 'default', 'example-zoom', 'voip-standard']);
    await page.evaluate((file) => {
      window.__progress = [];
      window.__uploads = [];
      window.corvane.EventsOn('scan:progress', (e) => window.__progress.push(e));
      window.corvane.EventsOn('scan:upload', (e) => window.__uploads.push(e));
      document.getElementById('template-select').add(new Option(file, file));
      document.getElementById('template-select').add(new Option('missing', '/nonexistent/template.yaml'));
    }, template);

    await runScan(page, template);
    assert.deepEqual(await page.evaluate(() => window.__progress.map((e) => [e.current, e.total])), [[1, 3], [2, 3], [3, 3]]);
    assert.deepEqual(await page.evaluate(() => window.__uploads), [{ ok: true }]);
    const rows = await page.$$eval('#results-body .result-row .result-label', (ls) => ls.map((l) => l.textContent));
    assert.deepEqual(rows, ['open-port', 'closed-port', 'Starbridge cproxy1 (TCP 2160)']);
    assert.equal(await text(page, '#outcome-kicker'), 'Action needed');
    assert.equal(await text(page, '#scan-meta .upload-chip'), 'uploaded');
    assert.match(await text(page, '#scan-meta'), /^loopback <b> \| /);
    const starbridge = await page.$$eval('.checklist-row', (rs) => rs.map((r) => r.textContent.replace(/\s+/g, ' ').trim()).find((t) => t.startsWith('Starbridge')));
    assert.equal(starbridge, 'Starbridge TCP 2160 FAIL 1/1 cproxy endpoints blocked — open outbound TCP 2160 to 198.18.4.0/22');
    assert.deepEqual(backend.seen.map((s) => [s.path, s.auth]), [
      ['/api/v1/scans', 'Bearer page-test-token'], ['/api/v1/logs/batch', 'Bearer page-test-token']]);
    const stored = readdirSync(path.join(dir, 'data', 'scans'));
    assert.equal(stored.length, 1);

    backend.status = 500;
    await runScan(page, template);
    assert.match(await text(page, '#scan-meta .upload-chip'), /^upload failed: .*500/);
    assert.equal(await page.evaluate(() => window.__uploads.length), 2);

    await runScan(page, '/nonexistent/template.yaml');
    assert.match(await text(page, '#error-msg'), /^load template "\/nonexistent\/template.yaml": /);
    const log = readFileSync(path.join(dir, 'data', 'corvane-app.log'), 'utf8');
    assert.match(log, /Scan started \(template: .*loopback.yaml, mode: standard\)/);
    assert.match(log, /Upload succeeded: crv_/);
    assert.match(log, /Upload FAILED: /);
    assert.match(log, /Scan failed: load template/);
    assert.doesNotMatch(log, /page-test-token/);
  } finally {
    await browser.close();
    await ui.stop();
    await backend.close();
    target.close();
    rmSync(dir, { recursive: true, force: true });
  }
  assert.deepEqual(browser.problems, []);
});
