#pragma once
// A service on 127.0.0.1 for the resend tests, on raw sockets: it keeps connections alive for GET
// and, for the first POST it gets, reads the whole request and then closes the connection
// without a word; a later POST (a client sending it again) is answered 200 "ok". Counts the POSTs
// it has read. Its threads end with it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korvella::test {

class ClosesAfterReadingServer {
 public:
  ClosesAfterReadingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~ClosesAfterReadingServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    // A client may still hold a kept-alive connection: end it from this side.
    for (int client : clients_) shutdown(client, SHUT_RDWR);
    for (auto& connection : connections_) connection.join();
    for (int client : clients_) close(client);
  }

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int posts() const { return posts_; }
  int connections() const { return accepted_; }

 private:
  void acceptLoop() {
    while (true) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      ++accepted_;
      clients_.push_back(client);
      connections_.emplace_back([this, client] { serve(client); });
    }
  }

  // Reads one request (head and Content-Length body); empty when the peer has gone.
  static std::string readRequest(int client, std::string& buffer) {
    while (true) {
      auto end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t bodyLength = 0;
        auto at = buffer.find("Content-Length: ");
        if (at != std::string::npos && at < end) bodyLength = std::stoul(buffer.substr(at + 16));
        if (buffer.size() >= end + 4 + bodyLength) {
          std::string request = buffer.substr(0, end + 4 + bodyLength);
          buffer.erase(0, request.size());
          return request;
        }
      }
      char chunk[4096];
      auto got = recv(client, chunk, sizeof chunk, 0);
      if (got <= 0) return "";
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void serve(int client) {
    std::string buffer;
    while (true) {
      std::string request = readRequest(client, buffer);
      if (request.empty()) break;
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
      if (request.rfind("POST", 0) == 0 && posts_++ == 0) break;  // read, then gone
      send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    shutdown(client, SHUT_RDWR);  // closed by the destructor, so its number is not reused meanwhile
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::vector<int> clients_;  // touched by the acceptor until it has been joined
  std::atomic<int> posts_{0};
  std::atomic<int> accepted_{0};
};

}  // namespace korvella::test
