/*
 * Serves the dashboard over HTTP: the built-in page, the hub's state and metrics, and a live event
 * stream for each client. Start sets limits, the request filter and the routes before it binds,
 * then listens on a thread of its own. Each stream occupies a pool thread for as long as it lasts,
 * taking its messages from the hub's fan-out. Stop closes the fan-out before the server, so that
 * those threads can finish.
 */
#include "app/cli/dashboard/DashboardServer.h"

#include <httplib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/cli/dashboard/BoundedTaskQueue.h"
#include "app/cli/dashboard/DashboardHub.h"
#include "app/cli/dashboard/DashboardPage.h"

namespace {
// Whether the request's Host names this machine's loopback: a page of another site that
// resolves its own name to 127.0.0.1 does not read the station (DNS rebinding).
bool LoopbackHost(const std::string& hostHeader) {
  // The port is cut off before comparing: "localhost:8080" is tested as "localhost".
  std::string host = hostHeader;
  // An IPv6 address has colons of its own, so it is cut after the bracket: "[::1]:8080" gives
  // "[::1]". Without a closing bracket, npos + 1 is 0, the host becomes empty and is refused.
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else if (host.find(':') != std::string::npos) {
    host = host.substr(0, host.find(':'));
  }
  // The prefix "127." counts only for a host of digits and dots; a name such as "127.example"
  // would otherwise pass.
  const bool dotted = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
  return host == "localhost" || host == "[::1]" || (dotted && host.rfind("127.", 0) == 0);
}

// Tests the address given to listen on, which has neither brackets nor port, unlike a Host header.
bool LoopbackAddress(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Matches the default of the hub's maxClients; the two need to change together, as a stream keeps
// its thread until it ends.
constexpr size_t kStreamThreads = 64;  // live event streams at once (the hub's bound)
// Added to the stream threads, this makes a pool of 72: with 64 streams open, 8 threads still
// answer short requests.
constexpr size_t kOtherThreads = 8;    // the page, the state, the metrics meanwhile
constexpr size_t kQueuedConnections = 16;
constexpr auto kIdlePing = std::chrono::seconds(15);
constexpr auto kWritePause = std::chrono::milliseconds(100);  // at most ten writes a second

void NoStore(httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
}
}  // namespace

class DashboardServer::Impl {
 public:
  explicit Impl(DashboardHub& hub) : m_hub(hub) {}

  bool Start(const std::string& host, int port, std::string* error) {
    // Decides whether the Host check applies: on a wider address, clients may rightly use other
    // host names.
    m_loopbackOnly = LoopbackAddress(host);
    // The server calls this when it starts to listen, and owns the queue it returns.
    m_server.new_task_queue = [] {
      return new BoundedTaskQueue(kStreamThreads + kOtherThreads, kQueuedConnections);
    };
    m_server.set_read_timeout(3, 0);
    m_server.set_write_timeout(3, 0);
    m_server.set_keep_alive_timeout(2);
    m_server.set_keep_alive_max_count(100);
    m_server.set_payload_max_length(4096);
    // The page may load scripts and styles only from this server, so inline ones in the page would
    // not run.
    m_server.set_default_headers({{"Content-Security-Policy",
                                   "default-src 'none'; script-src 'self'; style-src 'self'; "
                                   "connect-src 'self'; img-src 'self'; frame-ancestors 'none'"},
                                  {"Referrer-Policy", "no-referrer"}});
    m_server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          // Tested first, as this request is on the accepting thread and no other connection is
          // accepted meanwhile. Closing the connection keeps a kept-alive client from holding that
          // thread.
          if (OnOverflowThread()) {
            response.status = 503;
            response.set_header("Connection", "close");
            response.set_content("busy\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
          }
          if (request.method != "GET" && request.method != "HEAD") {
            response.status = 405;
            response.set_header("Allow", "GET");
            response.set_content("only GET\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
          }
          if (m_loopbackOnly && !LoopbackHost(request.get_header_value("Host"))) {
            response.status = 403;
            response.set_content("this station's dashboard is for this machine\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
          }
          return httplib::Server::HandlerResponse::Unhandled;
        });
    Routes();
    if (port == 0) {
      // With port 0 the system picks a free port, which Port() then gives.
      m_port = m_server.bind_to_any_port(host);
      if (m_port <= 0) {
        *error = "cannot listen on " + host;
        return false;
      }
    } else {
      if (!m_server.bind_to_port(host, port)) {
        *error = "cannot listen on " + host + " port " + std::to_string(port) +
                 " (in use, or not an address of this machine)";
        return false;
      }
      m_port = port;
    }
    // The socket is already bound, so a port in use was reported to the caller and not lost on
    // this thread. The wait that follows is at most 500 times 2 ms, about a second.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // A stop before the server runs would not reach it: wait until it does (at once, mostly).
    for (int wait = 0; wait < 500 && !m_server.is_running(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }

  void Stop() {
    // Comes before stopping the server: its pool joins its threads, and a stream's thread is free
    // only once its provider returns false.
    m_hub.Fanout().Close();
    m_server.stop();
    // Stop may run twice, by hand and from the destructor; the second time there is no thread left
    // to join.
    if (m_thread.joinable())
      m_thread.join();
  }

  int Port() const { return m_port; }

 private:
  // The handler keeps the pointers and not the text, so body and type must live as long as the
  // server, as the built-in page and literals do.
  void Fixed(const char* path, const char* body, const char* type) {
    m_server.Get(path, [body, type](const httplib::Request&, httplib::Response& response) {
      NoStore(response);
      response.set_content(body, type);
    });
  }

  void Routes() {
    Fixed("/", kDashboardHtml, "text/html; charset=utf-8");
    Fixed("/dashboard.css", kDashboardCss, "text/css; charset=utf-8");
    Fixed("/dashboard.js", kDashboardJs, "text/javascript; charset=utf-8");
    m_server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
      NoStore(response);
      response.set_content(m_hub.StateJson(), "application/json");
    });
    m_server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
      NoStore(response);
      response.set_content(m_hub.Metrics(), "text/plain; version=0.0.4; charset=utf-8");
    });
    m_server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
      Stream(response);
    });
  }

  void Stream(httplib::Response& response) {
    NoStore(response);
    // A stream on the accepting thread would block new connections for as long as it lasted, so
    // none is joined there.
    std::shared_ptr<EventFanout::Client> client =
        OnOverflowThread() ? nullptr : m_hub.Fanout().Join();
    if (!client) {
      response.status = 503;
      response.set_header("Retry-After", "5");
      response.set_content("too many clients\n", "text/plain");
      return;
    }
    // Asks a proxy in front not to collect the stream before passing it on.
    response.set_header("X-Accel-Buffering", "no");
    EventFanout& fanout = m_hub.Fanout();
    // Shared because the provider is stored as a copyable function: each copy must see that the
    // greeting has been sent.
    auto first = std::make_shared<bool>(true);
    response.set_chunked_content_provider(
        "text/event-stream",
        [&fanout, client, first](size_t, httplib::DataSink& sink) {
          // The first call writes at once, so the client knows it is connected before any event
          // comes. "retry: 2000" has the browser reconnect after two seconds.
          if (*first) {
            *first = false;
            static const char kHello[] = "retry: 2000\n: connected\n\n";
            return sink.write(kHello, sizeof kHello - 1);
          }
          std::vector<EventFanout::Message> messages;
          // Waits up to 15 seconds for messages. When idle, a comment line is sent, which browsers
          // ignore; if the client has gone, the failed write returns false and ends the stream.
          switch (fanout.Next(*client, kIdlePing, &messages)) {
            case EventFanout::Wait::kEnd:
              return false;
            case EventFanout::Wait::kIdle: {
              static const char kPing[] = ": idle\n\n";
              return sink.write(kPing, sizeof kPing - 1);
            }
            case EventFanout::Wait::kMessages:
              break;
          }
          // What has gathered is sent in one write. The pause after it lets a burst collect into
          // the next one, and false from either the write or the pause ends the stream.
          std::string text;
          for (const EventFanout::Message& message : messages)
            text += *message;
          return sink.write(text.data(), text.size()) && fanout.Pause(kWritePause);
        },
        [&fanout, client](bool) { fanout.Leave(client); });
  }

  DashboardHub& m_hub;
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
  bool m_loopbackOnly = true;
};

DashboardServer::DashboardServer(DashboardHub& hub) : m_impl(std::make_unique<Impl>(hub)) {}

// Stops here too, so the listening thread is joined before Impl is destroyed; destroying a
// joinable std::thread ends the program.
DashboardServer::~DashboardServer() {
  Stop();
}

bool DashboardServer::Start(const std::string& host, int port, std::string* error) {
  return m_impl->Start(host, port, error);
}

int DashboardServer::Port() const {
  return m_impl->Port();
}

void DashboardServer::Stop() {
  m_impl->Stop();
}
