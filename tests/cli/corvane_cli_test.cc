// Runs the built `corvane` program. Every scan runs inside `unshare -rn` with only loopback up,
// so nothing leaves the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/support/netns.h"
#include "tests/support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// A status of -1 means popen failed or the program died from a signal, so it never equals an
// expected exit code.
struct Output {
  int status = -1;
  std::string out, err;
};

// Runs `command` with /bin/sh, capturing stdout and stderr.
Output Shell(const std::string& command) {
  // The process ID in the file name keeps parallel test processes apart. Within one process, Shell
  // calls run one after another, so the name can be reused.
  fs::path err_file = fs::temp_directory_path() / ("corvane-cli-err-" + std::to_string(getpid()));
  Output o;
  // popen reads only one stream, so the shell redirects stderr to a file that is read back once
  // the command has finished.
  FILE* pipe = popen((command + " 2>" + err_file.string()).c_str(), "r");
  // When popen fails, the status stays -1 and both outputs stay empty, so any status assertion
  // fails.
  if (pipe == nullptr) return o;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) o.out.append(buf, n);
  int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(err_file);
  std::stringstream ss;
  ss << in.rdbuf();
  o.err = ss.str();
  fs::remove(err_file);
  return o;
}

// `corvane args` inside a new network namespace with loopback up and a data directory of its
// own, so nothing touches a real network or the developer's files.
class CorvaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // data_dir points inside the temporary directory, so stored scans and the app log land there
    // and are removed with it.
    tmp_.Write("config.yaml", "data_dir: " + (dir_ / "data").string() + "\n");
  }

  Output Isolated(const std::string& args) {
    // These variables are removed from the environment, so values from the test runner cannot
    // change uploading or rule loading.
    return Shell(
        "env -u CORVANE_TOKEN -u CORVANE_BACKEND_URL -u CORVANE_PROBE_URL "
        "-u CORVANE_RULE_PACKS " +
        corvane::testing::IsolatedCommand(std::string(CORVANE_BIN) + " " + args + " -c " +
                                          (dir_ / "config.yaml").string()));
  }

  // dir_ is initialised from tmp_, so tmp_ must stay declared first to be constructed first.
  corvane::testing::TempDir tmp_;
  fs::path dir_{tmp_.path()};
};

// Runs without isolation, because listing templates starts no scan.
TEST_F(CorvaneTest, TemplatesListsTheBuiltinNames) {
  Output o = Shell(std::string(CORVANE_BIN) + " templates");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "bv\ndefault\nexample-zoom\nvoip-standard\n");
}

TEST_F(CorvaneTest, ScanJSONHasTheScanResultForm) {
  // Checks both the --json output on stdout and the file written by -o.
  Output o = Isolated("scan -t default --json -o " + (dir_ / "scan.json").string());
  ASSERT_EQ(o.status, 0) << o.err;
  auto j = nlohmann::ordered_json::parse(o.out);
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  // These thirteen keys must open the object in exactly this order. Later keys may vary, except
  // that upload_status must come last.
  const std::vector<std::string> required = {"schema_version",
                                             "scan_id",
                                             "scan_started_at",
                                             "scan_completed_at",
                                             "scanner_version",
                                             "template_name",
                                             "template_version",
                                             "hostname",
                                             "platform",
                                             "agent_id",
                                             "mode",
                                             "scan_context",
                                             "available_checks"};
  ASSERT_GE(keys.size(), required.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + required.size()), required);
  EXPECT_EQ(keys.back(), "upload_status");
  EXPECT_EQ(j["schema_version"], "1");
  // The ID must be "crv_" followed by exactly 19 lowercase hexadecimal digits.
  EXPECT_TRUE(std::regex_match(j["scan_id"].get<std::string>(), std::regex("^crv_[0-9a-f]{19}$")));
  EXPECT_EQ(j["platform"], "linux");
  EXPECT_EQ(j["mode"], "standard");
  EXPECT_EQ(j["template_name"], "default");
  EXPECT_EQ(j["template_version"], "1");
  EXPECT_EQ(j["scanner_version"], "0.1.0");
  // With the token and backend variables removed, the scan is reported as queued for upload.
  EXPECT_EQ(j["upload_status"], "queued");
  // If "results" is missing or not an array, the summary total must be 0.
  size_t results = j["results"].is_array() ? j["results"].size() : 0;
  EXPECT_EQ(j["summary"]["total"], results);
  EXPECT_EQ(j["scan_context"]["timestamp"], j["scan_started_at"]);

  // --output writes the same scan, indented by two spaces.
  std::ifstream file(dir_ / "scan.json");
  std::stringstream text;
  text << file.rdbuf();
  // rfind(..., 0) == 0 is a prefix test: the file must start with these exact bytes, which fixes
  // the two-space indent and the first keys.
  EXPECT_EQ(text.str().rfind("{\n  \"schema_version\": \"1\",\n  \"scan_id\": ", 0), 0u);
  // The file must hold the same scan as stdout.
  EXPECT_EQ(nlohmann::ordered_json::parse(text.str()), j);
}

TEST_F(CorvaneTest, ReportShowsOutcomeAndCounts) {
  Output o = Isolated("scan");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("pass "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("(total "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("template default"), std::string::npos) << o.out;
}

// A saved scan lands at data/scans/<scan_id>.json. A skipped upload is reported on stderr but
// still exits 0.
TEST_F(CorvaneTest, ScanIsStoredListedAndLogged) {
  Output scan = Isolated("scan --json");
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::string id = nlohmann::json::parse(scan.out)["scan_id"];
  EXPECT_TRUE(fs::exists(dir_ / "data" / "scans" / (id + ".json")));
  EXPECT_NE(scan.err.find("Upload: upload skipped: "), std::string::npos) << scan.err;

  // The scans command reads only the local store, so it runs without isolation and must list the
  // ID with its queued status.
  Output list = Shell(std::string(CORVANE_BIN) + " scans -c " + (dir_ / "config.yaml").string());
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find(id), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("queued"), std::string::npos) << list.out;

  // The app log sits in the data directory and records the start banner and the save.
  std::ifstream log(dir_ / "data" / "corvane-app.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("=== Corvane CLI started (version 0.1.0) ==="), std::string::npos);
  EXPECT_NE(text.str().find("Scan saved to local store"), std::string::npos) << text.str();

  // With --no-save, no file may exist for that scan's ID.
  Output nothing = Isolated("scan --no-save --json");
  ASSERT_EQ(nothing.status, 0);
  std::string other = nlohmann::json::parse(nothing.out)["scan_id"];
  EXPECT_FALSE(fs::exists(dir_ / "data" / "scans" / (other + ".json")));
}

// Expected rows, traced: tcp_port covers only the sip and tcp targets, not the udp one. Required
// targets get severity critical and the optional one high. Latency cannot measure a refused
// connect, so both are errors. The https endpoint appears as a URL and the tcp one as host:port.
// dns runs only for "localhost" and passes.
TEST_F(CorvaneTest, LoopbackTemplateRunsTheFourReachabilityChecks) {
  // Nothing listens in the fresh namespace, so every connect is refused at once.
  std::ofstream(dir_ / "loopback.yaml") << R"(name: loopback
version: "2"
targets:
  - {label: sbc, host: 127.0.0.1, port: 5060, protocol: sip, required: true}
  - {label: named, host: localhost, port: 5061, protocol: tcp}
  - {label: media, host: 127.0.0.1, port: 10000, protocol: udp}
voip_cloud:
  - {name: Provisioning, host: 127.0.0.1, port: 9443, protocol: https, required: true}
  - {name: Starbridge, host: 127.0.0.1, port: 2160, protocol: tcp, required: true}
thresholds: {latency_warn_ms: 0, latency_fail_ms: 0, jitter_warn_ms: 0, jitter_fail_ms: 0,
             packet_loss_warn_pct: 0, packet_loss_fail_pct: 0}
checks: {enabled: [tcp_port, latency, cloud_reachability, dns]}
)";
  Output o = Isolated("scan --json --no-save -t " + (dir_ / "loopback.yaml").string());
  ASSERT_EQ(o.status, 0) << o.err;
  auto j = nlohmann::json::parse(o.out);
  std::vector<std::string> seen;
  for (const auto& r : j["results"]) {
    seen.push_back(r["check_id"].get<std::string>() + " " + r.value("target", "") + " " +
                   r["status"].get<std::string>() + " " + r["severity"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "tcp_port 127.0.0.1:5060 fail critical",
                      "tcp_port localhost:5061 fail high",
                      "latency 127.0.0.1:5060 error high",
                      "latency localhost:5061 error high",
                      "cloud_reachability https://127.0.0.1:9443 fail critical",
                      "cloud_reachability 127.0.0.1:2160 fail critical",
                      "dns localhost pass high",
                  }));
  // The first row's summary must carry the system's reason for the refused connect.
  EXPECT_NE(j["results"][0]["summary"].get<std::string>().find("Connection refused"),
            std::string::npos);
  // Row 5 is the Starbridge endpoint, and its evidence must list it as unreachable.
  EXPECT_EQ(j["results"][5]["evidence"]["unreachable_targets"],
            nlohmann::json::array({"127.0.0.1:2160"}));
  // The version comes from the template file, not from the built-in default.
  EXPECT_EQ(j["template_version"], "2");
}

TEST_F(CorvaneTest, RulesCommands) {
  Output list = Shell(std::string(CORVANE_BIN) + " rules -c " + (dir_ / "config.yaml").string());
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("voip-core-diagnostics"), std::string::npos) << list.out;
  // A rule file holding only an id must fail "rules check" with exit 1 and name the file on
  // stderr.
  std::ofstream(dir_ / "broken.yaml") << "id: x\n";
  Output check =
      Shell(std::string(CORVANE_BIN) + " rules check " + (dir_ / "broken.yaml").string());
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_NE(check.err.find("broken.yaml"), std::string::npos) << check.err;
}

TEST_F(CorvaneTest, UnreadableTemplateOrOutputIsAnErrorWithTheReason) {
  // A directory as template: no scan runs, so nothing is saved.
  Output dir = Isolated("scan -t " + dir_.string());
  // A directory given as template fails before any scan: exit 1, the nested read error on stderr,
  // nothing on stdout.
  EXPECT_EQ(dir.status, 1) << dir.out;
  EXPECT_NE(dir.err.find("read template " + dir_.string() + ": read " + dir_.string() +
                         ": Is a directory"),
            std::string::npos)
      << dir.err;
  EXPECT_EQ(dir.out, "");
  // The scans directory may be missing or empty, but must hold no scan.
  EXPECT_TRUE(!fs::exists(dir_ / "data" / "scans") || fs::is_empty(dir_ / "data" / "scans"));

  // -o into a missing directory reports the system's reason and fails the command.
  const std::string out = (dir_ / "missing" / "scan.json").string();
  // --no-save leaves the -o write as the only output. Its error names the temporary file in the
  // target directory.
  Output write = Isolated("scan --no-save -o " + out);
  EXPECT_EQ(write.status, 1);
  EXPECT_NE(write.err.find("write scan file: create temporary file in " +
                           (dir_ / "missing").string() + ": No such file or directory"),
            std::string::npos)
      << write.err;
}

// Exit 1 is expected for a runtime error and exit 2 for a usage error (an unknown flag or no
// subcommand). --help exits 0.
TEST_F(CorvaneTest, ErrorsAndUsage) {
  Output missing = Isolated("scan -t nope");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("load template \"nope\": built-in template \"nope\" not found"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.out, "");

  EXPECT_EQ(Shell(std::string(CORVANE_BIN) + " scan --bogus").status, 2);
  EXPECT_EQ(Shell(std::string(CORVANE_BIN)).status, 2);
  EXPECT_EQ(Shell(std::string(CORVANE_BIN) + " --help").status, 0);
}

// Each file is reported on its own: good files get an "ok" line on stdout and bad ones their
// problems on stderr. A single bad file makes the command exit 1.
TEST_F(CorvaneTest, TemplatesCheckReportsEveryProblemAndFails) {
  std::ofstream(dir_ / "good.yaml") << "name: site\nchecks: {enabled: [tcp_port]}\n"
                                       "targets: [{label: a, host: h.example, port: 5060, "
                                       "protocol: sip}]\n";
  std::ofstream(dir_ / "bad.yaml") << "name: \"\\e[2J\"\nchecks: {enabled: [tcp_prot]}\n";
  const std::string good = (dir_ / "good.yaml").string(), bad = (dir_ / "bad.yaml").string();
  Output o = Shell(std::string(CORVANE_BIN) + " templates check " + good + " " + bad);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "ok " + good + ": \"site\" (1 target, 0 cloud endpoints)\n");
  // For bad.yaml only the unknown check ID is reported, together with the nearest known ID. Its
  // name is not echoed.
  EXPECT_EQ(o.err, bad +
                       ": checks.enabled[0]: unknown check ID \"tcp_prot\" selects nothing "
                       "(nearest: tcp_port)\n");
  // A check of good files only exits 0.
  EXPECT_EQ(Shell(std::string(CORVANE_BIN) + " templates check " + good).status, 0);
  Output missing = Shell(std::string(CORVANE_BIN) + " templates check " + (dir_ / "no").string());
  EXPECT_EQ(missing.status, 1);
  // A missing file must give an error starting with "read template <path>: ".
  EXPECT_EQ(missing.err.rfind("read template " + (dir_ / "no").string() + ": ", 0), 0u)
      << missing.err;
}

TEST_F(CorvaneTest, AConfigurationNamedWithDashCMustBeUsable) {
  std::ofstream(dir_ / "bad.yaml") << "token: [unclosed\n";
  std::filesystem::create_directory(dir_ / "dir.yaml");
  // A FIFO without a writer would block a plain read forever; /dev/zero would never end.
  ASSERT_EQ(mkfifo((dir_ / "fifo.yaml").c_str(), 0600), 0);
  struct Case {
    std::string path, want;
  } cases[] = {
      {(dir_ / "bad.yaml").string(), "error: parse config " + (dir_ / "bad.yaml").string() + ": "},
      {(dir_ / "none.yaml").string(), "error: read config " + (dir_ / "none.yaml").string() + ": "},
      {(dir_ / "dir.yaml").string(), "error: read config " + (dir_ / "dir.yaml").string() + ": "},
      {(dir_ / "fifo.yaml").string(),
       "error: read config " + (dir_ / "fifo.yaml").string() + ": read "},
      {"/dev/zero", "error: read config /dev/zero: read /dev/zero: not a regular file"},
  };
  for (const Case& c : cases) {
    // Each case is tried with five subcommands that all load the configuration. Each must exit 1
    // with stdout empty and stderr starting with the expected prefix.
    for (const char* command : {" scan --json --no-save -c ", " scans -c ", " upload --pending -c ",
                                " rules -c ", " ui --no-open -c "}) {
      // Runs through IsolatedCommand without the `env -u` wrapper used by Isolated.
      Output o =
          Shell(corvane::testing::IsolatedCommand(std::string(CORVANE_BIN) + command + c.path));
      EXPECT_EQ(o.status, 1) << command << c.path << o.err;
      EXPECT_EQ(o.err.rfind(c.want, 0), 0u) << command << o.err;
      EXPECT_EQ(o.out, "") << command;
    }
  }
  // An unknown key is named with the key it was probably meant to be.
  std::ofstream(dir_ / "typo.yaml") << "data-dir: " << (dir_ / "data").string() << "\n";
  // An unknown key is only a warning: the command still exits 0, and stderr holds just that
  // warning line.
  Output o = Shell(std::string(CORVANE_BIN) + " rules -c " + (dir_ / "typo.yaml").string());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err,
            "warning: config: unknown key \"data-dir\" ignored (nearest known key: "
            "data_dir)\n");
}

}  // namespace
