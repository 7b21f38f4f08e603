// A stand-in for the archive worker in tests: reads the request like the real one, then misbehaves as its argument
// says. "silent" answers nothing and never ends; "crash" dies by a signal; "empty-directories" opens, then sends
// directory frames without entries; "directory" sends a directory of one entry, its frames preceded by progress
// frames as a worker reading a large zip directory sends them; "unconfinable" ends as a worker that cannot be
// confined, its reason on standard error; "negative-count" counts the data of its one entry as a negative length;
// "shrinking-count" counts less than its progress told before; "repeated-damage" tells two damaged headers one after
// the other before the end. Of its one entry of 4 KiB, "longer-data" sends a byte more, "longer-hole" ends the data
// with a hole that reaches past the size, "longer-count" counts a byte more and "longer-placed" says it placed a
// byte more.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum Kind : std::uint8_t {
    opened = 1,
    header = 2,
    data = 3,
    dataEnd = 4,
    end = 7,
    counted = 8,
    progress = 9,
    placed = 10,
    directory = 12,
    damagedHeader = 14,
    hole = 15
};

void append(std::string &bytes, std::uint64_t value, int width) {
    for (int shift = 0; shift < width * 8; shift += 8) {
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::string frame(Kind kind, const std::string &payload = {}) {
    std::string bytes;
    append(bytes, payload.size(), 4);
    bytes.push_back(static_cast<char>(kind));
    return bytes + payload;
}

// A directory frame of a listing of `count` entries, holding one: the file "a".
std::string directoryOfOne() {
    std::string payload;
    append(payload, 0, 4); // format name
    append(payload, 1, 8); // listing size
    append(payload, 1, 4); // entries in this frame
    append(payload, 0, 8); // index
    append(payload, 1, 4);
    payload += "a";
    append(payload, 0x8000, 4); // regular file
    append(payload, 0, 8);      // size
    append(payload, 1, 1);      // size is set
    append(payload, 0, 8);      // modification time
    append(payload, 0644, 4);
    append(payload, 0, 8); // packed size
    append(payload, 0, 4); // CRC-32
    return frame(directory, payload);
}

// The header of entry 0, the file "a" of 4 KiB.
std::string headerOfA() {
    std::string payload;
    append(payload, 0, 8); // index
    append(payload, 1, 4);
    payload += "a";
    append(payload, 0x8000, 4); // regular file
    append(payload, 4096, 8);   // size
    append(payload, 1, 1);      // size is set
    append(payload, 0, 8);      // modification time
    append(payload, 0, 8);      // sparse data size, none
    append(payload, 0644, 4);
    append(payload, 0, 1); // no link target
    append(payload, 0, 1); // no hard-link target
    append(payload, 0, 1); // no damage
    append(payload, 0, 4); // format name
    append(payload, 0, 8); // position
    return frame(header, payload);
}

std::string length(Kind kind, std::int64_t bytes, bool withPosition) {
    std::string payload;
    append(payload, static_cast<std::uint64_t>(bytes), 8);
    if (withPosition) {
        append(payload, 0, 8);
    }
    return frame(kind, payload);
}

std::string placedLength(std::int64_t bytes) {
    const std::string temporaryName = "a.part";
    std::string payload;
    append(payload, static_cast<std::uint64_t>(bytes), 8);
    append(payload, temporaryName.size(), 4);
    return frame(placed, payload + temporaryName);
}

std::string damaged() {
    const std::string message = "Damaged tar archive";
    std::string payload;
    append(payload, static_cast<std::uint32_t>(-10), 4); // retry
    append(payload, 22, 4);                              // EINVAL
    append(payload, message.size(), 4);
    payload += message;
    append(payload, 0, 1); // no entry name
    return frame(damagedHeader, payload);
}

std::string emptyDirectory() {
    std::string payload;
    append(payload, 0, 4);
    append(payload, 0, 8);
    append(payload, 0, 4);
    return frame(directory, payload);
}

void send(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto written = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            ::_exit(1);
        }
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

int main(int argc, char **argv) {
    char buffer[4096];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    const std::string behaviour = argc > 1 ? argv[1] : "";
    if (behaviour == "crash") {
        std::raise(SIGSEGV);
    }
    if (behaviour == "unconfinable") {
        std::fputs("a log line\nno way to confine the archive worker: Operation not permitted\n", stderr);
        return 3;
    }
    if (behaviour == "empty-directories") {
        send(frame(opened));
        std::string many;
        for (int count = 0; count < 1000; ++count) {
            many += emptyDirectory();
        }
        // Far more than a recursion per frame would survive.
        for (int batch = 0; batch < 200; ++batch) {
            send(many);
        }
        send(frame(end));
        return 0;
    }
    if (behaviour == "negative-count") {
        send(frame(opened) + headerOfA() + length(counted, -4096, false) + frame(end));
        return 0;
    }
    if (behaviour == "shrinking-count") {
        send(frame(opened) + headerOfA() + length(progress, 2048, true) + length(counted, 1024, false) + frame(end));
        return 0;
    }
    if (behaviour == "longer-data") {
        send(frame(opened) + headerOfA() + frame(data, std::string(4096, 'a')) + frame(data, "b") + frame(dataEnd) +
             frame(end));
        return 0;
    }
    if (behaviour == "longer-hole") {
        send(frame(opened) + headerOfA() + frame(data, std::string(4000, 'a')) + length(hole, 97, false) +
             frame(dataEnd) + frame(end));
        return 0;
    }
    if (behaviour == "longer-count") {
        send(frame(opened) + headerOfA() + length(counted, 4097, false) + frame(end));
        return 0;
    }
    if (behaviour == "longer-placed") {
        send(frame(opened) + headerOfA() + placedLength(4097) + frame(end));
        return 0;
    }
    if (behaviour == "repeated-damage") {
        send(frame(opened) + damaged() + damaged() + frame(end));
        return 0;
    }
    if (behaviour == "directory") {
        send(frame(progress) + frame(progress) + frame(opened) + directoryOfOne() + frame(end));
        return 0;
    }
    for (;;) {
        ::pause();
    }
}
