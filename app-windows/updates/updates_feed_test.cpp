// The whole update path over a loopback HTTPS feed: a test CA made with openssl, release keys
// and signatures made with the minisign tool, a recording launcher in the installer's place; and
// the menu item's action in a real window shell while a download runs and once it is ready.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <sstream>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/updates/minisign.h"
#include "app-windows/updates/test_feed_server.h"
#include "app-windows/updates/updates.h"
#include "app-windows/updates/updates_setup.h"
#include "core/json/stored_file.h"
#include "core/runtime/runtime.h"
#include "link/child_run/child_run.h"
#include "platform/shell/shell.h"
#include "tests/desktop_session/bare_shell.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow::updates {
namespace {

namespace fs = std::filesystem;

void sh(const fs::path& dir, const std::string& script) {
  auto ran = runtime::block_on(
      runtime::run_child(platform::ChildSpec{.program = "/bin/sh", .args = {"-ec", "cd '" + dir.string() + "'\n" + script}}));
  ASSERT_TRUE(ran) << long_text(ran.error());
  ASSERT_TRUE(ran->exit.success()) << script << "\n" << ran->err;
}

std::string slurp(const fs::path& path) { return json::read_whole_file(path).value_or(""); }

std::string base64_of(const fs::path& dir, const std::string& file) {
  sh(dir, "base64 -w0 " + file + " > " + file + ".b64");
  return slurp(dir / (file + ".b64"));
}

// Made once for all tests: the CA, the server's certificate, two key pairs, an installer.
struct Material {
  fs::path dir;
  std::string key, other_key;  // Base64 of the public-key files
  Material() {
    char pattern[] = "/tmp/pemrow-update-feed-XXXXXX";
    dir = mkdtemp(pattern);
    sh(dir, R"(
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=pemrow-test-ca -keyout ca.key -out ca.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=another-ca -keyout other-ca.key -out other-ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out server.pem 2>/dev/null
minisign -G -W -p release.pub -s release.key >/dev/null
minisign -G -W -p other.pub -s other.key >/dev/null
printf 'MZ pretend installer\n' > setup.exe
)");
    // Windows programs signed by a test root, changed after signing, and unsigned.
    sh(dir, std::string("sh ") + PEMROW_AUTHENTICODE_FIXTURES + " authenticode " + PEMROW_AUTHENTICODE_PROGRAM);
    key = base64_of(dir, "release.pub");
    other_key = base64_of(dir, "other.pub");
  }
  ~Material() { fs::remove_all(dir); }

  // The Base64 signature of `file` with a key and a trusted comment; `legacy` signs the raw bytes.
  std::string sign(const std::string& file, const std::string& key_name, const std::string& comment, bool legacy = false) {
    sh(dir, "rm -f " + file + ".minisig; minisign -S " + (legacy ? std::string("-l ") : "") + "-s " + key_name +
                ".key -m " + file + " -t '" + comment + "' >/dev/null");
    return base64_of(dir, file + ".minisig");
  }
};

Material& material() {
  static Material m;
  return m;
}

const std::string kComment = "timestamp:0\tfile:setup.exe\tversion:1.5.0";

struct Launch {
  fs::path program;
  std::vector<std::string> args;
  std::string bytes;
};

class UpdateFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::resolve_locale("en-US");
    server = std::make_unique<testing::TestFeedServer>(material().dir / "server.pem", material().dir / "server.key");
    root = env.dir() / "root";
    make(material().key);
  }

  void make(const std::string& key, std::size_t max_download = 1 << 20) {
    UpdaterConfig config;
    config.feed = server->url("/windows/latest.json");
    config.public_key = key;
    config.ca_file = (material().dir / "ca.pem").string();
    config.max_download = max_download;
    config.clock = [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock_ns.load())); };
    config.launch = [this](const fs::path& program, const std::vector<std::string>& args) -> Status {
      launches.push_back(Launch{program, args, slurp(program)});
      launched = true;
      return {};
    };
    UpdatesHost host{.exit = [this] { ++exits; }};
    updates = std::make_shared<Updates>(root, *parse_semver("0.1.8"), config, host, Saved{}, runtime::executor());
  }

  void offer(const std::string& version, const std::string& signature, const std::string& installer = "setup.exe") {
    nlohmann::json manifest = {{"version", version},
                               {"notes", "n"},
                               {"pub_date", "2025-03-01T09:00:00Z"},
                               {"platforms",
                                {{"windows-x86_64", {{"url", server->url("/download/setup.exe")}, {"signature", signature}}}}}};
    server->answer("/windows/latest.json", 200, manifest.dump());
    server->answer("/download/setup.exe", 200, slurp(material().dir / installer));
  }

  UpdateStatus check(bool manual = true) {
    runtime::block_on(updates->check(manual));
    return updates->status();
  }

  // The install runs on the blocking pool: wait for its end (a launch or a failure).
  UpdateStatus install() {
    updates->install();
    EXPECT_TRUE(pemrow::testing::eventually(
        [&] { return launched || updates->status().kind != UpdateStatus::Kind::installing; }))
        << "the install never ended";
    return updates->status();
  }

  // A check held by a trickling server at `path`: started on a thread of its own; once the server
  // has the request, the clock moves on by `by` and one more byte goes out, and the check's
  // outcome comes back.
  UpdateStatus check_held(const std::string& path, std::chrono::nanoseconds by) {
    const int before = server->requests(path);
    auto checked = std::async(std::launch::async, [&] { return check(); });
    EXPECT_TRUE(pemrow::testing::eventually([&] { return server->requests(path) > before; }));
    EXPECT_EQ(checked.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the check did not wait";
    clock_ns += by.count();
    server->trickle();
    EXPECT_TRUE(pemrow::testing::eventually_ready(checked)) << "the check never ended";
    return checked.get();
  }

  pemrow::testing::TestEnv env;
  std::atomic<std::int64_t> clock_ns = 0;
  std::unique_ptr<testing::TestFeedServer> server;
  fs::path root;
  std::shared_ptr<Updates> updates;
  std::vector<Launch> launches;  // written by the install, read once it has ended
  std::atomic<bool> launched = false;
  std::atomic<int> exits = 0;
};

using Kind = UpdateStatus::Kind;

TEST_F(UpdateFeed, ReadyThenInstalledThroughTheLauncher) {
  offer("1.5.0", material().sign("setup.exe", "release", kComment));
  UpdateStatus status = check();
  ASSERT_EQ(status.kind, Kind::ready) << updates->snapshot().status.value_or("");
  EXPECT_EQ(status.version, "1.5.0");
  const fs::path installer = root / "updates" / "Pemrow-1.5.0-x64-setup.exe";
  EXPECT_EQ(slurp(installer), "MZ pretend installer\n");
  EXPECT_TRUE(updates->saved().last_check && updates->saved().last_attempt);
  EXPECT_TRUE(slurp(root / "updates.json").find("\"lastCheck\": \"20") != std::string::npos);
  EXPECT_EQ(*updates->snapshot().install_label, "Install and Relaunch");

  // A second check that finds the same version downloads nothing.
  check();
  EXPECT_EQ(server->requests("/download/setup.exe"), 1);
  EXPECT_EQ(updates->status().kind, Kind::ready);

  install();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].args, (std::vector<std::string>{"/S", "/UPDATE"}));
  EXPECT_EQ(launches[0].bytes, "MZ pretend installer\n");
  EXPECT_EQ(exits, 1);
  // A second click finds nothing pending.
  updates->install();
  EXPECT_EQ(launches.size(), 1u);
}

TEST_F(UpdateFeed, LegacySignatureFormAndAVersionWithItsV) {
  offer("1.5.0", material().sign("setup.exe", "release", "version:v1.5.0", true));
  EXPECT_EQ(check().kind, Kind::ready);
}

TEST_F(UpdateFeed, NoUpdateAndFailedFeeds) {
  server->answer("/windows/latest.json", 204, "");
  EXPECT_EQ(check().kind, Kind::up_to_date);
  EXPECT_TRUE(updates->saved().last_check);
  EXPECT_EQ(check(false).kind, Kind::idle);

  make(material().key);
  server->answer("/windows/latest.json", 500, "oops");
  EXPECT_EQ(check().kind, Kind::failed);
  EXPECT_EQ(updates->snapshot().status, "Pemrow couldn't check for updates. Check your connection and try again.");
  EXPECT_FALSE(updates->saved().last_check);
  EXPECT_TRUE(updates->saved().last_attempt);
  EXPECT_EQ(check(false).kind, Kind::idle);

  // Certificates are checked: without the test CA the feed is not trusted.
  UpdaterConfig untrusted = updates->config();
  untrusted.ca_file = (material().dir / "other-ca.pem").string();
  updates = std::make_shared<Updates>(root, *parse_semver("0.1.8"), untrusted, UpdatesHost{}, Saved{}, runtime::executor());
  server->answer("/windows/latest.json", 204, "");
  EXPECT_EQ(check().kind, Kind::failed);
}

TEST_F(UpdateFeed, ForgedOrDamagedDownloadsAreRefused) {
  const std::string good = material().sign("setup.exe", "release", kComment);
  struct Case {
    const char* name;
    std::string signature;
    std::string text;
  };
  // The trusted comment edited after signing: "version:1.5.0" becomes "version:1.5.1".
  std::string edited;
  {
    auto file = *json::read_whole_file(material().dir / "setup.exe.minisig");
    file.replace(file.find("version:1.5.0"), 13, "version:1.5.1");
    std::ofstream(material().dir / "edited.minisig") << file;
    edited = base64_of(material().dir, "edited.minisig");
  }
  const Case cases[] = {
      {"another key", material().sign("setup.exe", "other", kComment), "the signature was made with another key"},
      {"edited comment", edited, "the trusted comment's signature does not verify"},
      {"another version", material().sign("setup.exe", "release", "timestamp:0\tversion:1.4.9"),
       "the signature is for version 1.4.9, not 1.5.0"},
      {"no version", material().sign("setup.exe", "release", "timestamp:0"), "the signature names no version"},
  };
  std::string bytes = slurp(material().dir / "setup.exe");
  for (const Case& c : cases) {
    EXPECT_EQ(verify_minisign(material().key, c.signature, bytes, "1.5.0").error().text, c.text) << c.name;
    offer("1.5.0", c.signature);
    make(material().key);
    EXPECT_EQ(check(), (UpdateStatus{Kind::failed, "", UpdateFailure::verify})) << c.name;
    EXPECT_FALSE(fs::exists(root / "updates" / "Pemrow-1.5.0-x64-setup.exe")) << c.name;
  }
  // One byte changed in transit.
  std::string tampered = bytes;
  tampered[3] ^= 1;
  EXPECT_EQ(verify_minisign(material().key, good, tampered, "1.5.0").error().text, "the signature does not verify");
  std::ofstream(material().dir / "tampered.exe") << tampered;
  offer("1.5.0", good, "tampered.exe");
  make(material().key);
  EXPECT_EQ(check().failure, UpdateFailure::verify);
  // A download over the cap is a download failure.
  offer("1.5.0", good);
  make(material().key, 8);
  EXPECT_EQ(check(), (UpdateStatus{Kind::failed, "", UpdateFailure::download}));
  EXPECT_TRUE(launches.empty());
}

// The installer's Authenticode signature, checked once it is saved: one that does not verify
// refuses it and deletes it; an unsigned one passes, as this program is not signed.
TEST_F(UpdateFeed, AnInstallerWhoseAuthenticodeSignatureDoesNotVerifyIsRefused) {
  const fs::path installer = root / "updates" / "Pemrow-1.5.0-x64-setup.exe";
  struct Case {
    const char* file;
    UpdateStatus status;
    std::string line;
  } cases[] = {
      {"authenticode/unsigned.exe", {Kind::ready, "1.5.0"}, ""},
      {"authenticode/tampered.exe", {Kind::failed, "", UpdateFailure::verify},
       "updates: 1.5.0: the installer's Authenticode signature does not verify (0x80096010)\n"},
      {"authenticode/signed.exe", {Kind::failed, "", UpdateFailure::verify},
       "updates: 1.5.0: the installer's Authenticode signature does not verify (0x800B010A)\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root / "updates");
    offer("1.5.0", material().sign(c.file, "release", kComment), c.file);
    make(material().key);
    ::testing::internal::CaptureStderr();
    UpdateStatus status = check();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << c.file;
    EXPECT_EQ(fs::exists(installer), c.status.kind == Kind::ready) << c.file;
    if (!c.line.empty()) EXPECT_EQ(err, c.line) << c.file;
  }
}

// And again before install, over the file that would run.
TEST_F(UpdateFeed, AnInstallerBrokenBeforeInstallIsRefused) {
  offer("1.5.0", material().sign("authenticode/unsigned.exe", "release", kComment), "authenticode/unsigned.exe");
  ASSERT_EQ(check().kind, Kind::ready);
  const fs::path installer = root / "updates" / "Pemrow-1.5.0-x64-setup.exe";
  fs::copy_file(material().dir / "authenticode" / "tampered.exe", installer, fs::copy_options::overwrite_existing);
  ::testing::internal::CaptureStderr();
  UpdateStatus status = install();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, (UpdateStatus{Kind::failed, "", UpdateFailure::verify}));
  EXPECT_EQ(err, "updates: the installer's Authenticode signature does not verify (0x80096010)\n");
  EXPECT_TRUE(launches.empty());
  EXPECT_FALSE(fs::exists(installer));

  // The unsigned installer itself installs.
  ASSERT_EQ(check().kind, Kind::ready);
  install();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].bytes, slurp(material().dir / "authenticode" / "unsigned.exe"));
}

TEST_F(UpdateFeed, ATricklingServerEndsTheCheckAsFailed) {
  using namespace std::chrono_literals;
  // A manifest that comes a byte at a time: a minute is all it gets.
  nlohmann::json manifest = {{"version", "1.5.0"}, {"url", server->url("/download/setup.exe")}, {"signature", "s"}};
  server->hold("/windows/latest.json", 200, manifest.dump(), 3);
  EXPECT_EQ(check_held("/windows/latest.json", 61s), (UpdateStatus{Kind::failed, "", UpdateFailure::check}));
  EXPECT_EQ(updates->snapshot().status, "Pemrow couldn't check for updates. Check your connection and try again.");
  EXPECT_TRUE(updates->saved().last_attempt);
  EXPECT_FALSE(updates->saved().last_check);
  // Nothing is held any more: the next check goes ahead.
  server->answer("/windows/latest.json", 204, "");
  EXPECT_EQ(check().kind, Kind::up_to_date);

  // An installer below the floor rate once its first 30 s are over: 1 KiB of 1 MiB after 40 s.
  offer("1.5.0", material().sign("setup.exe", "release", kComment));
  server->hold("/download/setup.exe", 200, std::string(1 << 20, 'x'), 1024);
  make(material().key, 2 << 20);
  EXPECT_EQ(check_held("/download/setup.exe", 40s), (UpdateStatus{Kind::failed, "", UpdateFailure::download}));
  EXPECT_FALSE(fs::exists(root / "updates" / "Pemrow-1.5.0-x64-setup.exe"));
}

TEST_F(UpdateFeed, AFileSwappedBeforeInstallIsRefused) {
  offer("1.5.0", material().sign("setup.exe", "release", kComment));
  ASSERT_EQ(check().kind, Kind::ready);
  const fs::path installer = root / "updates" / "Pemrow-1.5.0-x64-setup.exe";
  std::ofstream(installer, std::ios::trunc) << "MZ something else\n";
  EXPECT_EQ(install(), (UpdateStatus{Kind::failed, "", UpdateFailure::verify}));
  EXPECT_TRUE(launches.empty());
  EXPECT_EQ(exits, 0);
  EXPECT_FALSE(fs::exists(installer));

  // Deleted by hand: an install failure.
  ASSERT_EQ(check().kind, Kind::ready);
  fs::remove(installer);
  EXPECT_EQ(install(), (UpdateStatus{Kind::failed, "", UpdateFailure::install}));
}

TEST_F(UpdateFeed, OldInstallersGoButALinkIsNotFollowed) {
  fs::create_directories(root / "updates");
  std::ofstream(root / "updates" / "Pemrow-1.0.0-x64-setup.exe") << "old";
  remove_old_installers(root);
  EXPECT_FALSE(fs::exists(root / "updates"));

  const fs::path elsewhere = env.dir() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep.txt") << "keep";
  fs::create_directory_symlink(elsewhere, root / "updates");
  remove_old_installers(root);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "updates")));
  EXPECT_EQ(slurp(elsewhere / "keep.txt"), "keep");
}

// The only case of this program that builds a window shell (one per process).
TEST_F(UpdateFeed, TheMenuItemOpensTheSettingsAndChecksOnlyWhileNoUpdateIsReady) {
  auto session = pemrow::testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  ASSERT_TRUE(shell::Shell::open_display());
  shell::Shell app(pemrow::testing::bare_shell_config());
  app.manage(updates);
  offer("1.5.0", material().sign("setup.exe", "release", kComment));
  server->hold("/download/setup.exe", 200, slurp(material().dir / "setup.exe"), 4);

  UpdateStatus during, after;
  bool settings_during = false;
  std::thread driver([&] {
    // A check held in its download: the menu item opens the settings, and its check request
    // changes nothing.
    auto checked = std::async(std::launch::async, [&] { return check(); });
    EXPECT_TRUE(pemrow::testing::eventually([&] { return server->requests("/download/setup.exe") == 1; }));
    show_updates(app, true);
    EXPECT_TRUE(pemrow::testing::eventually([&] { return app.window_open("settings"); }));
    settings_during = true;
    during = updates->status();
    EXPECT_TRUE(pemrow::testing::eventually([&] {
      server->trickle();
      return checked.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    after = checked.get();
    // Ready: the item only shows the pane.
    show_updates(app, true);
    app.exit(0);
  });
  auto ran = app.run([] { return Status{}; }, [](shell::RunEvent&) {});
  driver.join();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(settings_during);
  EXPECT_EQ(during.kind, Kind::downloading);
  EXPECT_EQ(after.kind, Kind::ready);
  EXPECT_EQ(server->requests("/windows/latest.json"), 1);
  EXPECT_EQ(server->requests("/download/setup.exe"), 1);
  EXPECT_EQ(updates->status().kind, Kind::ready);
}

}  // namespace
}  // namespace pemrow::updates
