// The page's rendering of canned ScanResults, in chromium against `corvane ui --test-canned`.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { closeCannedPage, openCannedPage, runScan, text, visible } from './harness.mjs';

const T0 = '2025-03-04T09:15:02.000000001+01:00';

function result(fields = {}) {
  return {
    scan_id: 'crv_0123456789abcdef012',
    scan_started_at: T0,
    scan_completed_at: '2025-03-04T09:15:14.300000001+01:00',
    template_name: 'default',
    hostname: 'tech-pc',
    summary: { total: 0, pass: 0, fail: 0, warn: 0, skip: 0, error: 0 },
    results: [],
    findings: [],
    device_list: [],
    upload_status: 'queued',
    ...fields,
  };
}

const finding = (i, fields = {}) => ({
  title: `Finding ${i}`, impact: `Impact ${i}`, suggested_actions: [`Do ${i}`], severity: 'high', status: 'fail',
  check_id: 'tcp_port', target: `10.0.0.${i}:5060`, ...fields,
});

const XSS = '<img src=x onerror="window.__pwned=1">';

const scans = {
  'outcome-fail': {
    result: result({
      summary: { pass: 1, fail: 2, warn: 1, error: 0, skip: 3 },
      findings: Array.from({ length: 12 }, (_, i) => finding(i + 1)),
    }),
    upload: { ok: true },
  },
  'outcome-error-one': {
    result: result({ summary: { fail: 0, error: 1 } }),
    upload: { ok: false, error: 'post scan: 502 Bad Gateway' },
  },
  'outcome-warn-one': { result: result({ summary: { warn: 1 } }) },
  'outcome-warn-two': { result: result({ summary: { warn: '2' } }) },
  'outcome-nothing-ran': { result: result() },
  'outcome-all-skipped': { result: result({ summary: { total: 2, skip: 2 } }) },
  'outcome-clean': {
    result: result({
      summary: { pass: 5 },
      topology: { nodes: [{}, {}, {}], edges: [{}] },
      device_list: [
        { ip: '10.0.0.20', mac: '00:04:f2:aa:bb:cc', vendor: 'Polycom', device_type: 'voip_phone', hostname: 'phone-1' },
        { ip: '10.0.0.1' },
        { ip: '10.0.0.30', device_type: 'nas-box_x2 a.b' },
      ],
    }),
  },
  'next-impact': { result: result({ findings: [finding(1, { suggested_actions: [], impact: 'Calls drop' })] }) },
  'next-camel': { result: result({ findings: [finding(1, { suggested_actions: undefined, suggestedActions: ['Camel action'] })] }) },
  'next-default': { result: result({ findings: [{ severity: 'medium', status: 'fail' }] }) },
  'finding-tones': {
    result: result({
      findings: [
        { severity: 'medium', status: 'fail', title: 'A' },
        {},
        { status: 'error', severity: 'low', target_label: 'Label' },
        { severity: 'critical', category: 'cat' },
        { severity: 'warning', check_id: 'dns' },
      ],
    }),
  },
  technical: {
    result: result({
      duration: 'none',
      scan_completed_at: '2025-03-04T09:15:02.999000001+01:00',
      results: [
        { check_id: 'mystery', check_name: 'Mystery', status: 'warn', summary: 'other' },
        { check_id: 'discovery', check_name: 'Discovery', status: 'pass', summary: 'disc' },
        { check_id: 'dns', target: 'example.test', status: 'pass', summary: 'resolved', certainty: 'high' },
        { check_id: 'tcp_port', target: '10.0.0.1:5060', target_label: 'sbc', summary: 'refused', remediation: 'Open 5060' },
        { check_id: 'latency', check_name: 'Latency', status: 'fail', summary: 'slow' },
        { check_id: 'sip_options', check_name: 'SIP', status: 'skip', summary: 'skipped: none' },
        { check_id: 'cloud_reachability', target: 'https://x', status: 'pass', summary: 'ok' },
      ],
    }),
  },
  'bad-times': { result: result({ scan_started_at: 'yesterday', template_name: 'default', hostname: 'pc' }) },
  'missing-fields': { result: '{}' },
  'not-an-object': { result: '[1,2]' },
  markup: {
    result: result({
      template_name: XSS,
      hostname: XSS,
      summary: { fail: 1 },
      findings: [{ title: XSS, impact: XSS, suggested_actions: [XSS], target_label: XSS, severity: XSS }],
      results: [{ check_id: XSS, check_name: XSS, status: XSS, summary: XSS, remediation: XSS, certainty: XSS, target_label: XSS,
        evidence: { alg_suspected: XSS } },
      { check_id: 'sip_cproxy_consistency', evidence: { inconsistent_responses: true, failing_cproxies: 1, total_cproxies_tested: 6, failing_cproxy_names: [XSS] } }],
      device_list: [{ ip: XSS, mac: XSS, vendor: XSS, device_type: XSS, hostname: XSS }],
    }),
    upload: { ok: false, error: XSS },
  },
  'error-text': { error: 'load template "nope": built-in template "nope" not found' },
  'progress-zero': {
    progress: [{ current: 1, total: 0, name: 'DNS resolution' }],
    hold_ms: 1500,
    result: result(),
  },
};
scans[XSS] = { result: result({ template_name: XSS }) };

let opened;
let page;

before(async () => {
  opened = await openCannedPage(scans);
  ({ page } = opened);
});

after(() => closeCannedPage(opened));

test('start-up lists the templates and goes idle', async () => {
  const options = await page.$$eval('#template-select option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, Object.keys(scans).map((n) => [n, n]));
  assert.equal(await visible(page, 'progress-wrap'), false);
  assert.equal(await page.title(), 'Corvane Scanner');
  assert.equal(await page.$eval('html', (h) => h.lang), 'en');
});

test('outcome rows, issue counts and next step', async () => {
  const cases = [
    ['outcome-fail', 'Action needed', 'Problems found that need review',
      'Corvane found 12 issues that may affect reliability, voice quality, or service reachability. The detailed evidence is ready for technical review.', '12', 'Do 1'],
    ['outcome-error-one', 'Action needed', 'Problems found that need review',
      'Corvane found 1 issue that may affect reliability, voice quality, or service reachability. The detailed evidence is ready for technical review.', '1',
      'Keep this scan as a baseline. If users still report symptoms, run from another location to compare the path.'],
    ['outcome-warn-one', 'Review recommended', 'Some items need attention',
      'Corvane did not find a hard failure, but 1 warning should be checked before treating this environment as clean.', '1', null],
    ['outcome-warn-two', 'Review recommended', 'Some items need attention',
      'Corvane did not find a hard failure, but 2 warnings should be checked before treating this environment as clean.', '2', null],
    // A scan without a single pass is never shown as a clean site.
    ['outcome-nothing-ran', 'Nothing tested', 'No check tested anything',
      "No check produced a result. This scan says nothing about the site: check the template's targets and checks, then scan again.", '0',
      'Check the template: its targets and the checks it enables, then scan again.'],
    ['outcome-all-skipped', 'Nothing tested', 'No check tested anything',
      "Every check that ran was skipped: it had nothing to test. This scan says nothing about the site: check the template's targets and checks, then scan again.", '0', null],
    ['outcome-clean', 'No urgent issues', 'No immediate problems found',
      'Corvane completed the configured checks without finding urgent issues. Keep the saved evidence as a baseline and compare it with future scans.', '0',
      'Use the dashboard to review the captured network picture: 3 nodes and 1 link were recorded for technicians.'],
    ['next-impact', null, null, null, '1', 'Calls drop'],
    ['next-camel', null, null, null, '1', 'Camel action'],
    ['next-default', null, null, null, '1', 'Review the top issue below and compare it with dashboard evidence.'],
  ];
  for (const [name, kicker, title, desc, issues, next] of cases) {
    await runScan(page, name);
    if (kicker) assert.equal(await text(page, '#outcome-kicker'), kicker, name);
    if (title) assert.equal(await text(page, '#outcome-title'), title, name);
    if (desc) assert.equal(await text(page, '#outcome-desc'), desc, name);
    assert.equal(await text(page, '#outcome-issues'), issues, name);
    if (next) assert.equal(await text(page, '#next-step-text'), next, name);
  }
  // The kicker is upper-cased by the style sheet only.
  assert.equal(await page.$eval('#outcome-kicker', (el) => getComputedStyle(el).textTransform), 'uppercase');
});

test('summary strip, meta line, duration and upload chip', async () => {
  await runScan(page, 'outcome-fail');
  const counts = await page.$$eval('#summary-strip .badge', (bs) => bs.map((b) => b.textContent.trim()));
  assert.deepEqual(counts, ['1 Pass', '2 Fail', '1 Warn', '0 Error', '3 Skip']);
  assert.equal(await text(page, '#scan-meta'), 'default | tech-pc | 12.3suploaded');
  assert.equal(await page.$eval('#scan-meta .upload-chip', (c) => c.className), 'upload-chip uploaded');

  await runScan(page, 'outcome-error-one');
  assert.equal(await page.$eval('#scan-meta .upload-chip', (c) => c.className), 'upload-chip failed');
  assert.equal(await text(page, '#scan-meta .upload-chip'), 'upload failed: post scan: 502 Bad Gateway');
  assert.equal(await page.$$eval('#scan-meta .upload-chip', (cs) => cs.length), 1);

  // No upload event: no chip, not even the previous scan's.
  await runScan(page, 'outcome-warn-one');
  assert.equal(await page.$$eval('#scan-meta .upload-chip', (cs) => cs.length), 0);

  await runScan(page, 'technical');
  assert.equal(await text(page, '#scan-meta'), 'default | tech-pc | 999ms');
  await runScan(page, 'bad-times');
  assert.equal(await text(page, '#scan-meta'), 'default | pc');
});

test('findings: 8 of 12 cards, tones and severity chips', async () => {
  await runScan(page, 'outcome-fail');
  assert.equal(await visible(page, 'findings-section'), true);
  assert.equal(await text(page, '#finding-count'), '12');
  assert.equal(await page.$$eval('#findings-body .finding-card', (cs) => cs.length), 8);
  assert.equal(await text(page, '#findings-body .finding-card:last-child .finding-title'), 'Finding 8');

  await runScan(page, 'finding-tones');
  const cards = await page.$$eval('#findings-body .finding-card', (cs) => cs.map((c) => [
    c.className, c.querySelector('.severity-chip').textContent, c.querySelector('.finding-title').textContent,
    c.querySelector('.finding-summary').textContent, c.querySelector('.finding-action') !== null,
    c.querySelector('.finding-context').textContent]));
  const review = 'Review the supporting evidence for this issue.';
  assert.deepEqual(cards, [
    ['finding-card fail', 'Warning', 'A', review, false, 'Finding'],
    ['finding-card warn', 'Review', 'Finding', review, false, 'Finding'],
    ['finding-card error', 'Low', 'Label', review, false, 'Label'],
    ['finding-card fail', 'Critical', 'cat', review, false, 'cat'],
    ['finding-card warn', 'Warning', 'dns', review, false, 'dns'],
  ]);
  await runScan(page, 'outcome-clean');
  assert.equal(await visible(page, 'findings-section'), false);
});

test('technical details grouped by category in order', async () => {
  await runScan(page, 'technical');
  const rows = await page.$$eval('#results-body > *', (els) => els.map((el) => el.classList.contains('category-header')
    ? `# ${el.textContent}`
    : [el.className.trim(), el.querySelector('.result-status').textContent, el.querySelector('.result-label').textContent,
      el.querySelector('.result-remediation')?.textContent ?? '', el.querySelector('.result-certainty')?.textContent ?? ''].join('|')));
  assert.deepEqual(rows, [
    '# DNS', 'result-row pass|PASS|example.test||[high]',
    '# Connectivity', 'result-row error|ERROR|sbc|Open 5060|', 'result-row pass|PASS|https://x||',
    '# VoIP / SIP', 'result-row skip|SKIP|SIP||',
    '# Performance', 'result-row fail|FAIL|Latency||',
    '# Discovery', 'result-row pass|PASS|Discovery||',
    '# Other', 'result-row warn|WARN|Mystery||',
  ]);
  assert.equal(await page.$eval('.result-certainty', (el) => el.title), 'high');
});

test('devices table and device-type labels', async () => {
  await runScan(page, 'outcome-clean');
  assert.equal(await visible(page, 'devices-section'), true);
  assert.equal(await text(page, '#device-count'), '3');
  assert.equal(await text(page, '#outcome-devices'), '3');
  assert.equal(await text(page, '#outcome-map'), '3');
  const rows = await page.$$eval('#devices-body tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));
  assert.deepEqual(rows, [
    ['10.0.0.20', '00:04:f2:aa:bb:cc', 'Polycom', 'Voip Phone', 'phone-1'],
    ['10.0.0.1', '-', 'unknown', 'Unknown', ''],
    ['10.0.0.30', '-', 'unknown', 'Nas-Box X2 A.B', ''],
  ]);
  assert.match(await page.$eval('#devices-body tr td.mono', (c) => getComputedStyle(c).fontFamily), /mono|Menlo|Consolas/i);
  await runScan(page, 'outcome-fail');
  assert.equal(await visible(page, 'devices-section'), false);
});

test('error state for a rejected scan, and a new scan hides it', async () => {
  await runScan(page, 'error-text');
  assert.equal(await visible(page, 'error-state'), true);
  assert.equal(await visible(page, 'results-wrap'), false);
  assert.equal(await text(page, '#error-msg'), 'load template "nope": built-in template "nope" not found');
  assert.equal(await page.$eval('#scan-btn', (b) => b.disabled), false);
  assert.equal(await visible(page, 'progress-wrap'), false);
  await runScan(page, 'outcome-clean');
  assert.equal(await visible(page, 'error-state'), false);
  assert.equal(await visible(page, 'results-wrap'), true);
});

test('error state for an error object from the transport', async () => {
  // A refusal of the program arrives as a text (above); a transport failure as an Error object.
  await page.route('**/api/Scan', (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'boom' }));
  try {
    await runScan(page, 'outcome-clean');
  } finally {
    await page.unroute('**/api/Scan');
  }
  assert.equal(await visible(page, 'error-state'), true);
  assert.equal(await text(page, '#error-msg'), 'corvane ui answered 500: boom');
  // The browser's own report of the failed request is expected here, once.
  const failed = opened.browser.problems.findIndex((p) => p.includes('status of 500'));
  assert.notEqual(failed, -1);
  opened.browser.problems.splice(failed, 1);
  // A name the back end does not know: the program's own error text.
  await page.evaluate(() => document.getElementById('template-select').add(new Option('unknown', 'unknown')));
  await runScan(page, 'unknown');
  assert.equal(await text(page, '#error-msg'), 'no canned scan for unknown');
});

test('results with missing fields still render', async () => {
  for (const name of ['missing-fields', 'not-an-object']) {
    await runScan(page, name);
    assert.equal(await visible(page, 'results-wrap'), true, name);
    assert.deepEqual(await page.$$eval('#summary-strip .badge', (bs) => bs.map((b) => b.textContent.trim())),
      ['0 Pass', '0 Fail', '0 Warn', '0 Error', '0 Skip']);
    assert.equal(await text(page, '#scan-meta'), '');
    assert.equal(await text(page, '.section-header'), 'BV VoIP Diagnostic Checklist');
    assert.equal(await visible(page, 'technical-section'), true);
    assert.equal(await text(page, '#results-body'), '');
    const statuses = await page.$$eval('.checklist-row', (rs) => rs.map((r) => r.className.replace('checklist-row ', '')));
    assert.deepEqual(statuses, Array(8).fill('checklist-unknown'));
    assert.equal(await text(page, '#outcome-kicker'), 'Nothing tested');
  }
});

test('markup in a result or a template name is shown as text', async () => {
  await page.selectOption('#template-select', XSS);
  assert.equal(await page.$eval('#template-select', (s) => s.selectedOptions[0].textContent), XSS);
  await runScan(page, 'markup');
  assert.equal(await page.$$eval('#results-wrap img', (imgs) => imgs.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await text(page, '.finding-title'), XSS);
  assert.equal(await text(page, '.finding-action'), XSS);
  assert.equal(await text(page, '#results-body .result-row:last-child .result-summary'), XSS);
  assert.equal(await text(page, '#results-body .result-row:last-child .result-status'), XSS.toUpperCase());
  assert.equal(await text(page, '#devices-body td'), XSS);
  assert.match(await text(page, '#scan-meta'), /^<img src=x onerror="window.__pwned=1"> \| <img/);
  assert.equal(await text(page, '#scan-meta .upload-chip'), `upload failed: ${XSS}`);
  const cproxy = await page.$$eval('.checklist-note', (ns) => ns.map((n) => n.textContent).find((t) => t.includes('cproxy IPs blocked')));
  assert.equal(cproxy, `1/6 cproxy IPs blocked on TCP 5060 (${XSS}) — outbound calls to blocked cproxies fail; inbound calls on the registered cproxy still work`);
  await runScan(page, XSS);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('progress event with total 0', async () => {
  await page.selectOption('#template-select', 'progress-zero');
  await page.click('#scan-btn');
  await page.waitForFunction(() => document.getElementById('progress-label').textContent === '[1/0] DNS resolution');
  assert.equal(await visible(page, 'progress-wrap'), true);
  assert.equal(await page.$eval('#progress-fill', (f) => f.style.width), '0%');
  assert.equal(await page.$eval('#scan-btn', (b) => b.disabled), true);
  assert.equal(await visible(page, 'results-wrap'), false);
  await page.waitForFunction(() => !document.getElementById('results-wrap').hidden);
  assert.equal(await visible(page, 'progress-wrap'), false);
});
