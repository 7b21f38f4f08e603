// Stands in for the system log while a command runs (scripts/check-system-log.sh): binds a datagram socket at each
// path given, the places where programs send their log lines, and appends everything that arrives to a file, one
// line per datagram, until it is told to end.
//
//   kestro-log-listener RECEIVED SOCKET...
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

int listenAt(const char *path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        return -1;
    }
    std::strcpy(address.sun_path, path);
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        return -1;
    }
    return socket;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RECEIVED SOCKET...\n", argv[0]);
        return 64;
    }
    std::ofstream received(argv[1], std::ios::app);
    std::vector<pollfd> sockets;
    for (int index = 2; index < argc; ++index) {
        const int socket = listenAt(argv[index]);
        if (socket < 0) {
            std::fprintf(stderr, "kestro-log-listener: cannot listen at %s: %s\n", argv[index], std::strerror(errno));
            return 1;
        }
        sockets.push_back({.fd = socket, .events = POLLIN, .revents = 0});
    }
    struct sigaction action {};
    action.sa_handler = [](int) { ending = 1; };
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A line sent as a whole file (the journal's way for a large one) arrives as a datagram with a descriptor and
    // no text: it still counts as a line.
    std::array<char, 65536> buffer{};
    while (ending == 0) {
        if (::poll(sockets.data(), sockets.size(), -1) < 0) {
            continue;
        }
        for (const pollfd &socket : sockets) {
            if ((socket.revents & POLLIN) == 0) {
                continue;
            }
            const auto got = ::recv(socket.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got >= 0) {
                std::string line(buffer.data(), static_cast<std::size_t>(got));
                for (char &each : line) {
                    each = each == '\n' ? ' ' : each;
                }
                received << (line.empty() ? std::string("(a line without text)") : line) << std::endl;
            }
        }
    }
    return 0;
}
