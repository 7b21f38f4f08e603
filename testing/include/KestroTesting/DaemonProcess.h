#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestroSupport/UniqueFd.h"

namespace kestro::testing {

// A helper program that a test runs beside itself (a bus or keyring daemon): a child of the test, given `input` on
// its standard input, its standard output readable by the test, and ended with this object, or with the test program
// should it die first.
class DaemonProcess {
public:
    DaemonProcess(const std::vector<std::string> &arguments, const std::map<std::string, std::string> &variables,
                  const std::string &input) {
        std::vector<std::string> environment;
        for (char **variable = environ; *variable != nullptr; ++variable) {
            const std::string entry(*variable);
            if (!variables.contains(entry.substr(0, entry.find('=')))) {
                environment.push_back(entry);
            }
        }
        for (const auto &[name, value] : variables) {
            environment.push_back(name + "=" + value);
        }
        // Prepared before the fork: between fork and exec the child may only make async-signal-safe calls.
        const auto argv = pointers(arguments);
        const auto envp = pointers(environment);
        std::array<int, 2> in{};
        std::array<int, 2> out{};
        if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipes for " + arguments.front());
        }
        UniqueFd inRead(in[0]);
        UniqueFd inWrite(in[1]);
        UniqueFd outRead(out[0]);
        UniqueFd outWrite(out[1]);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent ||
                ::dup2(inRead.get(), STDIN_FILENO) < 0 || ::dup2(outWrite.get(), STDOUT_FILENO) < 0) {
                ::_exit(127);
            }
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid_ < 0) {
            throw std::runtime_error("cannot start " + arguments.front());
        }
        inRead.reset();
        outWrite.reset();
        // A pipe holds far more than the few bytes of a password.
        if (!input.empty() && ::write(inWrite.get(), input.data(), input.size()) < 0) {
            end();
            throw std::runtime_error("cannot hand its input to " + arguments.front());
        }
        output_ = std::move(outRead);
    }
    ~DaemonProcess() { end(); }
    DaemonProcess(const DaemonProcess &) = delete;
    DaemonProcess &operator=(const DaemonProcess &) = delete;

    // The first line the program prints; empty when it ends or says nothing for a minute.
    std::string firstLine() {
        std::string text;
        std::array<char, 256> buffer{};
        pollfd waiting{.fd = output_.get(), .events = POLLIN, .revents = 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (text.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            const auto got = ready > 0 ? ::read(output_.get(), buffer.data(), buffer.size()) : 0;
            if (got <= 0) {
                return {};
            }
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return text.substr(0, text.find('\n'));
    }

    // The program ends now, as at the end of a session.
    void end() {
        if (pid_ > 0) {
            // Our own unreaped child: the pid cannot have gone to another process.
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid_ = 0;
        }
    }

private:
    static std::vector<char *> pointers(const std::vector<std::string> &texts) {
        std::vector<char *> result;
        for (const auto &text : texts) {
            result.push_back(const_cast<char *>(text.c_str()));
        }
        result.push_back(nullptr);
        return result;
    }

    pid_t pid_ = 0;
    UniqueFd output_;
};

} // namespace kestro::testing
