// Shared pieces of the page tests: start `corvane ui`, start Debian's chromium through
// playwright-core (never a downloaded browser), and collect console errors, which fail a test.
//
// These tests run inside a network namespace of their own (run_isolated.sh), so the scans that
// `corvane ui` runs and everything chromium does stay on loopback.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';


// Scans must not reach a real network: refuse to run outside a namespace with only loopback.
for (const [name, addrs] of Object.entries(networkInterfaces())) {
  if (addrs.some((a) => !a.internal)) throw new Error(`interface ${name} is not loopback: run through tests/support/run_isolated.sh`);
}

export const CORVANE_BIN = process.env.CORVANE_BIN;
if (!CORVANE_BIN) throw new Error('CORVANE_BIN must name the built corvane program');

export function tempDir(prefix = 'corvane-page-') {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

// Starts `corvane ui --no-open ARGS` and resolves once it printed its URL.
export function startUi(args, { env = {} } = {}) {
  const proc = spawn(CORVANE_BIN, ['ui', '--no-open', ...args], {
    env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const ready = new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => {
      stdout += d;
      const m = /open (http:\/\/\S+)/.exec(stdout);
      if (m) resolve(m[1]);
    });
    exited.then(({ code }) => reject(new Error(`corvane ui exited ${code}: ${stderr}`)));
    setTimeout(() => reject(new Error(`corvane ui printed no URL: ${stdout} ${stderr}`)), 20000);
  });
  return ready.then((url) => ({
    url,
    proc,
    output: () => ({ stdout, stderr }),
    async stop() {
      proc.kill('SIGINT');
      return exited;
    },
  }));
}

// Writes a manifest for `corvane ui --test-canned` into a fresh directory: `scans` maps a
// template name to {result (an object, or a raw text), progress, upload, hold_ms, error}.
export function writeCanned(scans, templates = Object.keys(scans)) {
  const dir = tempDir('corvane-canned-');
  const manifest = { templates, scans: {} };
  let i = 0;
  for (const [name, scan] of Object.entries(scans)) {
    const entry = { ...scan };
    if ('result' in scan) {
      const file = `result-${i++}.json`;
      writeFileSync(path.join(dir, file), typeof scan.result === 'string' ? scan.result : JSON.stringify(scan.result));
      entry.result = file;
    }
    manifest.scans[name] = entry;
  }
  const file = path.join(dir, 'canned.json');
  writeFileSync(file, JSON.stringify(manifest));
  return { file, dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// A headless chromium with a fresh profile. `problems` collects console errors and uncaught
// page errors of every page opened in it.
export async function startBrowser() {
  const profile = tempDir('corvane-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  const problems = [];
  const watch = (page) => {
    page.on('console', (msg) => { if (msg.type() === 'error') problems.push(`console: ${msg.text()}`); });
    page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  };
  context.on('page', watch);
  for (const page of context.pages()) watch(page);
  return {
    context,
    problems,
    async newPage() {
      return context.pages()[0] && context.pages()[0].url() === 'about:blank' ? context.pages()[0] : context.newPage();
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Picks `template`, runs a scan and waits until the page left the scanning state.
export async function runScan(page, template) {
  await page.selectOption('#template-select', template);
  await page.click('#scan-btn');
  await page.waitForFunction(() => !document.getElementById('scan-btn').disabled &&
    (!document.getElementById('results-wrap').hidden || !document.getElementById('error-state').hidden));
}

export const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
export const visible = (page, id) => page.$eval(`#${id}`, (el) => !el.hidden);

// `corvane ui` serving canned scans, a browser and a page showing it, ready at the idle state.
export async function openCannedPage(scans) {
  const canned = writeCanned(scans);
  const ui = await startUi(['--test-canned', canned.file]);
  const browser = await startBrowser();
  const page = await browser.newPage();
  await page.goto(ui.url);
  await page.waitForFunction(() => !document.getElementById('idle-state').hidden);
  return { canned, ui, browser, page };
}

// Closes what openCannedPage opened (any part may be missing when it failed half-way) and
// fails on any console error the page logged.
export async function closeCannedPage(opened) {
  await opened?.browser?.close();
  await opened?.ui?.stop();
  opened?.canned?.cleanup();
  assert.deepEqual(opened?.browser?.problems ?? [], [], 'console errors');
}
