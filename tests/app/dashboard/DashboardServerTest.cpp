// The dashboard's server with clients of every kind at once: pages that follow the events, one
// that never reads, one that sends nothing, garbage, a write, a foreign Host, one client too
// many. The station's side (Publish) never waits for any of them, and the readers get every
// event in order.
#include "app/cli/dashboard/DashboardServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/dashboard/DashboardHub.h"

namespace {
// A connection to the server; closed with the object.
class Connection {
 public:
  explicit Connection(int port, int receiveBuffer = 0) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
      setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A bound only a hang reaches.
    timeval wait{60, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~Connection() { close(m_fd); }
  bool Send(const std::string& text) {
    return m_connected &&
           write(m_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Reads until `part` has come or the connection ends; all that came.
  std::string ReadUntil(const std::string& part) {
    char buffer[65536];
    size_t from = 0;  // where `part` may begin that was not looked at yet
    while (m_read.find(part, from) == std::string::npos) {
      from = m_read.size() >= part.size() ? m_read.size() - part.size() + 1 : 0;
      const ssize_t got = read(m_fd, buffer, sizeof buffer);
      if (got <= 0)
        break;
      m_read.append(buffer, static_cast<size_t>(got));
    }
    return m_read;
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
  std::string m_read;
};

std::string Get(const std::string& path, const std::string& host = "127.0.0.1") {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

std::string Fetch(int port, const std::string& request) {
  Connection connection(port);
  EXPECT_TRUE(connection.Send(request));
  return connection.ReadUntil("\r\n\r\n<never>");
}

TEST(DashboardServerTest, NoClientHoldsUpTheStationAndReadersGetEveryEvent) {
  DashboardHub::Settings settings;
  settings.maxClients = 4;
  settings.queueLimit = 64;
  DashboardHub hub(settings);
  DashboardServer server(hub);
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
  const int port = server.Port();

  // A connection that sends nothing, and one that sends garbage, stay around meanwhile.
  Connection idle(port);
  Connection garbage(port);
  ASSERT_TRUE(garbage.Send("\x01\x02 not http at all\r\n\r\n"));
  EXPECT_NE(garbage.ReadUntil("\r\n\r\n").find("HTTP/1.1 400"), std::string::npos);

  constexpr int kReaders = 3;
  std::vector<std::unique_ptr<Connection>> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(std::make_unique<Connection>(port));
    ASSERT_TRUE(readers.back()->Send(Get("/events")));
    ASSERT_NE(readers.back()->ReadUntil(": connected").find("text/event-stream"),
              std::string::npos);
  }
  // A page that never reads what it asked for, with as small a buffer as the system allows.
  Connection stuck(port, 4096);
  ASSERT_TRUE(stuck.Send(Get("/events")));
  while (hub.Fanout().Clients() < kReaders + 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One client too many is refused.
  EXPECT_NE(Fetch(port, Get("/events")).find("HTTP/1.1 503"), std::string::npos);

  // Large events, in batches smaller than a queue: the readers keep up, the stuck one cannot.
  const std::string bulk(60000, 'x');
  constexpr int kBatches = 12;
  constexpr int kBatch = 32;
  int published = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int i = 0; i < kBatch; ++i)
      hub.Publish(eventobject::Note("sim-" + std::to_string(++published % 7), bulk));
    for (auto& reader : readers) {
      const std::string read = reader->ReadUntil("id: " + std::to_string(published) + "\n");
      ASSERT_NE(read.find("id: " + std::to_string(published) + "\n"), std::string::npos);
    }
  }

  // The stuck page is gone (dropped with its queue full, or its write given up, whichever came
  // first); the readers are still there.
  hub.Publish(eventobject::Status("sim-0", "find device..."));
  while (hub.Fanout().Clients() > kReaders)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(hub.Fanout().Clients(), static_cast<size_t>(kReaders));

  // Only GET, only this machine's names, only the fixed routes.
  const struct {
    std::string request;
    const char* answer;
  } requests[] = {
      {Get("/"), "HTTP/1.1 200"},
      {Get("/api/state"), "\"sequence\":"},
      {Get("/metrics"), "varn_station_dashboard_clients 3\n"},
      {Get("/metrics", "localhost:8080"), "HTTP/1.1 200"},
      {Get("/", "station.example.com"), "HTTP/1.1 403"},
      {Get("/", "127.0.0.1.example.com:8080"), "HTTP/1.1 403"},
      {Get("/../../etc/passwd"), "HTTP/1.1 404"},
      {"POST /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: "
       "2\r\n\r\n{}",
       "HTTP/1.1 405"},
      {"DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 405"},
  };
  for (const auto& r : requests)
    EXPECT_NE(Fetch(port, r.request).find(r.answer), std::string::npos) << r.request;
  server.Stop();
}
}  // namespace
