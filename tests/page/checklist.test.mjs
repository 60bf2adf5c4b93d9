// The VoIP checklist: evidence merging and the branches of its fourteen steps, each case a
// canned result whose rows are checked by label (null: the row must be absent).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { closeCannedPage, openCannedPage, runScan } from './harness.mjs';

const r = (check_id, evidence, fields = {}) => ({ check_id, status: 'pass', evidence, ...fields });
const cloud = (target_label, status, target = 'x:443') => ({ check_id: 'cloud_reachability', target_label, target, status });
const media = (evidence) => r('udp_media_probe', { packets_sent: 50, packets_received: 50, loss_pct: 0, ...evidence });

const cases = {
  'no evidence': {
    results: [],
    rows: [
      'SIP ALG|unknown|SIP OPTIONS probe did not run',
      'Double NAT|unknown|UDP media probe did not run',
      'UDP / RTP path|unknown|UDP media probe did not run (backend_url not configured)',
      'Cproxy consistency|unknown|Cproxy SBC consistency check did not run',
      'Starbridge TCP 2160|unknown|Starbridge check did not run or no results',
      'TCP idle timeout|unknown|UDP media probe did not run',
      'NTP / DTLS time sync|unknown|NTP probe did not run',
      'Rogue DHCP server|unknown|DHCP probe did not run',
    ],
  },
  'sip alg: later UDP result wins': {
    results: [r('sip_options', { alg_suspected: true, protocol: 'tcp' }), r('sip_options', { alg_suspected: false, protocol: 'udp' })],
    expect: { 'SIP ALG': 'pass|No Via host rewrite detected on TCP or UDP SIP' },
  },
  'sip alg udp': {
    results: [r('sip_options', { alg_suspected: true, protocol: 'udp' })],
    expect: { 'SIP ALG': 'fail|CONFIRMED on UDP path — root cause of one-way audio; disable SIP ALG on router' },
  },
  'sip alg tcp, list evidence reduced': {
    results: [r('sip_options', { alg_suspected: [true, false], protocol: ['tcp'] })],
    expect: { 'SIP ALG': 'warn|Suspected on TCP path (Via mismatch) — disable SIP ALG on router/firewall' },
  },
  'sip alg: a text "true" is not true': {
    results: [r('sip_options', { alg_suspected: 'true', protocol: 'udp' })],
    expect: { 'SIP ALG': 'pass|No Via host rewrite detected on TCP or UDP SIP' },
  },
  'sip alg: the mirror confirms what the OPTIONS probe cannot see': {
    results: [
      r('sip_options', { alg_suspected: false, protocol: 'udp' }),
      r('sip_alg_mirror', { alg_detected: true, protocol: 'udp' }, { status: 'fail' }),
      r('sip_alg_mirror', { alg_detected: false, protocol: 'tcp' }),
    ],
    expect: { 'SIP ALG': "fail|CONFIRMED by the probe's SIP mirror on UDP — the router rewrites SIP headers; disable SIP ALG on router" },
  },
  'sip alg: the mirror saw no rewrite, the OPTIONS probe did not run': {
    results: [r('sip_alg_mirror', { alg_detected: false, protocol: 'tcp' }), r('sip_alg_mirror', { alg_detected: false, protocol: 'udp' })],
    expect: { 'SIP ALG': "pass|No SIP header rewrite: the probe's SIP mirror received the headers unchanged" },
  },
  'sip alg: an unanswered mirror leaves the OPTIONS probe to judge': {
    results: [r('sip_options', { alg_suspected: true, protocol: 'tcp' }), r('sip_alg_mirror', { no_response: true, protocol: 'udp' }, { status: 'warn' })],
    expect: { 'SIP ALG': 'warn|Suspected on TCP path (Via mismatch) — disable SIP ALG on router/firewall' },
  },
  'double nat from media probe': {
    results: [media({ nat_type: 'double_nat' })],
    expect: { 'Double NAT': 'fail|detected: public IP is private/RFC1918 — put ISP modem in bridge/passthrough mode; RTP cannot traverse two NAT layers', 'Symmetric NAT': null },
  },
  'cgnat stun-confirmed, stun rtp open, vps blocked': {
    results: [r('stun_probe', { nat_type: 'cgnat', symmetric_nat_confirmed: false, rtp_range_udp_open: true }), media({ nat_type: 'nat', rtp_range_vps_open: false })],
    expect: {
      'CGNAT (ISP)': 'warn|STUN-confirmed: ISP carrier-grade NAT — Starbridge TCP 2160 must reach all cproxy IPs',
      'Double NAT': null,
      'Symmetric NAT': 'pass|External UDP port consistent across STUN servers — symmetric NAT not detected',
      'RTP port range (10k-65k)': 'pass|UDP reachable on port 19302 (in RTP range) (VPS port 50000 blocked)',
    },
  },
  'no nat, vps open': {
    results: [r('stun_probe', { nat_type: '', rtp_range_udp_open: true }), media({ nat_type: 'none', rtp_range_vps_open: true })],
    expect: {
      'Double NAT': 'pass|No NAT — public IP is on a local interface',
      'Symmetric NAT': null,
      'RTP port range (10k-65k)': 'pass|UDP reachable on port 19302 (in RTP range) + VPS port 50000 open',
    },
  },
  'single nat detected by vps probe': {
    results: [r('vps_probe', { nat_type: 'nat', one_way_audio_risk: false })],
    expect: {
      'Double NAT': 'pass|Single NAT (detected) — normal',
      'UDP / RTP path': 'pass|Bidirectional UDP confirmed by VPS probe',
      'RTP port range (10k-65k)': null,
    },
  },
  'symmetric nat confirmed with ports': {
    results: [r('stun_probe', { nat_type: 'symmetric_nat', symmetric_nat_confirmed: true, cloudflare_external_port: 40001, google_external_port: 40017, rtp_range_blocked: true })],
    expect: {
      'Double NAT': null,
      'Symmetric NAT': 'fail|CONFIRMED (ext port 40001 vs 40017) — Starbridge TCP 2160 is required; audio fails when Starbridge drops',
      'RTP port range (10k-65k)': 'fail|UDP blocked in RTP range: port 3478 open but port 19302 (in 10000-65000) blocked — open outbound UDP 10000-65000 on firewall',
    },
  },
  'symmetric nat confirmed, a port 0': {
    results: [r('stun_probe', { nat_type: 'symmetric_nat', symmetric_nat_confirmed: true, cloudflare_external_port: 0, google_external_port: 40017 })],
    expect: {
      'Symmetric NAT': 'fail|CONFIRMED — Starbridge TCP 2160 is required; audio fails when Starbridge drops',
      'RTP port range (10k-65k)': 'unknown|STUN to Google:19302 did not respond — may indicate RTP range blocking',
    },
  },
  'symmetric nat suspected without stun, unknown nat elsewhere': {
    results: [media({ nat_type: 'symmetric_nat', rtp_range_vps_open: null })],
    expect: {
      'Symmetric NAT': 'warn|Symmetric NAT suspected — verify Starbridge TCP 2160 reaches all cproxy IPs',
      'RTP port range (10k-65k)': 'warn|VPS port 50000 (in RTP range) not reachable — RTP range may be blocked',
    },
  },
  'nat type unknown': {
    results: [media({ nat_type: 'unknown', rtp_range_vps_open: true })],
    expect: {
      'Double NAT': 'unknown|NAT type could not be determined',
      'RTP port range (10k-65k)': 'pass|VPS port 50000 (in RTP range) reachable',
    },
  },
  'media: blocked udp, short nat timeout, isp modem': {
    results: [media({ packets_received: 0, nat_binding_timeout_detected: true, udp_blocking_source: 'isp_modem_all_udp', tcp_idle_timeout_detected: true, tcp_keepalive_survived_sec: 35 })],
    expect: {
      'UDP / RTP path': 'fail|0/50 UDP packets returned — firewall or ISP modem is blocking UDP; audio will be silent on all calls',
      'NAT timeout (hold/silence)': 'fail|SHORT NAT TIMEOUT: UDP binding expired after 18s silence — audio fails when calls go on hold; increase UDP idle timeout to 120s on firewall/router',
      'UDP block source': 'fail|ISP MODEM blocking ALL UDP (DNS port 53 also failed) — put modem in bridge mode or call ISP; customer firewall is not the cause',
      'TCP idle timeout': 'fail|DROPPED at 35s — firewall TCP idle timeout too short; Starbridge disconnects and calls drop mid-call; increase to 3600s',
    },
  },
  'media: heavy loss, firewall, keepalive skipped': {
    results: [media({ packets_received: 30, loss_pct: 40.4, nat_binding_timeout_detected: false, udp_blocking_source: 'firewall_voip_ports', tcp_idle_timeout_detected: false, tcp_keepalive_skipped: true, mtu_max_ok_bytes: 1200, mtu_fragmentation_detected: true })],
    expect: {
      'UDP / RTP path': 'fail|40% packet loss (30/50) — audio will be choppy or calls will drop',
      'NAT timeout (hold/silence)': 'pass|NAT binding survived 18s silence — hold/silence audio should be stable',
      'UDP block source': 'fail|Customer FIREWALL blocking VoIP UDP (DNS works fine) — open outbound UDP 10000-65000 on the firewall; ISP modem is not the cause',
      'TCP idle timeout': 'unknown|VPS TCP port 2160 not reachable — ensure ufw allows 2160/tcp on VPS',
      'UDP MTU / fragmentation': 'warn|Large UDP packets dropped — max working size: 1200B; wideband/video codec RTP will fail; check ISP modem SPI and firewall UDP size limits',
    },
  },
  'media: some loss, held, mtu fine, not detected': {
    results: [media({ packets_received: '47', loss_pct: '6.25', udp_blocking_source: 'not_detected', tcp_idle_timeout_detected: null, tcp_keepalive_survived_sec: 35, mtu_max_ok_bytes: 1400 })],
    expect: {
      'UDP / RTP path': 'warn|6.3% packet loss (47/50) — call quality may degrade',
      'UDP block source': null,
      'NAT timeout (hold/silence)': null,
      'TCP idle timeout': 'pass|TCP connection held for 35s on port 2160 — firewall TCP timeout will not drop Starbridge',
      'UDP MTU / fragmentation': 'pass|1400-byte UDP packets echoed — no fragmentation issue detected',
    },
  },
  'media: degraded direction, no hold result, small mtu': {
    results: [media({ media_direction: 'degraded', mtu_max_ok_bytes: 1000 })],
    expect: {
      'UDP / RTP path': 'warn|0.0% packet loss (50/50) — call quality may degrade',
      'TCP idle timeout': 'unknown|TCP hold-alive result not available',
      'UDP MTU / fragmentation': null,
    },
  },
  'media: clean': {
    results: [media({})],
    expect: { 'UDP / RTP path': 'pass|50/50 UDP packets echoed — bidirectional UDP path confirmed working' },
  },
  'vps: outbound, inbound and no data': {
    results: [r('vps_probe', { one_way_audio_risk: true, media_direction: 'customer_to_cloud' })],
    expect: { 'UDP / RTP path': 'fail|VPS probe: outbound UDP blocked — firewall or ISP modem blocking media' },
  },
  'vps inbound': {
    results: [r('vps_probe', { one_way_audio_risk: true, media_direction: 'cloud_to_customer' })],
    expect: { 'UDP / RTP path': 'fail|VPS probe: inbound UDP blocked — firewall blocking cloud-to-customer RTP' },
  },
  'vps no data': {
    results: [r('vps_probe', { server: 'primary' })],
    expect: { 'UDP / RTP path': 'unknown|VPS probe ran but no directional data' },
  },
  'cproxy partial without names': {
    results: [r('sip_cproxy_consistency', { inconsistent_responses: true, failing_cproxies: 2, total_cproxies_tested: 6, failing_cproxy_names: [] })],
    expect: { 'Cproxy consistency': 'fail|2/6 cproxy IPs blocked on TCP 5060 — outbound calls to blocked cproxies fail; inbound calls on the registered cproxy still work' },
  },
  'cproxy all blocked': {
    results: [r('sip_cproxy_consistency', { inconsistent_responses: false, failing_cproxies: 6, total_cproxies_tested: 6 })],
    expect: { 'Cproxy consistency': 'fail|All 6 cproxy IPs unreachable on TCP 5060 — no calls will work' },
  },
  'cproxy fine': {
    results: [r('sip_cproxy_consistency', { inconsistent_responses: false, failing_cproxies: 0, total_cproxies_tested: 6 })],
    expect: { 'Cproxy consistency': 'pass|All 6 cproxy SBC IPs reachable on TCP 5060 — outbound calls can reach any cproxy' },
  },
  'starbridge and provisioning': {
    results: [
      cloud('Varo2Diro Provisioning (HTTPS)', 'error'),
      cloud('Varo2Diro Provisioning (HTTP)', 'pass'),
      cloud('Starbridge cproxy1-chi (TCP 2160)', 'pass'),
      cloud('Starbridge cproxy2-chi (TCP 2160)', 'fail'),
      cloud('', 'error', '198.18.4.12:2160'),
      cloud('Starbridge cproxy3 (TCP 2160)', 'skip'),
    ],
    expect: {
      'Starbridge TCP 2160': 'fail|2/3 cproxy endpoints blocked — open outbound TCP 2160 to 198.18.4.0/22',
      'SIP provisioning': 'fail|poly-provisioning.bv.example:443 unreachable — phones cannot download config and will not register',
    },
  },
  'starbridge reachable, provisioning reachable': {
    results: [cloud('Varo2Diro Provisioning (HTTPS)', 'warn'), cloud('Starbridge a', 'pass', 'h:2160'), cloud('Starbridge b (TCP 2160)', 'pass')],
    expect: {
      'Starbridge TCP 2160': 'pass|All 2 cproxy Starbridge endpoints reachable',
      'SIP provisioning': 'pass|poly-provisioning.bv.example:443 reachable',
    },
  },
  'provisioning only by target_label': {
    results: [cloud('', 'fail', 'Provisioning:443')],
    expect: { 'SIP provisioning': null, 'Starbridge TCP 2160': 'unknown|Starbridge check did not run or no results' },
  },
  'ntp blocked': { results: [r('ntp_probe', { ntp_blocked: true, clock_skew_risk: 'critical' })], expect: { 'NTP / DTLS time sync': 'fail|UDP 123 blocked — DTLS/SRTP handshake will fail → no audio on all calls' } },
  'ntp critical': { results: [r('ntp_probe', { ntp_blocked: false, clock_skew_risk: 'critical' })], expect: { 'NTP / DTLS time sync': 'fail|Clock offset >30s — DTLS certificate validation will fail → no audio' } },
  'ntp elevated': { results: [r('ntp_probe', { clock_skew_risk: 'elevated' })], expect: { 'NTP / DTLS time sync': 'warn|Clock offset 5-30s — may cause intermittent DTLS issues on some phone firmware' } },
  'ntp fine': { results: [r('ntp_probe', { clock_skew_risk: 'normal' })], expect: { 'NTP / DTLS time sync': 'pass|NTP reachable, clock offset within normal range' } },
  'dhcp rogue': { results: [r('dhcp_probe', { offers_received: 2, issues: ['server 10.0.0.9 is NOT on the local subnet'] })], expect: { 'Rogue DHCP server': 'fail|2 DHCP servers responded — phones may receive wrong IP/gateway/DNS/provisioning server' } },
  'dhcp off-subnet in first issue only': {
    results: [r('dhcp_probe', { offers_received: 1, issues: ['server 10.0.0.9 is NOT on the local subnet', 'other'] })],
    expect: { 'DHCP off-subnet server': 'warn|DHCP server not on local subnet — possible misconfiguration or rogue device', 'Rogue DHCP server': null },
  },
  'dhcp off-subnet only in second issue': {
    results: [r('dhcp_probe', { offers_received: 1, issues: ['lease ok', 'server is NOT on the local subnet'] })],
    expect: { 'Rogue DHCP server': 'pass|Single DHCP server detected' },
  },
};

let opened;
let page;

before(async () => {
  const scans = {};
  for (const [name, c] of Object.entries(cases)) scans[name] = { result: { summary: {}, results: c.results } };
  opened = await openCannedPage(scans);
  ({ page } = opened);
});

after(() => closeCannedPage(opened));

async function rows() {
  return page.$$eval('.checklist-row', (rs) => rs.map((row) => {
    const status = [...row.classList].find((c) => c !== 'checklist-row').replace('checklist-', '');
    const badge = row.querySelector('.checklist-badge');
    return {
      line: `${row.querySelector('.checklist-label').textContent}|${status}|${row.querySelector('.checklist-note').textContent}`,
      badge: badge.textContent,
      badgeClass: badge.className,
    };
  }));
}

test('checklist steps', async () => {
  const badges = { pass: 'OK', fail: 'FAIL', warn: 'WARN', unknown: '?' };
  for (const [name, c] of Object.entries(cases)) {
    await runScan(page, name);
    const got = await rows();
    assert.equal(await page.$eval('#voip-checklist-section', (s) => s.hidden), false, name);
    for (const row of got) {
      const status = row.line.split('|')[1];
      assert.equal(row.badge, badges[status], `${name}: ${row.line}`);
      assert.equal(row.badgeClass, `checklist-badge checklist-badge-${status}`, name);
    }
    if (c.rows) assert.deepEqual(got.map((g) => g.line), c.rows, name);
    for (const [label, want] of Object.entries(c.expect ?? {})) {
      const found = got.filter((g) => g.line.split('|')[0] === label).map((g) => g.line);
      assert.deepEqual(found, want === null ? [] : [`${label}|${want}`], `${name}: ${label}`);
    }
  }
});

test('checklist rows are tinted by status', async () => {
  await runScan(page, 'media: blocked udp, short nat timeout, isp modem');
  const styles = await page.$$eval('.checklist-row', (rs) => rs.map((r) => [r.className, getComputedStyle(r).borderLeftWidth, getComputedStyle(r).borderLeftColor]));
  const fail = styles.find(([c]) => c.endsWith('checklist-fail'));
  assert.deepEqual(fail.slice(1), ['3px', 'rgb(191, 58, 50)']);
  const unknown = styles.find(([c]) => c.endsWith('checklist-unknown'));
  assert.equal(unknown[2], 'rgba(0, 0, 0, 0)');
});
