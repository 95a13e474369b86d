/*
 * Runs the TCP listener and one thread per client connection. listen binds the socket, then run
 * loops on poll over the listener and a wake-up pipe, accepting sockets and starting a Connection
 * thread for each; stop ends that loop by writing to the pipe. The clients_ list, guarded by
 * clientsMutex_, holds each thread with its KillSwitch and shared ConnectionState. Connection
 * threads set finished, reapFinished joins them, and evictUnauthenticated closes the oldest client
 * not yet logged in when descriptors or connection slots run out.
 */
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

// Besides building the shared context for connections, sets up the wake-up pipe and the default
// thread stack size; if setting the stack fails, the default is left as it was.
Server::Server(Engine& engine, ServerOptions options, Trace& trace, Log& log)
    : options_(std::move(options)),
      throttle_(options_.firstLoginDelay, options_.maxLoginDelay),
      context_{engine,    sessions_,         trace, log, options_.saPassword, options_.serverName, &throttle_,
               options_.loginTimeout, options_.stallTimeout} {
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
    // Joins every remaining connection thread, so destruction waits for them to end.
    reapFinished(true);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

bool isLoopbackAddress(const std::string& address) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

BindCheck checkBindAddress(const std::string& address, const std::string& saPassword) {
    in_addr parsed{};
    // Not an address at all: listen() says so.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1 || isLoopbackAddress(address)) return {};
    if (saPassword.empty())
        return {BindCheck::Refuse, "listening on " + address +
                                       " would let other machines log in as sa without a password; "
                                       "give --sa-password, or leave --bind at 127.0.0.1"};
    return {BindCheck::Warn, "warning: listening on " + address +
                                 ", beyond this machine: anyone who can reach it may try to log in as sa"};
}

uint16_t Server::listen() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel choose; getsockname below reports the port actually bound, and that
    // port is returned.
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
    bool fdsExhausted = false;
    for (;;) {
        pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            context_.log.line(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        // Any event on the wake-up pipe ends the loop, even with a connection waiting.
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            int cause = errno;
            if (cause == EMFILE || cause == ENFILE) {
                // Out of descriptors: make room, and wait a moment instead of
                // spinning on the connection still waiting in the backlog.
                if (!fdsExhausted)
                    context_.log.line(std::string("accept failed: ") + std::strerror(cause) +
                                      "; closing connections that have not logged in");
                fdsExhausted = true;
                reapFinished(false);
                // The closed connection's thread frees its descriptor shortly.
                ::poll(&fds[1], 1, evictUnauthenticated(1) ? 10 : 100);
            } else if (cause != EINTR && cause != ECONNABORTED && cause != EAGAIN) {
                context_.log.line(std::string("accept failed: ") + std::strerror(cause));
            }
            continue;
        }
        fdsExhausted = false;
        int on = 1;
        // Every response is one write that the client waits for.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        reapFinished(false);
        // Keeps the number waiting to log in under maxUnauthenticated: with a limit of 10 and 10
        // waiting, the oldest goes and this one takes its place.
        evictUnauthenticated(options_.maxUnauthenticated);
        {
            std::unique_lock lock(clientsMutex_);
            size_t live = 0;
            // Evicted clients are already being closed, so they do not count toward
            // maxConnections.
            for (const auto& client : clients_) live += !client.state->evicted;
            bool full = live >= options_.maxConnections;
            lock.unlock();
            // At the limit, room can come only from a client still logging in; otherwise the new
            // socket is logged and dropped.
            if (full && !evictUnauthenticated(1)) {
                Socket refused(fd);
                context_.log.line("connection from " + refused.peerName() + " refused: the server already serves its limit of " +
                                  std::to_string(options_.maxConnections) + " connections");
                continue;
            }
        }
        auto killSwitch = std::make_shared<KillSwitch>(fd);
        auto state = std::make_shared<ConnectionState>();
        auto connection = std::make_shared<Connection>(context_, Socket(fd), killSwitch, state);
        // Held across thread creation, so reapFinished and evictUnauthenticated never see a
        // half-added client.
        std::lock_guard lock(clientsMutex_);
        try {
            clients_.push_back(Client{killSwitch, std::thread([connection, state] {
                                          connection->run();
                                          // Set after run returns, so reapFinished(false) joins
                                          // only threads that have finished their work.
                                          state->finished.store(true);
                                      }),
                                      state});
        } catch (const std::system_error& e) {
            // No thread to serve it: the connection object closes the socket.
            context_.log.line(std::string("connection refused: cannot start its thread: ") + e.what());
        }
    }
    {
        std::lock_guard lock(clientsMutex_);
        // Kills every connection, then waits for all threads before closing the listener.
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

// Kills the oldest client that has not logged in, finished or been evicted, but only when at least
// atLeast such clients are waiting; returns whether one was killed.
bool Server::evictUnauthenticated(size_t atLeast) {
    std::lock_guard lock(clientsMutex_);
    Client* oldest = nullptr;
    size_t waiting = 0;
    // The list is in order of arrival.
    for (auto& client : clients_) {
        const ConnectionState& state = *client.state;
        if (state.loggedIn || state.finished || state.evicted) continue;
        if (!oldest) oldest = &client;
        ++waiting;
    }
    if (!oldest || waiting < atLeast) return false;
    // Marking it evicted keeps run's count and later calls here from counting or picking it again.
    oldest->state->evicted = true;
    oldest->killSwitch->kill();
    context_.log.line("closed a connection that had not logged in, to make room: " + std::to_string(waiting) +
                      " were waiting to log in");
    return true;
}

// Moves clients to a local list under the lock and joins them after releasing it, so a slow join
// does not hold up code that needs clientsMutex_; with all set, it also joins threads still
// running.
void Server::reapFinished(bool all) {
    std::list<Client> done;
    {
        std::lock_guard lock(clientsMutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (all || it->state->finished.load()) {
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
