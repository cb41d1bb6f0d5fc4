/*
 * Checks the edit form and the re-create body on two canned inspect documents, without an engine.
 * The `EditForm` tests read the container with and without its image, then try the quoting and
 * parsing helpers alone. The `RecreateBody` tests go on from such a form, change the spec as a
 * user would and compare the JSON that comes out. The documents are built anew on each call, so a
 * test may alter its copy.
 */
#include <gtest/gtest.h>

#include "app-windows/run/edit_form.h"
#include "app-windows/run/edit_recreate_body.h"
#include "app-windows/run/sheet_checks.h"

namespace pemrow::run {
namespace {

using nlohmann::json;

const std::string default_path = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Holds ordinary settings next to awkward ones: a number among the strings of `Env` and `Binds`,
// binds lacking a host or a container path, a port with an empty binding list, and a hostname that
// is the first twelve characters of the id.
json container_doc() {
  return json::parse(R"({
    "Id": "0123456789abcdef", "Name": "/web", "Image": "sha256:img",
    "State": {"Status": "paused", "Running": true},
    "Config": {"Image": "nginx:1", "Hostname": "0123456789ab", "Tty": true,
      "Env": ["PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "TERM=xterm", "NGINX=1", "MINE=2", 7],
      "Cmd": ["nginx", "-g", "daemon off;"], "Entrypoint": null, "WorkingDir": "", "User": "app",
      "Labels": {"from.image": "x", "changed": "new", "mine": "y"},
      "ExposedPorts": {"80/tcp": {}, "9000/tcp": {}, "8443/tcp": {}, "53/udp": {}, "53/tcp": {}}},
    "HostConfig": {"PortBindings": {"8443/tcp": [{"HostIp": "", "HostPort": "8443"}], "80/tcp": [{"HostIp": "", "HostPort": "8080"}, {"HostIp": "127.0.0.1", "HostPort": "8081"}],
                                    "53/udp": [], "53/tcp": [{"HostPort": "5353"}]},
      "Binds": ["C:\\data:/app:ro", "myvolume:/data:rw,z", "C:\\data", ":/x", "/x:", 5],
      "Mounts": [{"Type": "volume", "Target": "/anon"}, {"Type": "tmpfs", "Target": "/tmp"}, {"Type": "volume", "Source": "cache", "Target": "/cache"}],
      "RestartPolicy": {"Name": "on-failure", "MaximumRetryCount": 5}, "NetworkMode": "bridge", "VolumesFrom": ["x"]},
    "Mounts": []
  })");
}

// Paired with `container_doc`: `WorkingDir` is null here and "" there, which must count as equal,
// while `User` differs. One label matches, one has another value and one is missing.
json image_doc() {
  return json::parse(R"({"Id": "sha256:img", "Config": {"Env": ["PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "NGINX=1"],
    "Cmd": ["nginx", "-g", "daemon off;"], "WorkingDir": null, "User": "", "Labels": {"from.image": "x", "changed": "old"},
    "ExposedPorts": {"80/tcp": {}}}})");
}

TEST(EditForm, ShowsWhatDiffersFromTheImageAndKeepsTheRest) {
  const EditForm form = edit_form_from_inspect(container_doc(), image_doc());
  EXPECT_EQ(form.name, "web");
  EXPECT_EQ(form.spec.image, "nginx:1");
  EXPECT_TRUE(form.spec.start);
  // PATH and NGINX=1 equal the image's entries and the number 7 is no string. TERM=xterm is not
  // the image's, yet it is left out as well.
  EXPECT_EQ(form.spec.env, std::vector<std::string>{"MINE=2"});
  // Blank because `Cmd` equals the image's and the entrypoint, null here and missing there, counts
  // as the same.
  EXPECT_EQ(form.spec.command, "");
  EXPECT_FALSE(form.custom_entrypoint);
  EXPECT_FALSE(form.base.contains("Entrypoint"));
  EXPECT_FALSE(form.base.contains("WorkingDir"));
  EXPECT_EQ(form.base["User"], "app");
  EXPECT_FALSE(form.base.contains("Hostname"));  // the engine's default, the id's start
  EXPECT_EQ(form.base["Labels"], (json{{"changed", "new"}, {"mine", "y"}}));
  for (const char* gone : {"Image", "Cmd", "Env", "ExposedPorts"}) EXPECT_FALSE(form.base.contains(gone)) << gone;
  EXPECT_FALSE(form.base["HostConfig"].contains("VolumesFrom"));
  // 80/tcp is declared by the image, and the other exposed ports have a key in the bindings.
  EXPECT_EQ(form.extra_exposed, std::vector<std::string>{"9000/tcp"});

  // Each row is flattened to one string so that a single comparison covers values and order. Ports
  // run by number, and the two bindings of 80/tcp keep their order in the document.
  std::vector<std::string> ports;
  for (const auto& p : form.spec.ports) ports.push_back(p.host_ip + "|" + p.host_port + "|" + p.container_port + "/" + p.proto);
  EXPECT_EQ(ports, (std::vector<std::string>{"|5353|53/tcp", "|8080|80/tcp", "127.0.0.1|8081|80/tcp", "|8443|8443/tcp"}));

  // Two of the six binds parse and only one of the three mounts is a volume with a source. Rows
  // from binds come before those from mounts.
  ASSERT_EQ(form.spec.volumes.size(), 3u);
  EXPECT_EQ(form.spec.volumes[0].source, "C:\\data");
  EXPECT_EQ(form.spec.volumes[0].target, "/app");
  EXPECT_TRUE(form.spec.volumes[0].read_only);
  EXPECT_EQ(form.spec.volumes[1].source, "myvolume");
  EXPECT_FALSE(form.spec.volumes[1].read_only);
  EXPECT_EQ(form.spec.volumes[2].source, "cache");

  EXPECT_EQ(form.restart_name, "on-failure");
  EXPECT_EQ(form.spec.restart, "on-failure");
  EXPECT_EQ(form.max_retries, 5);
  EXPECT_FALSE(form.compose_managed);
  EXPECT_EQ(form.inspect, container_doc());
}

// A null image stands for one that could not be read. There is nothing to subtract, so labels,
// command and entrypoint all stay with the container.
TEST(EditForm, WithoutTheImageEverySettingIsTheContainersOwn) {
  json doc = container_doc();
  doc["Config"]["Entrypoint"] = {"/entry"};
  doc["Config"]["Labels"]["com.docker.compose.project"] = "";
  doc["State"]["Status"] = "exited";
  doc["HostConfig"]["RestartPolicy"] = {{"Name", ""}};
  const EditForm form = edit_form_from_inspect(doc, nullptr);
  // NGINX=1 shows now that no image accounts for it, while PATH and TERM stay hidden even so.
  EXPECT_EQ(form.spec.env, (std::vector<std::string>{"NGINX=1", "MINE=2"}));
  EXPECT_TRUE(form.custom_entrypoint);
  EXPECT_EQ(form.base["Entrypoint"], json({"/entry"}));
  // Shown because the entrypoint is the container's own; the space and the semicolon make the last
  // word need quotes.
  EXPECT_EQ(form.spec.command, "nginx -g \"daemon off;\"");
  // The document's three labels and the project label added above.
  EXPECT_EQ(form.base["Labels"].size(), 4u);
  EXPECT_TRUE(form.compose_managed);
  EXPECT_FALSE(form.spec.start);
  EXPECT_EQ(form.spec.restart, "no");
  // The policy was replaced as a whole, so its retry count is missing, not 0.
  EXPECT_TRUE(form.max_retries.is_null());

  doc["Config"]["Labels"]["com.docker.compose.project"] = nullptr;
  EXPECT_FALSE(edit_form_from_inspect(doc, nullptr).compose_managed);
}

// The table covers each branch of `shell_quote`: plain words, double quotes, and single quotes for
// words with a double quote or a backslash. The round trip then adds an empty word and a tab,
// which must survive `split_command_words`.
TEST(EditForm, CommandTextReadsBackThroughTheSplitter) {
  struct Case { std::string word; std::string quoted; };
  for (const auto& c : std::vector<Case>{{"ls", "ls"}, {"-la", "-la"}, {"/tmp", "/tmp"}, {"a b", "\"a b\""}, {"it's", "\"it's\""},
                                         {"say \"it's\"", "'say \"it'\\''s\"'"}, {"", "\"\""}, {"é", "\"é\""},
                                         {"$HOME", "\"$HOME\""}, {"a\\b", "'a\\b'"}}) {
    EXPECT_EQ(shell_quote(c.word), c.quoted) << c.word;
  }
  const std::vector<std::string> words = {"sh", "-c", "echo \"$1\" 'x' \\ done", "", "a b", "it's", "tab\there"};
  EXPECT_EQ(split_command_words(command_text(words)), words);
}

TEST(EditForm, PortKeysAndBindSpecs) {
  std::vector<std::string> keys = {"8443/tcp", "80/tcp", "53/udp", "x/tcp", "53/tcp", "080/tcp", "7"};
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return compare_port_keys(a, b); });
  // "x/tcp" counts as port 0 and leads, "7" is read as tcp, and tcp precedes udp on port 53.
  // "80/tcp" and "080/tcp" tie, so they keep their input order.
  EXPECT_EQ(keys, (std::vector<std::string>{"x/tcp", "7", "53/tcp", "53/udp", "80/tcp", "080/tcp", "8443/tcp"}));
  EXPECT_EQ(parse_port_key("+53").port, 53u);
  // Past the 32-bit limit, so treated like a key without a number.
  EXPECT_EQ(parse_port_key("99999999999/tcp").port, 0u);

  auto ro = split_bind_spec("C:\\data:/app:ro");
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->host, "C:\\data");
  EXPECT_EQ(ro->options, std::vector<std::string>{"ro"});
  EXPECT_EQ(split_bind_spec("myvolume:/data:rw,z")->options, (std::vector<std::string>{"rw", "z"}));
  EXPECT_EQ(split_bind_spec("/srv:/www")->container, "/www");
  for (const char* bad : {"C:\\data", ":/x", "/x:"}) EXPECT_FALSE(split_bind_spec(bad)) << bad;
}

// Builds three bodies: an edited sheet, one with rows and command emptied, and one from a default
// form, which shows the least a body contains.
TEST(RecreateBody, SheetValuesReplaceTheirMembersAndTheRestPassesThrough) {
  EditForm form = edit_form_from_inspect(container_doc(), image_doc());
  RunSpec spec = form.spec;
  spec.volumes = {{"data", "/data", false}};
  spec.ports = {{"", "8080", "80", "tcp"}};
  spec.env = {"MINE=2", "CHOKIDAR_USEPOLLING=0"};
  spec.polling = true;
  json body = std::get<json>(build_recreate_body(form, spec));
  EXPECT_EQ(body["Image"], "nginx:1");
  // Two entries went in; the polling variables bring the list to five.
  EXPECT_EQ(body["Env"].size(), 5u);
  EXPECT_FALSE(body.contains("Cmd"));
  // 9000/tcp comes from `extra_exposed` and 80/tcp from the sheet's row; ports whose rows were
  // removed are no longer exposed.
  EXPECT_EQ(body["ExposedPorts"], (json{{"80/tcp", json::object()}, {"9000/tcp", json::object()}}));
  EXPECT_EQ(body["HostConfig"]["PortBindings"], (json{{"80/tcp", {{{"HostIp", ""}, {"HostPort", "8080"}}}}}));
  EXPECT_EQ(body["HostConfig"]["RestartPolicy"], (json{{"MaximumRetryCount", 5}, {"Name", "on-failure"}}));
  EXPECT_EQ(body["HostConfig"]["Binds"], json({"data:/data"}));
  // The cache volume had a row in the sheet, and the new rows leave it out, so it goes. The
  // anonymous volume and the tmpfs never had rows and are carried over.
  EXPECT_EQ(body["HostConfig"]["Mounts"], json::parse(R"([{"Type":"volume","Target":"/anon"},{"Type":"tmpfs","Target":"/tmp"}])"));
  EXPECT_EQ(body["HostConfig"]["NetworkMode"], "bridge");
  EXPECT_EQ(body["Labels"], form.base["Labels"]);
  EXPECT_EQ(body["User"], "app");

  spec.restart = "always";
  spec.volumes.clear();
  spec.ports.clear();
  form.custom_entrypoint = true;
  json second = std::get<json>(build_recreate_body(form, spec));
  // The 5 retries belong to on-failure and fall to 0 under another policy.
  EXPECT_EQ(second["HostConfig"]["RestartPolicy"], (json{{"MaximumRetryCount", 0}, {"Name", "always"}}));
  EXPECT_FALSE(second["HostConfig"].contains("Binds"));
  EXPECT_EQ(second["HostConfig"]["PortBindings"], json::object());
  // An own entrypoint with a blank command gives an explicit null, where the first body had no
  // `Cmd` at all.
  EXPECT_TRUE(second["Cmd"].is_null());

  EditForm bare;
  RunSpec minimal;
  minimal.image = "x";
  minimal.name = "n";
  minimal.restart = "";
  EXPECT_EQ(std::get<json>(build_recreate_body(bare, minimal)),
            json::parse(R"({"Env":[],"ExposedPorts":{},"HostConfig":{"PortBindings":{},"RestartPolicy":{"MaximumRetryCount":0,"Name":"no"}},"Image":"x"})"));
}

// The name is one space, blank once trimmed. With a bad port row added, the row's error is
// reported although the name is still blank; its field ends in the row's index.
TEST(RecreateBody, RefusesAnEmptyNameAfterTheRows) {
  EditForm form;
  RunSpec spec;
  spec.image = "x";
  spec.name = " ";
  EXPECT_EQ(std::get<FormError>(build_recreate_body(form, spec)), (FormError{"Enter a name.", "name"}));
  spec.ports = {{"", "", "x", ""}};
  EXPECT_EQ(std::get<FormError>(build_recreate_body(form, spec)).field, "containerPort:0");
}

}  // namespace
}  // namespace pemrow::run
