// Any bytes read by readText, from two kinds of descriptor:
//   - a memory file, where every read gets all it asks for, so how far the
//     4096-byte buffer has taken the input is exact: up to the end of the
//     buffer load that held the first line feed, or to the end of input;
//   - a sequenced-packet socket fed from a thread in packets of sizes drawn
//     from the input, where every read gets one packet, so lines that arrive
//     in pieces are read too, and the packets after the one that held the
//     first line feed must still be unread.
// The first input byte picks the kind (bit 0) and seeds the packet sizes; the
// rest is what is read. The text must be the input up to and including the
// first line feed, or the whole input with the error "EOF".
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "check.h"
#include "console.h"
#include "errtext.h"

namespace {

constexpr size_t BUFFER = 4096;

void checkLine(const LineRead& got, std::string_view input)
{
    const size_t lf = input.find('\n');
    if (lf == std::string_view::npos) {
        CHECK(got.err.kind == Error::Kind::Plain);
        CHECK(errorText(got.err) == "EOF");
        CHECK(got.text == input);
    } else {
        CHECK(!got.err);
        CHECK(errorText(got.err).empty());
        CHECK(got.text == input.substr(0, lf + 1));
    }
}

void fromMemoryFile(std::string_view input)
{
    const int fd = memfd_create("readtext_fuzz", MFD_CLOEXEC);
    CHECK(fd >= 0);
    CHECK(write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()));
    CHECK(lseek(fd, 0, SEEK_SET) == 0);
    const LineRead got = readText(fd);
    const off_t taken = lseek(fd, 0, SEEK_CUR);
    close(fd);

    checkLine(got, input);
    const size_t lf = input.find('\n');
    const size_t want =
        lf == std::string_view::npos ? input.size() : std::min(input.size(), (lf / BUFFER + 1) * BUFFER);
    CHECK(taken == static_cast<off_t>(want));
}

struct Rng {
    uint64_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 32);
    }
};

void fromPackets(std::string_view input, unsigned seed)
{
    // Packet sizes; none is empty (an empty packet reads as end of input),
    // and none crosses the end of the reader's buffer, whose free part each
    // read asks for: a packet larger than a read would be cut.
    static constexpr uint32_t LARGEST[] = {1, 2, 7, 64, 500, 4096, 9000};
    Rng rng{0x9E3779B97F4A7C15ULL ^ (uint64_t{seed} << 32) ^ input.size()};
    const uint32_t largest = LARGEST[seed % std::size(LARGEST)];
    // Few enough packets to keep a run quick.
    const size_t smallest = input.size() / 1024 + 1;
    std::vector<std::string_view> packets;
    size_t fill = 0;
    size_t unreadFrom = input.size(); // the input after the packet with the line feed
    for (size_t at = 0; at < input.size();) {
        size_t len = std::max<size_t>(smallest, 1 + rng.next() % largest);
        len = std::min({len, BUFFER - fill, input.size() - at});
        const std::string_view p = input.substr(at, len);
        packets.push_back(p);
        at += len;
        if (unreadFrom == input.size() && p.find('\n') != std::string_view::npos)
            unreadFrom = at;
        fill = fill + len == BUFFER ? 0 : fill + len;
    }

    int sv[2];
    CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0);
    std::thread writer([&packets, fd = sv[1]] {
        for (std::string_view p : packets)
            CHECK(send(fd, p.data(), p.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(p.size()));
        CHECK(shutdown(fd, SHUT_WR) == 0);
    });
    const LineRead got = readText(sv[0]);

    // What readText left: whole packets only, in order.
    std::string rest;
    std::vector<char> buf(BUFFER + 1);
    for (;;) {
        const ssize_t n = recv(sv[0], buf.data(), buf.size(), 0);
        CHECK(n >= 0);
        if (n == 0)
            break;
        rest.append(buf.data(), static_cast<size_t>(n));
    }
    writer.join();
    close(sv[0]);
    close(sv[1]);

    checkLine(got, input);
    CHECK(rest == input.substr(unreadFrom));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(bytes + 1), size - 1);
    if ((bytes[0] & 1U) == 0)
        fromMemoryFile(input);
    else
        fromPackets(input, bytes[0] >> 1U);
    return 0;
}
