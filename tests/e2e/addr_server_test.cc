// The address-server client against a stand-in server on loopback that the
// test drives: the connect at start-up, the requests on the wire, resolve's
// callbacks, the host-name cache behind query_ip_name, hostile replies, a
// server that hangs up or never answers, and a driver started without one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/net_harness.h"

namespace {

constexpr int NAMEBYIP = 0, IPBYNAME = 1;
constexpr int DEADLINE_MS = 30000;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A request as the driver must put it on the wire: three 32-bit words in
// its own byte order (2, the text's length + 5, the kind), then the text
// and a zero.
std::string request_bytes(const std::string &text, int kind) {
    int32_t words[3] = {2, static_cast<int32_t>(text.size()) + 5, kind};
    std::string s(reinterpret_cast<const char *>(words), sizeof words);
    return s + text + std::string(1, '\0');
}

// The address server, played by the test.
class fake_addr_server {
  public:
    fake_addr_server() {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0 ||
            listen(listen_fd_, 16) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&sin), &len) != 0)
            throw std::runtime_error("fake address server: cannot listen");
        port_ = ntohs(sin.sin_port);
    }
    ~fake_addr_server() {
        hang_up();
        close(listen_fd_);
    }
    int port() const { return port_; }

    // True when a connection waits to be accepted, within wait_ms.
    bool pending(int wait_ms) {
        pollfd p{listen_fd_, POLLIN, 0};
        return poll(&p, 1, wait_ms) == 1;
    }
    // Takes the driver's connection. A driver that the harness started
    // again on other ports connected first and is gone: the newest counts.
    bool accept_driver() {
        if (!pending(DEADLINE_MS)) return false;
        while (pending(0)) {
            hang_up();
            fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        in_.clear();
        return fd_ >= 0;
    }
    void hang_up() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    void send(const std::string &bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // The next request, checked against the wire format; false on a
    // malformed one, a timeout or a closed connection.
    bool next_request(std::string *text, int *kind) {
        if (!fill_to(12)) return false;
        int32_t words[3];
        memcpy(words, in_.data(), sizeof words);
        if (words[0] != 2 || words[1] < 5 || words[1] > 87 + 5) {
            ADD_FAILURE() << "bad request header " << words[0] << " " << words[1];
            return false;
        }
        size_t total = 12 + static_cast<size_t>(words[1]) - 4;
        if (!fill_to(total)) return false;
        std::string raw = in_.substr(0, total);
        in_.erase(0, total);
        *text = raw.substr(12, raw.size() - 13);
        *kind = words[2];
        EXPECT_EQ(raw, request_bytes(*text, *kind)) << "request bytes for " << *text;
        return true;
    }
    // Reads requests until this one comes (the requests for new connections
    // and others may come before it).
    bool expect_request(const std::string &text, int kind) {
        std::string t;
        int k;
        while (next_request(&t, &k))
            if (t == text && k == kind) return true;
        return false;
    }
    // True when the driver closes the connection (requests still arriving
    // are read and dropped).
    bool driver_closed() {
        int64_t deadline = now_ms() + DEADLINE_MS;
        while (now_ms() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(deadline - now_ms())) <= 0) return false;
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
            if (n < 0) return false;
        }
        return false;
    }

  private:
    bool fill_to(size_t want) {
        int64_t deadline = now_ms() + DEADLINE_MS;
        while (in_.size() < want) {
            int64_t left = deadline - now_ms();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    int listen_fd_ = -1, fd_ = -1, port_ = 0;
    std::string in_;
};

std::string server_config(const std::string &host, int port) {
    return "address server ip : " + host + "\naddress server port : " + std::to_string(port) +
           "\n";
}

// True once the driver's log holds text.
bool logged(live_driver &driver, const std::string &text) {
    int64_t deadline = now_ms() + DEADLINE_MS;
    while (now_ms() < deadline && driver.alive()) {
        if (driver.err().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return driver.err().find(text) != std::string::npos;
}

// Sends a resolve command and reads its key; -1 when none came.
int ask(net_client &c, const std::string &command) {
    c.send(command + "\r\n");
    bool ok = false;
    c.read_until("resolve key ", &ok);
    std::string key = ok ? c.read_until("\r\n", &ok) : "";
    return ok ? atoi(key.c_str()) : -1;
}

class AddrServer : public ::testing::Test {
  protected:
    fake_addr_server server;
    std::unique_ptr<live_driver> driver;

    // Starts the driver with the stand-in server configured and takes its
    // connection.
    void start(std::vector<std::string> args = {}) {
        driver_options options;
        options.extra_config = server_config("127.0.0.1", server.port());
        options.extra_args = std::move(args);
        driver = std::make_unique<live_driver>(options);
        ASSERT_TRUE(driver->running()) << driver->err();
        ASSERT_TRUE(server.accept_driver());
    }
    // A logged-in user on the telnet port; its name request is read.
    std::unique_ptr<net_client> user(const std::string &name, const char *from = nullptr) {
        auto c = std::make_unique<net_client>(driver->telnet_port, from);
        EXPECT_TRUE(c->login(name));
        EXPECT_TRUE(server.expect_request(from ? from : "127.0.0.1", NAMEBYIP));
        return c;
    }
    void TearDown() override {
        if (driver) {
            EXPECT_EQ(driver->stop(), 0) << driver->err();
        }
    }
};

TEST_F(AddrServer, PeerNamesAreAskedForAndCached) {
    start();
    EXPECT_NE(driver->err().find("Connected to address server on 127.0.0.1 port " +
                                 std::to_string(server.port()) + "\n"),
              std::string::npos);
    auto a = user("alice");
    std::string port = std::to_string(driver->telnet_port);
    a->send("ip\r\n");
    EXPECT_TRUE(a->expect("ip 127.0.0.1 127.0.0.1 " + port + "\r\n")) << "no name known yet";
    // The name arrives; a pending resolve answered in the same packet shows
    // when the driver has read it.
    int key = ask(*a, "resolve sync.test");
    ASSERT_TRUE(server.expect_request("sync.test", IPBYNAME));
    server.send("127.0.0.1 loopback.test\nsync.test 0\n");
    EXPECT_TRUE(a->expect("resolved [sync.test] undef " + std::to_string(key) + "\r\n"));
    a->send("ip\r\n");
    EXPECT_TRUE(a->expect("ip 127.0.0.1 loopback.test " + port + "\r\n"));
    // The answer "0" caches nothing: the peer's name is its number.
    auto b = user("bob", "127.0.0.2");
    key = ask(*b, "resolve sync2.test");
    ASSERT_TRUE(server.expect_request("sync2.test", IPBYNAME));
    server.send("127.0.0.2 0\nsync2.test 0\n");
    EXPECT_TRUE(b->expect("resolved [sync2.test] undef " + std::to_string(key) + "\r\n"));
    b->send("ip\r\n");
    EXPECT_TRUE(b->expect("ip 127.0.0.2 127.0.0.2 " + port + "\r\n"));
}

TEST_F(AddrServer, ResolveCallbacksGetTheAnswers) {
    start();
    auto a = user("alice");
    struct {
        std::string command, text;
        int kind;
        std::string reply, shown; // shown: what the callback shows before its key
    } cases[] = {
        {"resolve host.test", "host.test", IPBYNAME, "host.test 10.0.0.7",
         "resolved [host.test] [10.0.0.7]"},
        {"resolve 10.0.0.8", "10.0.0.8", NAMEBYIP, "10.0.0.8 eight.test",
         "resolved [eight.test] [10.0.0.8]"},
        {"resolve nowhere.test", "nowhere.test", IPBYNAME, "nowhere.test 0",
         "resolved [nowhere.test] undef"},
        {"resolve 10.0.0.9", "10.0.0.9", NAMEBYIP, "10.0.0.9 0", "resolved undef [10.0.0.9]"},
        // An empty answer tells nothing either.
        {"resolve empty.test", "empty.test", IPBYNAME, "empty.test ", "resolved [empty.test] undef"},
        {"resolvefp fp.test", "fp.test", IPBYNAME, "fp.test 10.0.0.1",
         "resolved fp [fp.test] [10.0.0.1]"},
        // Everything after the first blank is the answer.
        {"resolve odd.test", "odd.test", IPBYNAME, "odd.test a b", "resolved [odd.test] [a b]"},
    };
    for (const auto &k : cases) {
        int key = ask(*a, k.command);
        EXPECT_GE(key, 1) << k.command;
        EXPECT_TRUE(server.expect_request(k.text, k.kind)) << k.command;
        server.send(k.reply + "\n");
        EXPECT_TRUE(a->expect(k.shown + " " + std::to_string(key) + "\r\n")) << k.command;
    }

    // Replies in any order, two in one packet, and one split over two reads.
    int k1 = ask(*a, "resolve one.test"), k2 = ask(*a, "resolve two.test"),
        k3 = ask(*a, "resolve three.test");
    EXPECT_TRUE(k1 >= 1 && k2 >= 1 && k3 >= 1 && k1 != k2 && k2 != k3 && k1 != k3);
    server.send("three.test 10.0.0.3\none.test 10.0.0.1\ntwo.te");
    EXPECT_TRUE(a->expect("resolved [three.test] [10.0.0.3] " + std::to_string(k3) + "\r\n"));
    EXPECT_TRUE(a->expect("resolved [one.test] [10.0.0.1] " + std::to_string(k1) + "\r\n"));
    // The driver has read the first half by the time it answers this.
    a->send("echo between\r\n");
    EXPECT_TRUE(a->expect("echo [between] 7\r\n"));
    server.send("st 10.0.0.2\n");
    EXPECT_TRUE(a->expect("resolved [two.test] [10.0.0.2] " + std::to_string(k2) + "\r\n"));

    // One line answers every request for its text; a callback that fails
    // is reported and the next one still runs.
    int bad = ask(*a, "resolvefail twice.test"), good = ask(*a, "resolve twice.test");
    EXPECT_GE(bad, 1);
    server.send("twice.test 10.0.0.4\n");
    EXPECT_TRUE(a->expect("resolved [twice.test] [10.0.0.4] " + std::to_string(good) + "\r\n"));
    EXPECT_TRUE(logged(*driver, "resolve callback fails"));
    // A callback named with "#" is refused.
    a->send("resolvehash x.test\r\n");
    EXPECT_TRUE(a->expect("resolve error *Illegal function name.\r\n\r\n"));
    // A name longer than a request can carry is answered at once.
    std::string long_name(88, 'n');
    a->send("resolve " + long_name + "\r\n");
    EXPECT_TRUE(a->expect("resolved [" + long_name + "] undef undef\r\nresolve key 0\r\n"));
    // 87 characters still go out.
    std::string longest(87, 'm');
    EXPECT_GE(ask(*a, "resolve " + longest), 1);
    EXPECT_TRUE(server.expect_request(longest, IPBYNAME));
    // A text that no reply line could repeat is answered at once and never
    // sent: a blank, or a line end that would make the server's reply carry
    // a line of the script's choosing.
    a->send("resolve two words\r\n");
    EXPECT_TRUE(a->expect("resolved [two words] undef undef\r\nresolve key 0\r\n"));
    a->send("resolvenl 127.0.0.1 forged.test\r\n");
    EXPECT_TRUE(a->expect("resolved [x\r\n127.0.0.1 forged.test] undef undef\r\nresolve key 0\r\n"));
    EXPECT_GE(ask(*a, "resolve next.test"), 1);
    std::string text;
    int kind;
    ASSERT_TRUE(server.next_request(&text, &kind));
    EXPECT_EQ(text, "next.test");
}

TEST_F(AddrServer, MalformedRepliesAreIgnored) {
    start();
    auto a = user("alice");
    int key = ask(*a, "resolve ok.test");
    ASSERT_TRUE(server.expect_request("ok.test", IPBYNAME));
    // No blank, an empty line, a zero byte in the line: none is a reply.
    server.send("ok.test\n\nok.test 9.9.9.9" + std::string(1, '\0') + "x\nok.test 1.2.3.4\n");
    EXPECT_TRUE(a->expect("resolved [ok.test] [1.2.3.4] " + std::to_string(key) + "\r\n"));
    // Lines for texts nobody asked for change nothing.
    server.send("stranger.test 5.5.5.5\n");
    a->send("echo fine\r\n");
    EXPECT_TRUE(a->expect("echo [fine] 4\r\n"));
    EXPECT_EQ(a->pending().find("resolved"), std::string::npos);
}

TEST_F(AddrServer, AnOverlongLineEndsTheConnection) {
    start();
    auto a = user("alice");
    // The longest line that fits the reply buffer: 198 characters and LF.
    int key = ask(*a, "resolve long.test");
    ASSERT_TRUE(server.expect_request("long.test", IPBYNAME));
    std::string answer(198 - 10, 'a');
    server.send("long.test " + answer + "\n");
    EXPECT_TRUE(a->expect("resolved [long.test] [" + answer + "] " + std::to_string(key) + "\r\n"));
    // One byte more without the LF can never become a line.
    EXPECT_GE(ask(*a, "resolve waiting.test"), 1);
    ASSERT_TRUE(server.expect_request("waiting.test", IPBYNAME));
    server.send("waiting.test " + std::string(199 - 13, 'x'));
    EXPECT_TRUE(server.driver_closed());
    EXPECT_TRUE(logged(*driver, "hname_handler: closing address server connection.\n"));
    // Without a server every resolve is answered at once.
    a->send("resolve after.test\r\n");
    EXPECT_TRUE(a->expect("resolved [after.test] undef undef\r\nresolve key 0\r\n"));
    a->send("echo alive\r\n");
    EXPECT_TRUE(a->expect("echo [alive] 5\r\n"));
}

TEST_F(AddrServer, AServerThatHangsUpLeavesTheDriverWithoutNames) {
    start();
    auto a = user("alice");
    EXPECT_GE(ask(*a, "resolve pending.test"), 1);
    // Everything sent was read, so the close is an orderly end of file.
    ASSERT_TRUE(server.expect_request("pending.test", IPBYNAME));
    server.hang_up();
    EXPECT_TRUE(logged(*driver, "hname_handler: closing address server connection.\n"));
    a->send("resolve 10.0.0.5\r\n");
    EXPECT_TRUE(a->expect("resolved [10.0.0.5] undef undef\r\nresolve key 0\r\n"));
    // New users get no name request and still log in.
    net_client b(driver->telnet_port);
    EXPECT_TRUE(b.login("bob"));
    b.send("ip\r\n");
    EXPECT_TRUE(b.expect("ip 127.0.0.1 127.0.0.1 "));
}

// A server that never answers: 200 requests wait, the next is answered at
// once, and one late answer frees its row for the next request.
TEST_F(AddrServer, PendingRequestsAreBoundedTo200) {
    start();
    auto a = user("alice");
    a->send("resolvemany 200 full\r\n");
    EXPECT_TRUE(a->expect("keys 1 200\r\n"));
    a->send("resolve extra.test\r\n");
    EXPECT_TRUE(a->expect("resolved [extra.test] undef undef\r\nresolve key 0\r\n"));
    a->send("echo served\r\n");
    EXPECT_TRUE(a->expect("echo [served] 6\r\n"));
    server.send("full7 10.0.0.7\n");
    EXPECT_TRUE(a->expect("resolved [full7] [10.0.0.7] 8\r\n"));
    EXPECT_EQ(ask(*a, "resolve again.test"), 8);
}

// Requests of an object destructed before the answers came are dropped by
// the next reply, whatever it answers, and their callbacks never run.
TEST_F(AddrServer, ADestructedRequestersRowsAreFreed) {
    start();
    auto a = user("alice");
    EXPECT_EQ(ask(*a, "resolve sync.test"), 1);
    a->send("resolveclone 199 gone\r\n");
    EXPECT_TRUE(a->expect("clone keys 2..200\r\n"));
    a->send("resolve full.test\r\n");
    EXPECT_TRUE(a->expect("resolve key 0\r\n"));
    server.send("gone5 10.0.0.5\nsync.test 0\n");
    EXPECT_TRUE(a->expect("resolved [sync.test] undef 1\r\n"));
    a->send("resolvemany 200 again\r\n");
    EXPECT_TRUE(a->expect("keys 1 200\r\n"));
    EXPECT_EQ(driver->err().find("a destructed object's request was answered"),
              std::string::npos);
}

// 200 addresses are cached; the 201st takes the oldest row, and a cached
// address keeps its first name.
TEST_F(AddrServer, TheCacheHoldsTheLast200Names) {
    start();
    auto a = user("alice");
    auto sync = [&](const std::string &lines) {
        int key = ask(*a, "resolve sync.test");
        ASSERT_TRUE(server.expect_request("sync.test", IPBYNAME));
        // Packets below the reply buffer, so that lines also split.
        std::string all = lines + "sync.test 0\n";
        for (size_t at = 0; at < all.size(); at += 150)
            server.send(all.substr(at, 150));
        ASSERT_TRUE(a->expect("resolved [sync.test] undef " + std::to_string(key) + "\r\n"));
    };
    std::string lines = "127.0.1.1 first.test\n";
    for (int i = 1; i < 200; i++)
        lines += "10.9.0." + std::to_string(i) + " h" + std::to_string(i) + ".test\n";
    lines += "127.0.1.1 second.test\n";
    sync(lines);
    auto b = user("bob", "127.0.1.1");
    std::string port = std::to_string(driver->telnet_port);
    b->send("ip\r\n");
    EXPECT_TRUE(b->expect("ip 127.0.1.1 first.test " + port + "\r\n"));
    sync("10.9.1.0 last.test\n");
    b->send("ip\r\n");
    EXPECT_TRUE(b->expect("ip 127.0.1.1 127.0.1.1 " + port + "\r\n"));
}

TEST(AddrServerStart, ADriverStartedWithTheServerDown) {
    int port = free_port(); // nobody listens there
    driver_options options;
    options.extra_config = server_config("127.0.0.1", port);
    live_driver driver(options);
    ASSERT_TRUE(driver.running()) << driver.err();
    EXPECT_NE(driver.err().find("Connection to address server (127.0.0.1 " +
                                std::to_string(port) + ") refused.\n"),
              std::string::npos)
        << driver.err();
    net_client a(driver.telnet_port);
    ASSERT_TRUE(a.login("alice"));
    a.send("resolve host.test\r\n");
    EXPECT_TRUE(a.expect("resolved [host.test] undef undef\r\nresolve key 0\r\n"));
    a.send("resolvefp 10.1.1.1\r\n");
    EXPECT_TRUE(a.expect("resolved fp [10.1.1.1] undef undef\r\nresolve key 0\r\n"));
    a.send("ip\r\n");
    EXPECT_TRUE(a.expect("ip 127.0.0.1 127.0.0.1 "));
    EXPECT_EQ(driver.stop(), 0) << driver.err();
}

TEST(AddrServerStart, MinusNLeavesTheServerAlone) {
    fake_addr_server server;
    driver_options options;
    options.extra_config = server_config("127.0.0.1", server.port());
    options.extra_args = {"-N"};
    live_driver driver(options);
    ASSERT_TRUE(driver.running()) << driver.err();
    // The connect would have been made before the ports opened.
    EXPECT_FALSE(server.pending(0));
    EXPECT_EQ(driver.err().find("address server"), std::string::npos) << driver.err();
    net_client a(driver.telnet_port);
    ASSERT_TRUE(a.login("alice"));
    a.send("resolve host.test\r\n");
    EXPECT_TRUE(a.expect("resolved [host.test] undef undef\r\nresolve key 0\r\n"));
    EXPECT_EQ(driver.stop(), 0) << driver.err();
}

TEST(AddrServerStart, TheServerMayBeNamed) {
    fake_addr_server server;
    driver_options options;
    options.extra_config = server_config("localhost", server.port());
    live_driver driver(options);
    ASSERT_TRUE(driver.running()) << driver.err();
    EXPECT_NE(driver.err().find("Connected to address server on localhost port " +
                                std::to_string(server.port()) + "\n"),
              std::string::npos)
        << driver.err();
    EXPECT_TRUE(server.accept_driver());
    EXPECT_EQ(driver.stop(), 0) << driver.err();
}

} // namespace
