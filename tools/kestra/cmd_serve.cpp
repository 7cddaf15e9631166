// kestra serve: a live page of the board in the browser, on 127.0.0.1 only.
//
// It is a local server that can change the board, so any page the user
// opens elsewhere could try to reach it: a request must name this server in
// its Host header (127.0.0.1:PORT or localhost:PORT, against DNS
// rebinding), every change carries the token printed with the address
// (Authorization: Bearer TOKEN), no CORS header lets another origin read an
// answer, and requests and clients are bounded in size and number.
#include <httplib.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "board/faults.h"
#include "board/i2c_bus.h"
#include "board/power_supply.h"
#include "board/trace.h"
#include "command.h"
#include "serve_page.h"

// Turns the board into HTTP answers. Serve draws the token, binds the port, installs the handlers
// and then blocks in httplib's accept loop. A connection passes through BoundedQueue, then the
// pre-routing check, then a route. A state request goes through StateCache to ReadState, which
// joins the board's own records with the output of this same program run as a child process. A
// fault change writes to the board first and empties the cache second, so the next read shows it.
// The handlers hold references to Serve's locals, which stay alive because Serve waits in the
// accept loop meanwhile.
extern char** environ;

namespace kestra_tool {
namespace {

constexpr unsigned kDefaultPort = 8765;
constexpr int kWorkers = 8;      // requests served at once
constexpr int kMaxClients = 32;  // connections served or waiting
constexpr std::size_t kMaxBody = 1024;
constexpr std::size_t kMaxToolOutput = 32u << 20;
constexpr std::size_t kLogLines = 80;
// The state is read again at most this often, however many pages ask.
constexpr auto kStateAge = std::chrono::milliseconds(300);

struct Options {
  unsigned port = kDefaultPort;
  bool json = false;
} o;

// 32 bytes from the kernel's random source, as hex.
bool MakeToken(std::string* token) {
  unsigned char bytes[32];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from got until all 32 are filled. On failure the caller's token is left untouched.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  token->clear();
  for (unsigned char b : bytes) {
    // High half first: byte 0xA7 gives "a7", so the 32 bytes make 64 characters.
    token->push_back(kHex[b >> 4]);
    token->push_back(kHex[b & 15]);
  }
  return true;
}

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const std::string& given, const std::string& secret) {
  // A wrong length marks the texts as different from the start, but the loop still runs over the
  // whole secret, with 0 standing in for the characters that given lacks. Differences are only
  // ORed in, so a later match cannot clear an earlier mismatch.
  volatile unsigned char differ = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    differ = static_cast<unsigned char>(differ | (secret[i] ^ (i < given.size() ? given[i] : 0)));
  }
  return differ == 0;
}

// The tool itself on this board, for the views its commands draw: what it
// prints on stdout, or empty when it fails.
std::string RunTool(const std::vector<std::string>& args) {
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::vector<std::string> words{self, "--board", sim::board::Directory()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must be complete before this loop and stay
  // unchanged until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  // Close-on-exec keeps both pipe ends out of children that other workers spawn at the same
  // moment; a stray copy of the write end would hold back end of file here. The dup2 onto
  // descriptor 1 drops the flag for the child's own stdout.
  if (::pipe2(out, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (spawned == 0) {
    char chunk[65536];
    // Reads until end of file, which can arrive because the parent has already closed its own
    // write end.
    for (;;) {
      const ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Past the cap the output is still read but dropped: if reading stopped, the child could
      // block on a full pipe and waitpid would never return.
      if (text.size() < kMaxToolOutput) text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  int status = 0;
  if (spawned == 0) {
    // Reaps the child, so no zombie is left behind, and fetches the exit status that decides
    // whether the text counts.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

// Parsing without exceptions: empty or malformed output gives a discarded value, which becomes an
// empty array, so one failed view leaves the rest of the state usable.
Json ToolJson(const std::vector<std::string>& args) {
  Json j = Json::parse(RunTool(args), nullptr, false);
  return j.is_discarded() ? Json::array() : j;
}

template <class T>
Json Tail(const std::vector<T>& records) {
  Json lines = Json::array();
  // Keeps the newest entries in their order: 200 records start at index 120, while 80 or fewer
  // start at 0.
  const std::size_t from = records.size() > kLogLines ? records.size() - kLogLines : 0;
  for (std::size_t i = from; i < records.size(); ++i) {
    lines.push_back(sim::board::Describe(records[i]));
  }
  return lines;
}

Json Faults() {
  Json list = Json::array();
  for (const sim::board::FaultSwitch& f : sim::board::FaultSwitches()) {
    list.push_back({{"name", f.name}, {"what", f.what}, {"on", sim::board::HasFault(f.fault)}});
  }
  return list;
}

// Everything the page shows, read from the board now.
Json ReadState() {
  Json pins = ToolJson({"pins", "--json"});
  Json registers = Tail(sim::board::RegisterAccesses());
  // Device requests follow the register accesses in the same list rather than being merged by
  // time, and each kind is cut to its own last 80, so the list holds up to 160 lines.
  for (Json& line : Tail(sim::board::DeviceRequests())) registers.push_back(line);
  return {{"board",
           {{"directory", sim::board::Directory()},
            {"variant", VariantName(sim::board::Config().variant)},
            {"time_scale", sim::board::TimeScale()}}},
          {"pins", pins.is_object() && pins.contains("pins") ? pins["pins"] : Json::array()},
          {"clocks", ToolJson({"clocks", "--json"})},
          {"rails", ToolJson({"rails", "--json"})},
          {"faults", Faults()},
          {"logs",
           {{"i2c", Tail(sim::board::I2cTransactions())},
            {"registers", registers},
            {"power", Tail(sim::board::PowerEvents())}}}};
}

class StateCache {
 public:
  std::string Get() {
    // Held during the whole read, so pages asking together wait for one read instead of each
    // starting three child processes.
    std::lock_guard<std::mutex> guard(lock_);
    // Taken after the lock but before the read, so the age counts from when the read began: a text
    // begun at 0 ms is served up to 299 ms and replaced from 300 ms on.
    const auto now = std::chrono::steady_clock::now();
    if (text_.empty() || now - at_ >= kStateAge) {
      text_ = ReadState().dump();
      at_ = now;
    }
    return text_;
  }
  // Empty text makes the next Get read again whatever its age. If a read is under way, this waits
  // for it and then drops its result, which may predate the change.
  void Forget() {
    std::lock_guard<std::mutex> guard(lock_);
    text_.clear();
  }

 private:
  std::mutex lock_;
  std::string text_;
  std::chrono::steady_clock::time_point at_;
};

// Connections served by kWorkers threads, at most kMaxClients at a time: one
// more is answered 503 on the accepting thread, which the read time-out
// keeps short.
thread_local bool t_turned_away = false;

class BoundedQueue : public httplib::TaskQueue {
 public:
  BoundedQueue() {
    for (int i = 0; i < kWorkers; ++i) threads_.emplace_back([this] { Work(); });
  }
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Counts waiting and running connections together: with 8 running and 24 waiting the sum is
      // 32, and the next one is turned away.
      if (tasks_.size() + static_cast<std::size_t>(busy_) < kMaxClients) {
        tasks_.push_back(std::move(fn));
        wake_.notify_one();
        return;
      }
    }
    // The task runs right here, outside the lock, and the flag tells the pre-routing handler on
    // this same thread to answer 503. It is thread-local, so requests on the workers don't see it.
    t_turned_away = true;
    fn();
    t_turned_away = false;
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
        // Waking with nothing queued means stopping_ is set. Connections still queued at shutdown
        // are therefore served before the threads end and join returns.
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
      }
      // Runs without the lock, so the other workers and enqueue can go on; busy_ keeps the
      // connection counted meanwhile.
      task();
      std::lock_guard<std::mutex> guard(lock_);
      --busy_;
    }
  }
  // Guards tasks_, busy_ and stopping_. The threads start in the constructor's body, when all of
  // these members are already initialised.
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  int busy_ = 0;
  bool stopping_ = false;
};

void Text(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

std::string PinsSvg() {
  // A writable array, because mkstemp replaces the X's in place. Each request gets its own file,
  // so drawings made at the same time don't mix.
  char path[] = "/tmp/kestra-serve-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "";
  ::close(fd);
  std::string svg;
  RunTool({"pins", "--svg", path});
  std::ifstream in(path, std::ios::binary);
  // The drawing is taken from the file, not from stdout. If nothing was written the result is
  // empty, which the route answers with 500.
  svg.assign(std::istreambuf_iterator<char>(in), {});
  ::unlink(path);
  return svg;
}

int Serve() {
  if (!AttachBoard()) return kExitFailed;
  std::string token;
  if (!MakeToken(&token)) return Fail("cannot draw a token from the random source");
  httplib::Server server;
  server.new_task_queue = [] { return new BoundedQueue; };
  server.set_payload_max_length(kMaxBody);
  server.set_read_timeout(1, 0);
  server.set_write_timeout(5, 0);
  // httplib keeps a worker on a connection for as long as it stays open, so an idle browser would
  // otherwise hold one of the 8 for longer.
  server.set_keep_alive_timeout(3);
  // The policy admits scripts and styles from this origin only and no inline ones, which is why
  // they have routes of their own. No-referrer keeps the page's address, token included, out of
  // requests the page leads to.
  server.set_default_headers({
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self'; script-src 'self'; style-src 'self'; "
       "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  });
  int port = static_cast<int>(o.port);
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return Fail("cannot listen on 127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    return Fail("cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)");
  }
  // Built after binding, since with --port 0 the real number is known only then.
  const std::string hosts[] = {"127.0.0.1:" + std::to_string(port),
                               "localhost:" + std::to_string(port)};
  server.set_pre_routing_handler([&hosts](const httplib::Request& req, httplib::Response& res) {
    if (t_turned_away) {
      res.set_header("Connection", "close");
      Text(res, 503, "too many clients");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A missing header reads as an empty string and is refused like any other name.
    const std::string host = req.get_header_value("Host");
    if (host != hosts[0] && host != hosts[1]) {
      Text(res, 403, "refused: this server answers to " + hosts[0] + " and " + hosts[1] + " only");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  StateCache state;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kServePage, "text/html; charset=utf-8");
  });
  server.Get("/page.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kServeScript, "text/javascript; charset=utf-8");
  });
  server.Get("/page.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kServeStyle, "text/css; charset=utf-8");
  });
  server.Get("/api/state", [&state](const httplib::Request&, httplib::Response& res) {
    res.set_content(state.Get(), "application/json");
  });
  server.Get("/api/pins.svg", [](const httplib::Request&, httplib::Response& res) {
    const std::string svg = PinsSvg();
    if (svg.empty()) return Text(res, 500, "the edge cannot be drawn");
    res.set_content(svg, "image/svg+xml");
  });
  server.Post("/api/fault", [&token, &state](const httplib::Request& req, httplib::Response& res) {
    const std::string auth = req.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    // The prefix test comes first: it fails for a header shorter than "Bearer ", so substr never
    // starts past the end.
    if (auth.compare(0, bearer.size(), bearer) != 0 ||
        !SameSecret(auth.substr(bearer.size()), token)) {
      res.set_header("WWW-Authenticate", "Bearer");
      return Text(res, 401, "a change needs the token: Authorization: Bearer TOKEN");
    }
    const std::string name = req.get_param_value("name");
    const std::string value = req.get_param_value("state");
    const sim::board::FaultSwitch* fault = sim::board::FindFault(name.c_str());
    if (fault == nullptr) return Text(res, 400, "unknown fault");
    if (value != "on" && value != "off") return Text(res, 400, "state is on or off");
    sim::board::SetFault(fault->fault, value == "on");
    // Must follow SetFault: emptied earlier, the cache could be refilled with the old state by
    // another request in between.
    state.Forget();
    res.set_content(Json{{"name", fault->name}, {"on", sim::board::HasFault(fault->fault)}}.dump(),
                    "application/json");
  });
  // The address comes first, alone on its line: the one place the token is
  // shown, for the user to open.
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
  if (o.json) {
    PrintJson({{"address", address}, {"port", port}, {"token", token}});
  } else {
    std::printf("%s\n", address.c_str());
  }
  // When stdout is a pipe it is fully buffered, and the next call blocks, so without the flush a
  // reader would wait for the address.
  std::fflush(stdout);
  if (!server.listen_after_bind()) return Fail("the server stopped");
  return kExitDone;
}

void AddServe(CLI::App& app) {
  CLI::App* serve =
      AddCommand(app, "serve", "a live page of the board in the browser, on 127.0.0.1", Serve);
  AddNumber(serve, "--port", &o.port, 0, 65535, "the port (default 8765; 0 chooses a free one)")
      ->type_name("N");
  AddJson(serve, &o.json);
  serve->footer(
      "Prints its address first, http://127.0.0.1:PORT/?token=TOKEN: open it in a\n"
      "browser. The page shows the SODIMM edge and the pins' levels, the clock tree,\n"
      "the rails, the I2C and register traffic, the power log and the fault switches\n"
      "(which it can turn on and off), read from the board every second. The same\n"
      "data is at GET /api/state; POST /api/fault?name=NAME&state=on|off changes a\n"
      "fault with the header Authorization: Bearer TOKEN. Stop it with Ctrl-C.\n"
      "--json prints the address as one line of JSON: address, port and token.");
}
KESTRA_COMMAND(AddServe, "serve");

}  // namespace
}  // namespace kestra_tool
