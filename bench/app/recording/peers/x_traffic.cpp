// Counts the X traffic of every client: a proxy that listens as one display and hands
// everything on to another, unchanged (file descriptors too, for shared memory).
//   orvane_bench_x_traffic LISTEN TARGET OUT
// LISTEN and TARGET are display numbers. On SIGUSR1 it appends to OUT one line per connection
// so far: "connection PID REQUESTS REPLIES EVENTS" (counts since it opened; REPLIES counts the
// requests a client waited for), then a line "end".
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One thread polls the listening socket and both ends of each open connection. An accepted client
// is paired with a new socket to the target. What arrives on either end goes through `pass`, which
// shows the bytes to that direction's parser for counting and then sends them on through
// `forward`, so parsing never alters what is relayed. The signal handler only sets this flag; the
// main loop writes the report between rounds, so the counters need no lock.
volatile sig_atomic_t wanted = 0;

// The caller owns the descriptor; on failure nothing stays open and the result is -1.
int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// One direction of one connection: the bytes not yet parsed into whole messages.
struct Stream {
    std::vector<std::uint8_t> pending;
    // True until the handshake is consumed: it has a layout of its own, and message lengths can be
    // found only after it.
    bool setup = true;
};

// Both directions share one object because the byte order the client names in its setup also
// governs what the server sends back.
struct Connection {
    int client = -1;
    int server = -1;
    pid_t pid = 0;
    bool little = true;
    Stream up;
    Stream down;
    long long requests = 0;
    long long replies = 0;
    long long events = 0;
    // Once false, both descriptors are closed and their numbers may be reused, so they must not be
    // touched. The entry stays in the list so that later reports still show its counts.
    bool open = true;

    std::uint32_t read16(const std::uint8_t* p) const {
        return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
    }
    std::uint32_t read32(const std::uint8_t* p) const {
        // The top byte is widened first: shifted as an int, a value of 128 or more would run into
        // the sign bit.
        return little ? p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24
                      : std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }

    // Client to server: the setup, then requests (with the big-requests length form).
    void fromClient(const std::uint8_t* data, std::size_t size) {
        // A read can end inside a message or hold several, so `at` steps over the whole ones and
        // the unfinished tail waits for the next call.
        auto& b = up.pending;
        b.insert(b.end(), data, data + size);
        std::size_t at = 0;
        for (;;) {
            const std::size_t left = b.size() - at;
            if (up.setup) {
                if (left < 12) break;
                little = b[at] == 'l';
                const std::size_t name = read16(&b[at + 6]), key = read16(&b[at + 8]);
                // Both strings are padded to 4 bytes: a name of 18 and a key of 16 give 12 + 20 +
                // 16 = 48.
                const std::size_t whole = 12 + ((name + 3) & ~std::size_t{3}) + ((key + 3) & ~std::size_t{3});
                if (left < whole) break;
                at += whole;
                up.setup = false;
                continue;
            }
            if (left < 4) break;
            // The length counts 4-byte words, header included, so 6 means 24 bytes. Zero marks the
            // long form, with a 32-bit length at offset 4.
            std::size_t words = read16(&b[at + 2]);
            if (words == 0) {
                if (left < 8) break;
                words = read32(&b[at + 4]);
            }
            const std::size_t whole = words * 4;
            // Zero in both length fields would leave `at` where it is and loop forever.
            if (whole == 0 || left < whole) break;
            ++requests;
            at += whole;
        }
        b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Server to client: the setup's answer, then replies, errors and events.
    void fromServer(const std::uint8_t* data, std::size_t size) {
        auto& b = down.pending;
        b.insert(b.end(), data, data + size);
        std::size_t at = 0;
        for (;;) {
            const std::size_t left = b.size() - at;
            if (down.setup) {
                if (left < 8) break;
                // The field at offset 6 counts 4-byte units after the first 8 bytes: 100 gives
                // 408.
                const std::size_t whole = 8 + std::size_t(read16(&b[at + 6])) * 4;
                if (left < whole) break;
                at += whole;
                down.setup = false;
                continue;
            }
            if (left < 32) break;
            // The top bit marks an event sent by a client, so 163 masked is still 35. The extra
            // length is in 4-byte units: a reply with 2 there takes 40 bytes.
            const std::uint8_t kind = b[at];
            std::size_t whole = 32;
            // Replies and generic events carry a length of their own.
            if (kind == 1 || (kind & 0x7f) == 35) whole += std::size_t(read32(&b[at + 4])) * 4;
            if (left < whole) break;
            // Errors, kind 0, are stepped over but not counted.
            if (kind == 1)
                ++replies;
            else if (kind != 0)
                ++events;
            at += whole;
        }
        b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

// Hands `size` bytes and any file descriptors on; false when the peer is gone.
bool forward(int to, const std::uint8_t* data, std::size_t size, const std::vector<int>& fds) {
    std::size_t sent = 0;
    bool withFds = !fds.empty();
    while (sent < size) {
        iovec part{const_cast<std::uint8_t*>(data + sent), size - sent};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        std::vector<char> control;
        if (withFds) {
            control.assign(CMSG_SPACE(sizeof(int) * fds.size()), 0);
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            // CMSG_LEN leaves out the trailing padding that CMSG_SPACE reserves; the receiver
            // derives the number of descriptors from it.
            header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
        }
        // Without MSG_NOSIGNAL, a peer that has gone would end the whole proxy with SIGPIPE
        // instead of failing this one call.
        const ssize_t n = ::sendmsg(to, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
        // The descriptors travel with the first bytes accepted; repeated with the remainder they
        // would arrive twice. An interrupted call does not get here, so its retry still carries
        // them.
        withFds = false;
    }
    return true;
}

// Reads what one side sent and hands it to the other; false when either side is gone.
bool pass(Connection& c, bool upward) {
    const int from = upward ? c.client : c.server;
    const int to = upward ? c.server : c.client;
    // Shared by all connections, which works because one thread finishes each pass before starting
    // the next.
    static std::vector<std::uint8_t> buffer(1 << 20);
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 64)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(from, &message, MSG_CMSG_CLOEXEC);
    // Nothing was read, so the connection is kept and the next poll reports it again.
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    std::vector<int> fds;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const auto* given = reinterpret_cast<const int*>(CMSG_DATA(h));
        fds.insert(fds.end(), given, given + count);
    }
    const auto size = static_cast<std::size_t>(n);
    if (upward)
        c.fromClient(buffer.data(), size);
    else
        c.fromServer(buffer.data(), size);
    const bool ok = forward(to, buffer.data(), size, fds);
    // These are this process's own duplicates, closed whether or not the sending worked; otherwise
    // each one passed would leak.
    for (int fd : fds) ::close(fd);
    return ok;
}

// Writes running totals, which are not reset, and includes closed connections.
void report(const std::vector<Connection>& connections, const char* path) {
    FILE* out = std::fopen(path, "a");
    if (out == nullptr) return;
    for (const Connection& c : connections)
        std::fprintf(out, "connection %d %lld %lld %lld\n", static_cast<int>(c.pid), c.requests, c.replies,
                     c.events);
    std::fprintf(out, "end\n");
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LISTEN TARGET OUT\n", argv[0]);
        return 2;
    }
    const std::string listenPath = std::string("/tmp/.X11-unix/X") + argv[1];
    const std::string targetPath = std::string("/tmp/.X11-unix/X") + argv[2];
    struct sigaction action {};
    action.sa_handler = [](int) { wanted = 1; };
    ::sigaction(SIGUSR1, &action, nullptr);

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", listenPath.c_str());
    ::unlink(listenPath.c_str());
    // Binding fails if the path already exists, which is why it is unlinked first.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::fprintf(stderr, "cannot listen on %s: %s\n", listenPath.c_str(), std::strerror(errno));
        return 1;
    }

    std::vector<Connection> connections;
    for (;;) {
        if (wanted) {
            // Cleared before the report, so a signal that comes during the writing asks for
            // another.
            wanted = 0;
            report(connections, argv[3]);
        }
        std::vector<pollfd> watched{{listener, POLLIN, 0}};
        // Runs parallel to `watched`: the connection's index and whether the data goes upward.
        // Entry 0 is a placeholder for the listener.
        std::vector<std::pair<std::size_t, bool>> owner{{0, false}};
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (!connections[i].open) continue;
            watched.push_back({connections[i].client, POLLIN, 0});
            owner.emplace_back(i, true);
            watched.push_back({connections[i].server, POLLIN, 0});
            owner.emplace_back(i, false);
        }
        // A signal interrupts the wait, and starting the loop over is what gets the report written
        // without any traffic.
        if (::poll(watched.data(), watched.size(), -1) < 0) continue;
        if (watched[0].revents & POLLIN) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? connectTo(targetPath) : -1;
            if (server < 0) {
                if (client >= 0) ::close(client);
            } else {
                Connection c;
                c.client = client;
                c.server = server;
                ucred who{};
                socklen_t size = sizeof who;
                // If the lookup fails, the pid stays 0.
                if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0) c.pid = who.pid;
                connections.push_back(std::move(c));
            }
        }
        for (std::size_t k = 1; k < watched.size(); ++k) {
            // A hang-up also goes to `pass`, which relays data still unread and fails once the end
            // is reached.
            if (!(watched[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Connection& c = connections[owner[k].first];
            // The other end may have closed this connection earlier in the same round.
            if (!c.open) continue;
            if (!pass(c, owner[k].second)) {
                ::close(c.client);
                ::close(c.server);
                c.open = false;
            }
        }
    }
}
