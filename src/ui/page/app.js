// The page's script: template list, scan button, progress, and the rendering of a ScanResult.
// It talks to the program only through window.corvane (bridge.js): App.ListTemplates(),
// App.Scan(template, advanced) and the events "scan:progress" and "scan:upload".
//
// Every value taken from a result or from the template list goes into markup through esc();
// values set with textContent need no escaping. No inline script and no eval, so the page runs
// under a strict Content-Security-Policy.
(() => {
  'use strict';

  const CATEGORY_MAP = {
    dns: 'DNS',
    tcp_port: 'Connectivity',
    cloud_reachability: 'Connectivity',
    sip_options: 'VoIP / SIP',
    dhcp_probe: 'VoIP / SIP',
    ntp_probe: 'VoIP / SIP',
    udp_media_probe: 'VoIP / SIP',
    stun_probe: 'VoIP / SIP',
    sip_cproxy_consistency: 'VoIP / SIP',
    sip_alg_mirror: 'VoIP / SIP',
    latency: 'Performance',
    vps_probe: 'Performance',
    discovery: 'Discovery',
  };
  const CATEGORY_ORDER = ['DNS', 'Connectivity', 'VoIP / SIP', 'Performance', 'Discovery', 'Other'];

  // The provider of the "bv" profile: its SBC network and its phone-provisioning endpoint
  // (the same values as src/model/provider.h; a test keeps them equal).
  const PROVIDER_SBC_BLOCK = '198.18.4.0/22';
  const PROVISIONING_ENDPOINT = 'poly-provisioning.bv.example:443';

  const MAX_FINDING_CARDS = 8;

  // The latest "scan:upload" payload; cleared when a scan starts.
  let latestUploadEvent = null;

  const $ = (id) => document.getElementById(id);
  const show = (id, on) => { $(id).hidden = !on; };

  // ---- small helpers -------------------------------------------------------------------

  function esc(value) {
    if (value === undefined || value === null) return '';
    return String(value)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
  }

  function numberValue(value) {
    if (value === undefined || value === null || value === '' || value === 0) return 0;
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }

  function plural(count) {
    return count === 1 ? '' : 's';
  }

  function text(value) {
    if (value === undefined || value === null) return '';
    return String(value);
  }

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function list(value) {
    return Array.isArray(value) ? value : [];
  }

  function formatDuration(ms) {
    if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return '';
    if (ms < 1000) return `${Math.floor(ms)}ms`;
    return `${(ms / 1000).toFixed(1)}s`;
  }

  // Milliseconds since the epoch of an RFC 3339 time (any number of fraction digits, which
  // not every engine's Date.parse accepts), or NaN.
  const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;
  function parseTime(value) {
    if (typeof value !== 'string') return NaN;
    const m = RFC3339.exec(value);
    if (!m) return NaN;
    const [y, mo, d, h, mi, s] = m.slice(1, 7).map(Number);
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return NaN;
    let ms = Date.UTC(y, mo - 1, d, h, mi, s);
    if (m[7]) ms += Number(`0.${m[7]}`) * 1000;
    if (!m[8]) {
      const offset = (Number(m[10]) * 60 + Number(m[11])) * 60000;
      ms -= m[9] === '+' ? offset : -offset;
    }
    return ms;
  }

  function categoryFor(checkID) {
    return Object.prototype.hasOwnProperty.call(CATEGORY_MAP, checkID) ? CATEGORY_MAP[checkID] : 'Other';
  }

  function firstSuggestedAction(finding) {
    if (!isObject(finding)) return '';
    const actions = finding.suggested_actions !== undefined ? finding.suggested_actions : finding.suggestedActions;
    return Array.isArray(actions) && actions.length > 0 ? text(actions[0]) : '';
  }

  function findingTone(finding) {
    const status = text(finding.status).toLowerCase();
    const severity = text(finding.severity).toLowerCase();
    if (status === 'fail' || severity === 'critical' || severity === 'error' || severity === 'high') return 'fail';
    if (status === 'error') return 'error';
    return 'warn';
  }

  function severityLabel(finding) {
    const value = (text(finding.severity) || text(finding.status) || 'issue').toLowerCase();
    switch (value) {
      case 'critical': return 'Critical';
      case 'error': case 'fail': case 'high': return 'Issue';
      case 'warning': case 'warn': case 'medium': return 'Warning';
      case 'low': return 'Low';
      default: return 'Review';
    }
  }

  function deviceTypeLabel(type) {
    const s = text(type).replace(/_/g, ' ');
    let out = '';
    let inWord = false;
    for (const ch of s) {
      out += inWord ? ch : ch.toUpperCase();
      inWord = /[A-Za-z0-9_]/.test(ch);
    }
    return out;
  }

  // ---- states --------------------------------------------------------------------------

  function setProgress(percent, label) {
    $('progress-fill').style.width = `${percent}%`;
    $('progress-label').textContent = label;
  }

  function setScanning(on) {
    $('scan-btn').disabled = on;
    show('progress-wrap', on);
    if (on) {
      latestUploadEvent = null;
      setProgress(0, 'Starting...');
      show('idle-state', false);
      show('results-wrap', false);
      show('error-state', false);
    }
  }

  function showError(err) {
    let message;
    if (typeof err === 'string') {
      message = err;
    } else if (err && err.message) {
      message = text(err.message);
    } else {
      message = text(err);
    }
    $('error-msg').textContent = message;
    show('idle-state', false);
    show('results-wrap', false);
    show('error-state', true);
  }

  function onProgress(event) {
    const e = isObject(event) ? event : {};
    const current = numberValue(e.current);
    const total = numberValue(e.total);
    const percent = total > 0 ? Math.min(100, Math.max(0, (current / total) * 100)) : 0;
    setProgress(percent, `[${text(e.current)}/${text(e.total)}] ${text(e.name)}`);
  }

  function onUpload(event) {
    latestUploadEvent = isObject(event) ? event : { ok: false, error: 'malformed upload event' };
    renderUploadChip();
  }

  // ---- rendering -----------------------------------------------------------------------

  function renderResults(result) {
    const r = isObject(result) ? result : {};
    const summary = isObject(r.summary) ? r.summary : {};
    for (const key of ['pass', 'fail', 'warn', 'error', 'skip']) {
      $(`sum-${key}`).textContent = String(numberValue(summary[key]));
    }

    const started = parseTime(r.scan_started_at);
    const completed = parseTime(r.scan_completed_at);
    const duration = Number.isNaN(started) || Number.isNaN(completed) ? '' : formatDuration(completed - started);
    $('scan-meta').textContent = [text(r.template_name), text(r.hostname), duration]
      .filter((part) => part !== '')
      .join(' | ');
    renderUploadChip();

    renderOutcome(r);
    renderVoIPChecklist(r);
    renderFindings(r);
    renderTechnicalResults(r);
    renderDevices(r);

    show('idle-state', false);
    show('error-state', false);
    show('results-wrap', true);
  }

  function renderOutcome(r) {
    const summary = isObject(r.summary) ? r.summary : {};
    const fail = numberValue(summary.fail);
    const warn = numberValue(summary.warn);
    const error = numberValue(summary.error);
    const findings = list(r.findings);
    const issues = findings.length !== 0 ? findings.length : fail + warn + error;
    const topology = isObject(r.topology) ? r.topology : {};
    const nodes = list(topology.nodes).length;
    const edges = list(topology.edges).length;

    $('outcome-issues').textContent = String(issues);
    $('outcome-devices').textContent = String(list(r.device_list).length);
    $('outcome-map').textContent = String(nodes);

    let kicker, title, desc;
    if (fail + error > 0) {
      kicker = 'Action needed';
      title = 'Problems found that need review';
      desc = `Corvane found ${issues} issue${plural(issues)} that may affect reliability, voice quality, or service reachability. The detailed evidence is ready for technical review.`;
    } else if (warn > 0) {
      kicker = 'Review recommended';
      title = 'Some items need attention';
      desc = `Corvane did not find a hard failure, but ${issues} warning${plural(issues)} should be checked before treating this environment as clean.`;
    } else if (numberValue(summary.pass) === 0 && findings.length === 0) {
      // Without a single pass or finding nothing was shown: no check ran, or every result was
      // skipped because the template gave it nothing to test. That is not a clean site.
      kicker = 'Nothing tested';
      title = 'No check tested anything';
      desc = `${numberValue(summary.total) === 0 ? 'No check produced a result.' : 'Every check that ran was skipped: it had nothing to test.'} This scan says nothing about the site: check the template's targets and checks, then scan again.`;
    } else {
      kicker = 'No urgent issues';
      title = 'No immediate problems found';
      desc = 'Corvane completed the configured checks without finding urgent issues. Keep the saved evidence as a baseline and compare it with future scans.';
    }
    $('outcome-kicker').textContent = kicker;
    $('outcome-title').textContent = title;
    $('outcome-desc').textContent = desc;

    let next;
    if (findings.length > 0) {
      const first = isObject(findings[0]) ? findings[0] : {};
      next = firstSuggestedAction(first) || text(first.impact) ||
        'Review the top issue below and compare it with dashboard evidence.';
    } else if (kicker === 'Nothing tested') {
      next = 'Check the template: its targets and the checks it enables, then scan again.';
    } else if (nodes > 0 || edges > 0) {
      next = `Use the dashboard to review the captured network picture: ${nodes} node${plural(nodes)} and ${edges} link${plural(edges)} were recorded for technicians.`;
    } else {
      next = 'Keep this scan as a baseline. If users still report symptoms, run from another location to compare the path.';
    }
    $('next-step-text').textContent = next;
  }

  // Evidence of every check, merged in result order: later results overwrite earlier values
  // under the same key, and a non-empty list stands for its first element.
  function mergeEvidence(results) {
    const merged = {};
    for (const result of results) {
      if (!isObject(result)) continue;
      const id = text(result.check_id);
      if (id === '') continue;
      if (!Object.prototype.hasOwnProperty.call(merged, id)) merged[id] = {};
      if (!isObject(result.evidence)) continue;
      for (const [key, value] of Object.entries(result.evidence)) {
        merged[id][key] = Array.isArray(value) && value.length > 0 ? value[0] : value;
      }
    }
    return merged;
  }

  function checklistItems(r) {
    const results = list(r.results);
    const merged = mergeEvidence(results);
    const ev = (check) => (Object.prototype.hasOwnProperty.call(merged, check) ? merged[check] : {});
    const has = (check) => Object.keys(ev(check)).length > 0;
    const present = (check, key) => Object.prototype.hasOwnProperty.call(ev(check), key);
    const isTrue = (check, key) => ev(check)[key] === true;
    const isFalse = (check, key) => ev(check)[key] === false;
    const num = (check, key) => numberValue(ev(check)[key]);
    const filled = (v) => v !== undefined && v !== null && v !== '';

    let nat = '';
    for (const check of ['stun_probe', 'udp_media_probe', 'vps_probe']) {
      const v = ev(check).nat_type;
      if (filled(v)) { nat = text(v); break; }
    }
    const src = has('stun_probe') ? 'STUN-confirmed' : 'detected';

    const items = [];
    const add = (label, status, note) => items.push({ label, status, note });

    // 1. SIP ALG: the SIP OPTIONS probe, and the probe's SIP mirror where it ran and answered
    // (it sees rewrites that the OPTIONS probe cannot, so its confirmation comes first).
    const mirrored = results.filter((x) => isObject(x) && text(x.check_id) === 'sip_alg_mirror' &&
      isObject(x.evidence) && typeof x.evidence.alg_detected === 'boolean');
    const mirrorALG = mirrored.find((x) => x.evidence.alg_detected === true);
    if (mirrorALG) {
      add('SIP ALG', 'fail', `CONFIRMED by the probe's SIP mirror on ${text(mirrorALG.evidence.protocol).toUpperCase()} — the router rewrites SIP headers; disable SIP ALG on router`);
    } else if (!has('sip_options') && mirrored.length === 0) {
      add('SIP ALG', 'unknown', 'SIP OPTIONS probe did not run');
    } else if (isTrue('sip_options', 'alg_suspected') && ev('sip_options').protocol === 'udp') {
      add('SIP ALG', 'fail', 'CONFIRMED on UDP path — root cause of one-way audio; disable SIP ALG on router');
    } else if (isTrue('sip_options', 'alg_suspected') && ev('sip_options').protocol === 'tcp') {
      add('SIP ALG', 'warn', 'Suspected on TCP path (Via mismatch) — disable SIP ALG on router/firewall');
    } else if (mirrored.length > 0) {
      add('SIP ALG', 'pass', "No SIP header rewrite: the probe's SIP mirror received the headers unchanged");
    } else {
      add('SIP ALG', 'pass', 'No Via host rewrite detected on TCP or UDP SIP');
    }

    // 2. NAT type
    if (!has('stun_probe') && !has('udp_media_probe') && !has('vps_probe')) {
      add('Double NAT', 'unknown', 'UDP media probe did not run');
    } else if (nat === 'double_nat') {
      add('Double NAT', 'fail', `${src}: public IP is private/RFC1918 — put ISP modem in bridge/passthrough mode; RTP cannot traverse two NAT layers`);
    } else if (nat === 'cgnat') {
      add('CGNAT (ISP)', 'warn', `${src}: ISP carrier-grade NAT — Starbridge TCP 2160 must reach all cproxy IPs`);
    } else if (nat === 'none') {
      add('Double NAT', 'pass', 'No NAT — public IP is on a local interface');
    } else if (nat === 'nat') {
      add('Double NAT', 'pass', `Single NAT (${src}) — normal`);
    } else if (nat !== 'symmetric_nat') {
      add('Double NAT', 'unknown', 'NAT type could not be determined');
    }

    // 3. Symmetric NAT
    if (has('stun_probe') && isTrue('stun_probe', 'symmetric_nat_confirmed')) {
      const cf = ev('stun_probe').cloudflare_external_port;
      const g = ev('stun_probe').google_external_port;
      const usable = (v) => filled(v) && v !== 0 && v !== '0';
      const ports = present('stun_probe', 'cloudflare_external_port') && present('stun_probe', 'google_external_port') &&
        usable(cf) && usable(g) ? ` (ext port ${text(cf)} vs ${text(g)})` : '';
      add('Symmetric NAT', 'fail', `CONFIRMED${ports} — Starbridge TCP 2160 is required; audio fails when Starbridge drops`);
    } else if (has('stun_probe') && isFalse('stun_probe', 'symmetric_nat_confirmed') && nat !== 'symmetric_nat') {
      add('Symmetric NAT', 'pass', 'External UDP port consistent across STUN servers — symmetric NAT not detected');
    } else if (!has('stun_probe') && nat === 'symmetric_nat') {
      add('Symmetric NAT', 'warn', 'Symmetric NAT suspected — verify Starbridge TCP 2160 reaches all cproxy IPs');
    }

    // 4. RTP port range
    const rtpLabel = 'RTP port range (10k-65k)';
    if (has('stun_probe') && isTrue('stun_probe', 'rtp_range_blocked')) {
      add(rtpLabel, 'fail', 'UDP blocked in RTP range: port 3478 open but port 19302 (in 10000-65000) blocked — open outbound UDP 10000-65000 on firewall');
    } else if (has('stun_probe') && isTrue('stun_probe', 'rtp_range_udp_open')) {
      let vps = '';
      if (isTrue('udp_media_probe', 'rtp_range_vps_open')) vps = ' + VPS port 50000 open';
      else if (isFalse('udp_media_probe', 'rtp_range_vps_open')) vps = ' (VPS port 50000 blocked)';
      add(rtpLabel, 'pass', `UDP reachable on port 19302 (in RTP range)${vps}`);
    } else if (has('stun_probe')) {
      add(rtpLabel, 'unknown', 'STUN to Google:19302 did not respond — may indicate RTP range blocking');
    } else if (has('udp_media_probe') && present('udp_media_probe', 'rtp_range_vps_open')) {
      if (isTrue('udp_media_probe', 'rtp_range_vps_open')) {
        add(rtpLabel, 'pass', 'VPS port 50000 (in RTP range) reachable');
      } else {
        add(rtpLabel, 'warn', 'VPS port 50000 (in RTP range) not reachable — RTP range may be blocked');
      }
    }

    // 5. NAT timeout
    if (has('udp_media_probe') && present('udp_media_probe', 'nat_binding_timeout_detected')) {
      if (isTrue('udp_media_probe', 'nat_binding_timeout_detected')) {
        add('NAT timeout (hold/silence)', 'fail', 'SHORT NAT TIMEOUT: UDP binding expired after 18s silence — audio fails when calls go on hold; increase UDP idle timeout to 120s on firewall/router');
      } else {
        add('NAT timeout (hold/silence)', 'pass', 'NAT binding survived 18s silence — hold/silence audio should be stable');
      }
    }

    // 6. UDP block source
    if (has('udp_media_probe')) {
      const source = ev('udp_media_probe').udp_blocking_source;
      if (source === 'isp_modem_all_udp') {
        add('UDP block source', 'fail', 'ISP MODEM blocking ALL UDP (DNS port 53 also failed) — put modem in bridge mode or call ISP; customer firewall is not the cause');
      } else if (source === 'firewall_voip_ports') {
        add('UDP block source', 'fail', 'Customer FIREWALL blocking VoIP UDP (DNS works fine) — open outbound UDP 10000-65000 on the firewall; ISP modem is not the cause');
      }
    }

    // 7. UDP / RTP path
    const pathLabel = 'UDP / RTP path';
    const sent = num('udp_media_probe', 'packets_sent');
    const received = num('udp_media_probe', 'packets_received');
    const loss = num('udp_media_probe', 'loss_pct');
    if (has('udp_media_probe')) {
      if (isTrue('udp_media_probe', 'udp_rtp_blocked') || (sent > 0 && received === 0)) {
        add(pathLabel, 'fail', `0/${sent} UDP packets returned — firewall or ISP modem is blocking UDP; audio will be silent on all calls`);
      } else if (loss > 30) {
        add(pathLabel, 'fail', `${loss.toFixed(0)}% packet loss (${received}/${sent}) — audio will be choppy or calls will drop`);
      } else if (loss > 5 || ev('udp_media_probe').media_direction === 'degraded') {
        add(pathLabel, 'warn', `${loss.toFixed(1)}% packet loss (${received}/${sent}) — call quality may degrade`);
      } else {
        add(pathLabel, 'pass', `${received}/${sent} UDP packets echoed — bidirectional UDP path confirmed working`);
      }
    } else if (has('vps_probe')) {
      if (isTrue('vps_probe', 'one_way_audio_risk') && ev('vps_probe').media_direction === 'customer_to_cloud') {
        add(pathLabel, 'fail', 'VPS probe: outbound UDP blocked — firewall or ISP modem blocking media');
      } else if (isTrue('vps_probe', 'one_way_audio_risk')) {
        add(pathLabel, 'fail', 'VPS probe: inbound UDP blocked — firewall blocking cloud-to-customer RTP');
      } else if (isFalse('vps_probe', 'one_way_audio_risk')) {
        add(pathLabel, 'pass', 'Bidirectional UDP confirmed by VPS probe');
      } else {
        add(pathLabel, 'unknown', 'VPS probe ran but no directional data');
      }
    } else {
      add(pathLabel, 'unknown', 'UDP media probe did not run (backend_url not configured)');
    }

    // 8. Cproxy consistency
    const cproxy = 'sip_cproxy_consistency';
    const failing = num(cproxy, 'failing_cproxies');
    const total = num(cproxy, 'total_cproxies_tested');
    if (!has(cproxy)) {
      add('Cproxy consistency', 'unknown', 'Cproxy SBC consistency check did not run');
    } else if (isTrue(cproxy, 'inconsistent_responses')) {
      const names = text(ev(cproxy).failing_cproxy_names);
      const suffix = names !== '' ? ` (${names})` : '';
      add('Cproxy consistency', 'fail', `${failing}/${total} cproxy IPs blocked on TCP 5060${suffix} — outbound calls to blocked cproxies fail; inbound calls on the registered cproxy still work`);
    } else if (failing === total && total > 0) {
      add('Cproxy consistency', 'fail', `All ${total} cproxy IPs unreachable on TCP 5060 — no calls will work`);
    } else {
      add('Cproxy consistency', 'pass', `All ${total} cproxy SBC IPs reachable on TCP 5060 — outbound calls can reach any cproxy`);
    }

    // 9. Starbridge TCP 2160
    const cloud = results.filter((res) => isObject(res) && res.check_id === 'cloud_reachability');
    let ok = 0;
    let blocked = 0;
    for (const res of cloud) {
      const label = text(res.target_label) || text(res.target);
      if (!label.includes('2160') && !text(res.target).includes(':2160')) continue;
      if (res.status === 'pass') ok++;
      else if (res.status === 'fail' || res.status === 'error') blocked++;
    }
    if (blocked > 0) {
      add('Starbridge TCP 2160', 'fail', `${blocked}/${blocked + ok} cproxy endpoints blocked — open outbound TCP 2160 to ${PROVIDER_SBC_BLOCK}`);
    } else if (ok > 0) {
      add('Starbridge TCP 2160', 'pass', `All ${ok} cproxy Starbridge endpoints reachable`);
    } else {
      add('Starbridge TCP 2160', 'unknown', 'Starbridge check did not run or no results');
    }

    // 10. UDP MTU / fragmentation
    if (has('udp_media_probe') && present('udp_media_probe', 'mtu_max_ok_bytes')) {
      const max = num('udp_media_probe', 'mtu_max_ok_bytes');
      if (isTrue('udp_media_probe', 'mtu_fragmentation_detected')) {
        add('UDP MTU / fragmentation', 'warn', `Large UDP packets dropped — max working size: ${max}B; wideband/video codec RTP will fail; check ISP modem SPI and firewall UDP size limits`);
      } else if (max >= 1400) {
        add('UDP MTU / fragmentation', 'pass', '1400-byte UDP packets echoed — no fragmentation issue detected');
      }
    }

    // 11. TCP idle timeout
    const sec = num('udp_media_probe', 'tcp_keepalive_survived_sec');
    if (has('udp_media_probe') && present('udp_media_probe', 'tcp_idle_timeout_detected')) {
      if (isTrue('udp_media_probe', 'tcp_idle_timeout_detected')) {
        add('TCP idle timeout', 'fail', `DROPPED at ${sec}s — firewall TCP idle timeout too short; Starbridge disconnects and calls drop mid-call; increase to 3600s`);
      } else if (isTrue('udp_media_probe', 'tcp_keepalive_skipped')) {
        add('TCP idle timeout', 'unknown', 'VPS TCP port 2160 not reachable — ensure ufw allows 2160/tcp on VPS');
      } else {
        add('TCP idle timeout', 'pass', `TCP connection held for ${sec}s on port 2160 — firewall TCP timeout will not drop Starbridge`);
      }
    } else if (has('udp_media_probe')) {
      add('TCP idle timeout', 'unknown', 'TCP hold-alive result not available');
    } else {
      add('TCP idle timeout', 'unknown', 'UDP media probe did not run');
    }

    // 12. NTP / DTLS time sync
    const ntpLabel = 'NTP / DTLS time sync';
    if (!has('ntp_probe')) {
      add(ntpLabel, 'unknown', 'NTP probe did not run');
    } else if (isTrue('ntp_probe', 'ntp_blocked')) {
      add(ntpLabel, 'fail', 'UDP 123 blocked — DTLS/SRTP handshake will fail → no audio on all calls');
    } else if (ev('ntp_probe').clock_skew_risk === 'critical') {
      add(ntpLabel, 'fail', 'Clock offset >30s — DTLS certificate validation will fail → no audio');
    } else if (ev('ntp_probe').clock_skew_risk === 'elevated') {
      add(ntpLabel, 'warn', 'Clock offset 5-30s — may cause intermittent DTLS issues on some phone firmware');
    } else {
      add(ntpLabel, 'pass', 'NTP reachable, clock offset within normal range');
    }

    // 13. DHCP
    const offers = num('dhcp_probe', 'offers_received');
    if (!has('dhcp_probe')) {
      add('Rogue DHCP server', 'unknown', 'DHCP probe did not run');
    } else if (offers > 1) {
      add('Rogue DHCP server', 'fail', `${offers} DHCP servers responded — phones may receive wrong IP/gateway/DNS/provisioning server`);
    } else if (text(ev('dhcp_probe').issues).includes('NOT on the local subnet')) {
      add('DHCP off-subnet server', 'warn', 'DHCP server not on local subnet — possible misconfiguration or rogue device');
    } else {
      add('Rogue DHCP server', 'pass', 'Single DHCP server detected');
    }

    // 14. SIP provisioning
    const provisioning = cloud.find((res) => text(res.target_label).includes('Provisioning'));
    if (provisioning) {
      if (provisioning.status === 'fail' || provisioning.status === 'error') {
        add('SIP provisioning', 'fail', `${PROVISIONING_ENDPOINT} unreachable — phones cannot download config and will not register`);
      } else {
        add('SIP provisioning', 'pass', `${PROVISIONING_ENDPOINT} reachable`);
      }
    }
    return items;
  }

  function renderVoIPChecklist(r) {
    const items = checklistItems(r);
    const badges = { pass: 'OK', fail: 'FAIL', warn: 'WARN' };
    $('voip-checklist-body').innerHTML = items.map((item) => `
      <div class="checklist-row checklist-${esc(item.status)}">
        <span class="checklist-label">${esc(item.label)}</span>
        <span class="checklist-badge checklist-badge-${esc(item.status)}">${badges[item.status] || '?'}</span>
        <span class="checklist-note">${esc(item.note)}</span>
      </div>`).join('');
    show('voip-checklist-section', items.length > 0);
  }

  function buildFindingCard(finding) {
    const f = isObject(finding) ? finding : {};
    const tone = findingTone(f);
    const context = text(f.target_label) || text(f.target) || text(f.category) || text(f.check_id) || 'Finding';
    const title = text(f.title) || context;
    const summary = text(f.impact) || text(f.description) || 'Review the supporting evidence for this issue.';
    const action = firstSuggestedAction(f);
    return `
      <article class="finding-card ${tone}">
        <div class="finding-severity"><span class="severity-chip">${esc(severityLabel(f))}</span></div>
        <div class="finding-main">
          <div class="finding-title">${esc(title)}</div>
          <div class="finding-summary">${esc(summary)}</div>
          ${action ? `<div class="finding-action">${esc(action)}</div>` : ''}
          <div class="finding-context">${esc(context)}</div>
        </div>
      </article>`;
  }

  function renderFindings(r) {
    const findings = list(r.findings);
    if (findings.length === 0) {
      $('findings-body').innerHTML = '';
      show('findings-section', false);
      return;
    }
    $('finding-count').textContent = String(findings.length);
    $('findings-body').innerHTML = findings.slice(0, MAX_FINDING_CARDS).map(buildFindingCard).join('');
    show('findings-section', true);
  }

  function buildResultRow(result) {
    const status = text(result.status) || 'error';
    const label = text(result.target_label) || text(result.target) || text(result.check_name) || text(result.check_id);
    const remediation = text(result.remediation);
    const certainty = text(result.certainty);
    return `
      <div class="result-row ${esc(status)}">
        <span class="result-status status-${esc(status)}">${esc(status.toUpperCase())}</span>
        <div class="result-main">
          <div class="result-label">${esc(label)}</div>
          <div class="result-summary">${esc(result.summary)}</div>
          ${remediation ? `<div class="result-remediation">${esc(remediation)}</div>` : ''}
        </div>
        ${certainty ? `<span class="result-certainty" title="${esc(certainty)}">[${esc(certainty)}]</span>` : '<span></span>'}
      </div>`;
  }

  function renderTechnicalResults(r) {
    const groups = new Map(CATEGORY_ORDER.map((c) => [c, []]));
    for (const result of list(r.results)) {
      if (!isObject(result)) continue;
      groups.get(categoryFor(text(result.check_id))).push(result);
    }
    let html = '';
    for (const [category, results] of groups) {
      if (results.length === 0) continue;
      html += `<div class="category-header">${esc(category)}</div>`;
      html += results.map(buildResultRow).join('');
    }
    $('results-body').innerHTML = html;
  }

  function renderDevices(r) {
    const devices = list(r.device_list);
    if (devices.length === 0) {
      $('devices-body').innerHTML = '';
      show('devices-section', false);
      return;
    }
    $('device-count').textContent = String(devices.length);
    $('devices-body').innerHTML = devices.map((device) => {
      const d = isObject(device) ? device : {};
      return `<tr>
        <td>${esc(d.ip)}</td>
        <td class="mono">${esc(text(d.mac) || '-')}</td>
        <td>${esc(text(d.vendor) || 'unknown')}</td>
        <td>${esc(deviceTypeLabel(text(d.device_type) || 'unknown'))}</td>
        <td class="muted">${esc(d.hostname)}</td>
      </tr>`;
    }).join('');
    show('devices-section', true);
  }

  function renderUploadChip() {
    if (!latestUploadEvent) return;
    const meta = $('scan-meta');
    for (const old of meta.querySelectorAll('.upload-chip')) old.remove();
    const chip = document.createElement('span');
    const ok = latestUploadEvent.ok === true;
    chip.className = `upload-chip ${ok ? 'uploaded' : 'failed'}`;
    const error = text(latestUploadEvent.error);
    chip.textContent = ok ? 'uploaded' : error !== '' ? `upload failed: ${error}` : 'upload failed';
    meta.appendChild(chip);
  }

  // ---- start-up ------------------------------------------------------------------------

  async function startScan() {
    setScanning(true);
    try {
      const result = await window.corvane.App.Scan($('template-select').value, $('advanced-toggle').checked);
      renderResults(result);
    } catch (err) {
      showError(err);
    } finally {
      setScanning(false);
    }
  }

  async function init() {
    show('progress-wrap', true);
    setProgress(0, 'Preparing...');
    try {
      const names = await window.corvane.App.ListTemplates();
      if (!Array.isArray(names)) throw new Error('template list is not a list');
      // An empty list would leave nothing to scan; keep "default" then.
      if (names.length > 0) {
        $('template-select').innerHTML = names
          .map((name) => `<option value="${esc(name)}">${esc(name)}</option>`)
          .join('');
        $('template-select').selectedIndex = 0;
      }
    } catch (err) {
      console.warn('ListTemplates:', err);
    }
    show('progress-wrap', false);
    show('idle-state', true);
    window.corvane.EventsOn('scan:progress', onProgress);
    window.corvane.EventsOn('scan:upload', onUpload);
    $('scan-btn').addEventListener('click', startScan);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', init);
  } else {
    init();
  }
})();
