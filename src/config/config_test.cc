/*
 * Checks the configuration layering against a made-up Environment instead of the process's own.
 * Each test gets a fresh temporary directory: its "bin" subdirectory plays the program directory
 * and its root plays the working directory. Files are written with Write and loaded through
 * LoadFrom with the fixture's distinct build defaults, so each assertion can tell whether a value
 * came from the file, the environment or the build. Error cases check the message prefix and the
 * key path rather than the decoder's full text.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace corvane::config {
namespace {
namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  // The program directory counts as writable unless a test replaces dir_writable. env_.vars starts
  // empty, so the real HOME and XDG variables never reach these tests, and no user directory
  // exists unless a test sets one.
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    env_.executable_dir = (dir_ / "bin").string();
    env_.working_dir = dir_.string();
    env_.dir_writable = [](const std::string&) { return true; };
  }
  std::string Write(const std::string& rel, const std::string& text) {
    return tmp_.Write(rel, text);
  }

  testing::TempDir tmp_;
  // Declared after tmp_ because members are built in declaration order, and dir_ is initialised
  // from tmp_'s path.
  fs::path dir_{tmp_.path()};
  Environment env_;
  // Three distinct values, so a field's value can be traced to the build layer.
  BuildDefaults defaults_{"https://built.example", "built-token", "tcp://built.example:7090"};
};

// No file in bin and no variables, so every field comes from the build and both lists stay empty.
TEST_F(ConfigTest, NoFileNoEnvironmentGivesBuildDefaults) {
  auto c = LoadFrom("", env_, defaults_);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->BackendURL, "https://built.example");
  EXPECT_EQ(c->Token, "built-token");
  EXPECT_EQ(c->ProbeURL, "tcp://built.example:7090");
  EXPECT_TRUE(c->Probes.empty());
  EXPECT_TRUE(c->DiagnosticRulePacks.empty());
}

TEST_F(ConfigTest, EnvironmentBeatsFileBeatsDefaults) {
  Write("bin/config.yaml",
        "token: file-token\nbackend_url: https://file.example\nunknown: 1\n"
        "diagnostic_rule_packs: [a.yaml]\n");
  env_.vars["CORVANE_TOKEN"] = "env-token";
  // Set but empty counts as unset, so the file's URL survives. The file's unknown key only warns
  // and does not stop loading.
  env_.vars["CORVANE_BACKEND_URL"] = "";
  auto c = LoadFrom("", env_, defaults_);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->Token, "env-token");
  EXPECT_EQ(c->BackendURL, "https://file.example");
  // Neither the file nor the environment sets probe_url, so the build default fills it.
  EXPECT_EQ(c->ProbeURL, "tcp://built.example:7090");
  EXPECT_EQ(c->DiagnosticRulePacks, std::vector<std::string>{"a.yaml"});

  // Second load of the same file. The emptied token variable falls back to the file's token. The
  // rule-pack variable replaces the file's [a.yaml] after being split, trimmed and cleared of
  // empty pieces.
  env_.vars["CORVANE_TOKEN"] = "";
  env_.vars["CORVANE_RULE_PACKS"] = "/p/one.yaml;; /p/two ,";
  c = LoadFrom("", env_, defaults_);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Token, "file-token");
  EXPECT_EQ(c->DiagnosticRulePacks, (std::vector<std::string>{"/p/one.yaml", "/p/two"}));
}

TEST_F(ConfigTest, UserConfigDirectoryIsUsedWhenTheProgramDirectoryHasNone) {
  env_.vars["XDG_CONFIG_HOME"] = (dir_ / "xdg").string();
  // No config file exists anywhere yet, so the program directory is still reported.
  EXPECT_EQ(DefaultPath(env_).origin, "program directory");
  std::string user = Write("xdg/corvane/config.yaml", "probe_url: tcp://user.example:1\n");
  EXPECT_EQ(DefaultPath(env_).path, user);
  EXPECT_EQ(DefaultPath(env_).origin, "user config directory");
  // The build defaults are empty, so the probe URL can only have come from the user file.
  auto c = LoadFrom("", env_, {});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ProbeURL, "tcp://user.example:1");
  Write("bin/config.yaml", "probe_url: tcp://beside.example:1\n");
  // A file beside the program takes precedence over the user one again.
  EXPECT_EQ(DefaultPath(env_).origin, "program directory");
}

TEST_F(ConfigTest, BadFilesAreErrorsWithThePath) {
  // A list where text is expected fails in decoding, and the error starts with "parse config
  // <path>: ".
  std::string list_for_text = Write("bad.yaml", "token: [a, b]\n");
  auto c = LoadFrom(list_for_text, env_, defaults_);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message.rfind("parse config " + list_for_text + ": ", 0), 0u);

  std::string broken = Write("broken.yaml", "probes: {unclosed\n");
  EXPECT_FALSE(LoadFrom(broken, env_, defaults_));

  // A directory fails at reading, not at parsing.
  auto dir = LoadFrom(dir_.string(), env_, defaults_);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message.rfind("read config " + dir_.string() + ": ", 0), 0u);

  // The full nested message is pinned: the load wrapper, then ReadFile's own "read <path>:" and
  // its reason.
  const std::string fifo = (dir_ / "fifo.yaml").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pipe = LoadFrom(fifo, env_, defaults_);  // must not wait for a writer
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message,
            "read config " + fifo + ": read " + fifo + ": not a regular file");

  // A file the user named must exist; only the default place may be absent.
  auto missing = LoadFrom((dir_ / "none.yaml").string(), env_, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("read config " + (dir_ / "none.yaml").string() + ": ", 0),
            0u);
  // With no file at the default place (bin has none in this test), loading succeeds with an empty
  // configuration.
  EXPECT_TRUE(LoadFrom("", env_, {}));
}

TEST_F(ConfigTest, UnknownKeysAreWarnedAboutWithTheNearestKnownKey) {
  std::vector<std::string> warnings;
  // "ulr" comes before "tokn" in the text. The expected order still lists all top-level warnings
  // first, because Decode emits them before it decodes the probes.
  auto c = Parse(
      "data-dir: /srv/x\nbackend_url: https://b.example\nprobes:\n  - {name: a, ulr: tcp://p}\n"
      "tokn: t\n",
      &warnings);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->BackendURL, "https://b.example");
  // The misspelt data-dir has no effect.
  EXPECT_TRUE(c->DataDir.empty());
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          R"(unknown key "data-dir" ignored (nearest known key: data_dir))",
                          R"(unknown key "tokn" ignored (nearest known key: token))",
                          R"(unknown key "ulr" in probes[0] ignored (nearest known key: url))",
                      }));
  // Warnings pass through LoadFrom as well as through Parse.
  std::string path = Write("typo.yaml", "probe-url: tcp://x\n");
  warnings.clear();
  ASSERT_TRUE(LoadFrom(path, env_, {}, &warnings));
  EXPECT_EQ(warnings, std::vector<std::string>{
                          R"(unknown key "probe-url" ignored (nearest known key: probe_url))"});
}

TEST_F(ConfigTest, PublicServicesDefaultToProductionAndAreReplacedPerKey) {
  auto plain = LoadFrom(Write("plain.yaml", "token: t\n"), env_, defaults_);
  ASSERT_TRUE(plain);
  // With no public_services key the production table is kept whole, and the NTP check pins its
  // contents.
  EXPECT_EQ(plain->PublicServices, model::DefaultPublicServices());
  EXPECT_EQ(plain->PublicServices.NTPServers,
            (std::vector<std::string>{"pool.ntp.org", "time.cloudflare.com", "time.google.com"}));

  // Only three keys are given. `want` starts from the defaults, so the test also checks that
  // stun_general, public_ip_services and dns_resolvers stay untouched.
  auto c = LoadFrom(Write("lab.yaml",
                          "public_services:\n"
                          "  ntp_servers: [ntp.lab.test, \"198.18.0.9:1123\"]\n"
                          "  stun_rtp_range: \"198.18.0.5:19302\"\n"
                          "  dns_query_name: provider.lab.test\n"),
                    env_, defaults_);
  ASSERT_TRUE(c) << c.error().message;
  model::PublicServices want = model::DefaultPublicServices();
  want.NTPServers = {"ntp.lab.test", "198.18.0.9:1123"};
  want.STUNRTPRange = "198.18.0.5:19302";
  want.DNSQueryName = "provider.lab.test";
  EXPECT_EQ(c->PublicServices, want);
}

TEST_F(ConfigTest, ValueErrorsNameTheKeyPath) {
  const struct {
    const char* yaml;
    const char* names;
  } cases[] = {
      {"token: [a, b]\n", "token: expected a text"},
      {"public_services: [a]\n", "public_services: expected a mapping"},
      {"public_services:\n  dns_resolvers: []\n",
       "public_services.dns_resolvers: expected a non-empty list"},
      {"public_services:\n  ntp_servers: 5\n", "public_services.ntp_servers: expected a list"},
      {"probes: {name: a}\n", "probes: expected a list"},
      {"probes:\n  - {name: a, url: tcp://p:1}\n  - 7\n", "probes[1]: expected a mapping"},
      {"probes:\n  - {name: [x], url: tcp://p:1}\n", "probes[0].name: expected a text"},
  };
  // Every case overwrites the same values.yaml. Each must fail in parsing and name its key path,
  // with list items written as probes[N] and nested keys joined by dots.
  for (const auto& c : cases) {
    std::string path = Write("values.yaml", c.yaml);
    auto loaded = LoadFrom(path, env_, defaults_);
    ASSERT_FALSE(loaded) << c.yaml;
    EXPECT_EQ(loaded.error().message.rfind("parse config " + path + ": ", 0), 0u) << c.yaml;
    EXPECT_NE(loaded.error().message.find(c.names), std::string::npos) << loaded.error().message;
  }
}

TEST_F(ConfigTest, ProbeEntriesCarryTheirOwnToken) {
  // west has no token key, so its Token is empty. token is a known probe key, so no warnings are
  // expected.
  Write("bin/config.yaml",
        "token: main\nprobes:\n  - {name: east, url: \"198.18.0.7:7090\", token: east-secret}\n"
        "  - {name: west, url: west.example}\n");
  std::vector<std::string> warnings;
  auto c = LoadFrom("", env_, defaults_, &warnings);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->Probes, (std::vector<ProbeEntry>{{"east", "198.18.0.7:7090", "east-secret"},
                                                {"west", "west.example", ""}}));
  // The streamed message is evaluated only when the check fails, that is, when warnings is not
  // empty, so front() never runs on an empty vector.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(ConfigTest, ActiveProbesPrecedence) {
  Config c;
  // Each step adds a higher layer: nothing, then the build default, then the config's probe_url,
  // then the probes list, each overriding the one before.
  EXPECT_TRUE(ActiveProbes(c, {}).empty());
  EXPECT_EQ(ActiveProbes(c, defaults_), (std::vector<ProbeEntry>{{"primary", defaults_.ProbeURL}}));
  c.ProbeURL = "tcp://one:7090";
  EXPECT_EQ(ActiveProbes(c, defaults_), (std::vector<ProbeEntry>{{"primary", "tcp://one:7090"}}));
  c.Probes = {{"east", "tcp://e:1"}, {"west", "tcp://w:1"}};
  EXPECT_EQ(ActiveProbes(c, defaults_), c.Probes);
}

TEST_F(ConfigTest, DataDirectory) {
  Config c;
  c.DataDir = "data/here";
  auto d = DataDirPath(c, env_);
  ASSERT_TRUE(d);
  // The relative data_dir resolves against working_dir (dir_), not against the program directory
  // bin.
  EXPECT_EQ(d->path, (dir_ / "data/here").string());

  c.DataDir = "";
  d = DataDirPath(c, env_);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->path, (dir_ / "bin").string());
  EXPECT_EQ(d->origin, "program directory");

  // A copy with the program path removed; the stored error text comes back wrapped but otherwise
  // unchanged.
  Environment unknown = env_;
  unknown.executable_dir.reset();
  unknown.executable_error = "readlink /proc/self/exe: No such file or directory";
  d = DataDirPath(c, unknown);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message,
            "resolve executable path: readlink /proc/self/exe: No such file or directory");
}

TEST_F(ConfigTest, ReadOnlyProgramDirectoryFallsBackToUserDataDirectory) {
  // Only bin is unwritable, which sends DataDirPath to the user data directory.
  env_.dir_writable = [&](const std::string& p) { return p != (dir_ / "bin").string(); };
  env_.vars["XDG_DATA_HOME"] = (dir_ / "share").string();
  auto d = DataDirPath(Config{}, env_);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->path, (dir_ / "share/corvane").string());
  EXPECT_EQ(d->origin, "user data directory");

  // Without XDG_DATA_HOME the fallback is HOME plus .local/share.
  env_.vars.erase("XDG_DATA_HOME");
  env_.vars["HOME"] = "/home/tech";
  EXPECT_EQ(DataDirPath(Config{}, env_)->path, "/home/tech/.local/share/corvane");
}

TEST(SplitRulePackPathsTest, CutsTrimsAndDropsEmptyPieces) {
  EXPECT_EQ(SplitRulePackPaths("a,b;c"), (std::vector<std::string>{"a", "b", "c"}));
  // Input made only of separators and spaces gives an empty list.
  EXPECT_EQ(SplitRulePackPaths(" ;, "), std::vector<std::string>{});
  EXPECT_EQ(SplitRulePackPaths("/x y/z.yaml"), std::vector<std::string>{"/x y/z.yaml"});
}

}  // namespace
}  // namespace corvane::config
