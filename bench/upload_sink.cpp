// A loopback sink for the upload benchmarks, as a remote server would be: a process of its
// own with plain sockets that answers the upload-address requests of Yandex Disk and
// TikTok, reads every body and drops it, the same for every sender: uncopied and without
// sleeping while it comes (see discard). It listens on 127.0.0.1 at a free port, prints
// "port N" on its standard output and serves, one thread a connection, until its
// standard input closes.
//
// Answers: a path ending in /resources/upload gives {"href": BASE/upload/big.bin}; TikTok's
// init gives {"data":{"upload_url": BASE/upload/1}}; a PUT under /upload/ gives 206 for a
// byte range that is not the last, else 201; TikTok's status fetch gives PUBLISH_COMPLETE;
// anything else 200 with {}.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <thread>

namespace {

// A connection that sends nothing for this long is closed: a stalled sender neither holds a
// thread waiting nor keeps one polling.
constexpr std::chrono::seconds kIdle{60};
// A body is polled for without sleeping until it has been quiet this long.
constexpr std::chrono::milliseconds kSpin{2};

std::string base;

bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// The value of header `name` in `head` (lower-case name), or empty.
std::string header(const std::string& head, const char* name)
{
    size_t at = 0;
    const size_t length = std::strlen(name);
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (head.size() >= at + length + 1 && strncasecmp(head.c_str() + at, name, length) == 0 && head[at + length] == ':') {
            size_t start = at + length + 1;
            while (start < head.size() && head[start] == ' ')
                ++start;
            return head.substr(start, head.find("\r\n", start) - start);
        }
    }
    return {};
}

std::string answer(const std::string& method, const std::string& path, const std::string& range)
{
    int status = 200;
    std::string body = "{}";
    if (path.size() >= 17 && path.compare(path.size() - 17, 17, "/resources/upload") == 0) {
        body = "{\"href\":\"" + base + "/upload/big.bin\",\"method\":\"PUT\"}";
    } else if (path == "/v2/post/publish/inbox/video/init/") {
        body = "{\"data\":{\"publish_id\":\"p1\",\"upload_url\":\"" + base +
               "/upload/1\"},\"error\":{\"code\":\"ok\",\"message\":\"\"}}";
    } else if (path == "/v2/post/publish/status/fetch/") {
        body = "{\"data\":{\"status\":\"PUBLISH_COMPLETE\"},\"error\":{\"code\":\"ok\"}}";
    } else if (method == "PUT") {
        long long first = 0, last = 0, total = 0;
        const bool partial = std::sscanf(range.c_str(), "bytes %lld-%lld/%lld", &first, &last, &total) == 3 && last + 1 < total;
        status = partial ? 206 : 201;
        body.clear();
    }
    const char* reason = status == 200 ? "OK" : status == 201 ? "Created" : "Partial Content";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads and discards `length` bytes, of which `buffered` are already read, never past them
// (the next request may follow on the connection). The kernel drops the bytes uncopied
// (MSG_TRUNC, tcp(7)), and the socket is polled without sleeping while they come, so no
// sender pays for waking the sink: every sender runs at its own limit. An empty poll
// yields the core to a sender that shares it.
bool discard(int fd, long long length, long long buffered, char* buffer, size_t size)
{
    long long left = length - buffered;
    auto lastBytes = std::chrono::steady_clock::now();
    while (left > 0) {
        const size_t want = size_t(std::min<long long>(left, (long long)size));
        const ssize_t n = ::recv(fd, buffer, want, MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            const auto quiet = std::chrono::steady_clock::now() - lastBytes;
            if (quiet > kIdle)
                return false;
            if (quiet > kSpin) { // a sender that stopped is waited for asleep
                pollfd ready{fd, POLLIN, 0};
                ::poll(&ready, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(kIdle - quiet).count()) + 1);
            } else {
                sched_yield();
            }
            continue;
        }
        if (n <= 0)
            return false;
        left -= n;
        lastBytes = std::chrono::steady_clock::now();
    }
    return true;
}

void serve(int fd)
{
    static constexpr size_t kBuffer = 1 << 20;
    const timeval idle{kIdle.count(), 0}; // for the heads' reads and the answers' writes
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
    char* buffer = static_cast<char*>(std::malloc(kBuffer));
    std::string pending;
    for (;;) {
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = pending.size() > 65536 ? 0 : ::recv(fd, buffer, kBuffer, 0); // a head is at most 64 KiB
            if (n <= 0) {
                std::free(buffer);
                ::close(fd);
                return;
            }
            pending.append(buffer, size_t(n));
        }
        const std::string head = pending.substr(0, end + 2);
        pending.erase(0, end + 4);
        const size_t space = head.find(' ');
        const std::string method = head.substr(0, space);
        const std::string target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        const std::string path = target.substr(0, target.find('?'));
        if (strcasecmp(header(head, "expect").c_str(), "100-continue") == 0)
            sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        const long long length = std::atoll(header(head, "content-length").c_str());
        const long long buffered = std::min<long long>(length, (long long)pending.size());
        pending.erase(0, size_t(buffered));
        if (!discard(fd, length, buffered, buffer, kBuffer) || !sendAll(fd, answer(method, path, header(head, "content-range"))))
            break;
    }
    std::free(buffer);
    ::close(fd);
}

} // namespace

int main()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("upload_sink");
        return 1;
    }
    const int port = ntohs(address.sin_port);
    base = "http://127.0.0.1:" + std::to_string(port);
    std::printf("port %d\n", port);
    std::fflush(stdout);
    std::thread([] { // ends the program when its parent closes standard input
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        std::_Exit(0);
    }).detach();
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::thread(serve, fd).detach();
    }
}
