// Stands in for the system log while a command runs (scripts/check-system-log.sh): binds a datagram socket at each
// path given, the places where programs send their log lines, and a stream socket where the journal takes the
// output of programs (systemd-cat, a service's standard output), and appends everything that arrives to a file, one
// line per datagram or per line of a stream, until it is told to end.
//
//   kestro-log-listener RECEIVED STREAM-SOCKET DATAGRAM-SOCKET...
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t ending = 0;

// A stream begins with its header, one field a line: identifier, unit, priority, level prefix and the three
// forwarding flags.
constexpr int streamHeaderLines = 7;

int listenAt(const char *path, int type) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        return -1;
    }
    std::strcpy(address.sun_path, path);
    const int socket = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(socket, 16) != 0)) {
        return -1;
    }
    return socket;
}

void record(std::ofstream &received, std::string line) {
    for (char &each : line) {
        each = each == '\n' ? ' ' : each;
    }
    received << (line.empty() ? std::string("(a line without text)") : line) << std::endl;
}

// One program's stream: what has come of its current line, and how many header lines are still to come.
struct Stream {
    int socket;
    std::string pending;
    int headerLeft = streamHeaderLines;
};

// Takes what a stream sent; false once it has ended.
bool readStream(Stream &stream, std::ofstream &received) {
    std::array<char, 65536> buffer{};
    const auto got = ::read(stream.socket, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
        return true;
    }
    if (got > 0) {
        stream.pending.append(buffer.data(), static_cast<std::size_t>(got));
    }
    for (auto end = stream.pending.find('\n'); end != std::string::npos; end = stream.pending.find('\n')) {
        if (stream.headerLeft > 0) {
            --stream.headerLeft;
        } else {
            record(received, stream.pending.substr(0, end));
        }
        stream.pending.erase(0, end + 1);
    }
    if (got > 0) {
        return true;
    }
    if (!stream.pending.empty() && stream.headerLeft == 0) {
        record(received, stream.pending);
    }
    ::close(stream.socket);
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RECEIVED STREAM-SOCKET DATAGRAM-SOCKET...\n", argv[0]);
        return 64;
    }
    std::ofstream received(argv[1], std::ios::app);
    std::vector<int> datagrams;
    int listening = -1;
    for (int index = 2; index < argc; ++index) {
        const int socket = listenAt(argv[index], index == 2 ? SOCK_STREAM : SOCK_DGRAM);
        if (socket < 0) {
            std::fprintf(stderr, "kestro-log-listener: cannot listen at %s: %s\n", argv[index], std::strerror(errno));
            return 1;
        }
        (index == 2 ? listening : datagrams.emplace_back()) = socket;
    }
    struct sigaction action {};
    action.sa_handler = [](int) { ending = 1; };
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    std::vector<Stream> streams;
    // A line sent as a whole file (the journal's way for a large one) arrives as a datagram with a descriptor and
    // no text: it still counts as a line.
    std::array<char, 65536> buffer{};
    while (ending == 0) {
        std::vector<pollfd> waiting{{.fd = listening, .events = POLLIN, .revents = 0}};
        for (const int socket : datagrams) {
            waiting.push_back({.fd = socket, .events = POLLIN, .revents = 0});
        }
        for (const Stream &stream : streams) {
            waiting.push_back({.fd = stream.socket, .events = POLLIN, .revents = 0});
        }
        if (::poll(waiting.data(), waiting.size(), -1) < 0) {
            continue;
        }
        for (std::size_t index = 0; index < datagrams.size(); ++index) {
            if ((waiting[1 + index].revents & POLLIN) == 0) {
                continue;
            }
            const auto got = ::recv(datagrams[index], buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got >= 0) {
                record(received, std::string(buffer.data(), static_cast<std::size_t>(got)));
            }
        }
        std::vector<Stream> open;
        for (std::size_t index = 0; index < streams.size(); ++index) {
            const auto events = waiting[1 + datagrams.size() + index].revents;
            if ((events & (POLLIN | POLLHUP | POLLERR)) == 0 || readStream(streams[index], received)) {
                open.push_back(std::move(streams[index]));
            }
        }
        streams = std::move(open);
        if ((waiting[0].revents & POLLIN) != 0) {
            if (const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); accepted >= 0) {
                streams.push_back({.socket = accepted, .pending = {}});
            }
        }
    }
    return 0;
}
