#include "Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace standin::tds {

namespace {
// Every connection's thread gets this stack, whatever `ulimit -s` says; the
// parser's nesting limit keeps a batch's recursion far inside it.
constexpr size_t kSessionStackBytes = 8 * 1024 * 1024;
}  // namespace

Server::Server(Engine& engine, ServerOptions options, Trace& trace, Log& log)
    : options_(std::move(options)),
      context_{engine, sessions_, trace, log, options_.saPassword, options_.serverName} {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    // std::thread takes the process's default thread attributes.
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) == 0) {
        if (::pthread_attr_setstacksize(&attributes, kSessionStackBytes) == 0)
            ::pthread_setattr_default_np(&attributes);
        ::pthread_attr_destroy(&attributes);
    }
}

Server::~Server() {
    reapFinished(true);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

uint16_t Server::listen() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.port);
    if (::inet_pton(AF_INET, options_.bindAddress.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("cannot listen on '" + options_.bindAddress + "': not an IPv4 address");
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int on = 1;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    std::string where = options_.bindAddress + ":" + std::to_string(options_.port);
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot listen on " + where + ": " + std::strerror(errno));
    if (::listen(socket.fd(), 64) != 0)
        throw std::runtime_error("cannot listen on " + where + ": " + std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    listener_ = std::move(socket);
    return ntohs(address.sin_port);
}

void Server::run() {
    for (;;) {
        pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            context_.log.line(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
                context_.log.line(std::string("accept failed: ") + std::strerror(errno));
            continue;
        }
        int on = 1;
        // Every response is one write that the client waits for.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        reapFinished(false);
        {
            std::lock_guard lock(clientsMutex_);
            if (clients_.size() >= options_.maxConnections) {
                Socket refused(fd);
                context_.log.line("connection from " + refused.peerName() + " refused: the server already serves its limit of " +
                                  std::to_string(options_.maxConnections) + " connections");
                continue;
            }
        }
        auto killSwitch = std::make_shared<KillSwitch>(fd);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto connection = std::make_shared<Connection>(context_, Socket(fd), killSwitch);
        std::lock_guard lock(clientsMutex_);
        try {
            clients_.push_back(Client{killSwitch, std::thread([connection, finished] {
                                          connection->run();
                                          finished->store(true);
                                      }),
                                      finished});
        } catch (const std::system_error& e) {
            // No thread to serve it: the connection object closes the socket.
            context_.log.line(std::string("connection refused: cannot start its thread: ") + e.what());
        }
    }
    {
        std::lock_guard lock(clientsMutex_);
        for (auto& client : clients_) client.killSwitch->kill();
    }
    reapFinished(true);
    listener_ = Socket();
}

void Server::stop() {
    char byte = 1;
    // A full pipe already holds a wake-up; nothing else to do.
    [[maybe_unused]] auto written = ::write(wakeWrite_, &byte, 1);
}

void Server::reapFinished(bool all) {
    std::list<Client> done;
    {
        std::lock_guard lock(clientsMutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (all || it->finished->load()) {
                auto next = std::next(it);
                done.splice(done.end(), clients_, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (auto& client : done) client.thread.join();
}

}  // namespace standin::tds
