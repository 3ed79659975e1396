// The reset scan's retry of the address-server connection: it never waits,
// the main loop's passes finish the connect, and it leaves a standing
// connection and a -N start alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "base/config.h"
#include "driver/startup.h"
#include "driver/upcalls.h"
#include "net/addr_server.h"
#include "tests/unit/driver_fixture.h"

namespace {

using driver_test::DriverTest;

// A listening socket on loopback standing in for the server.
struct listener_t {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    listener_t() {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
        listen(fd, 4);
        getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
        port = ntohs(sin.sin_port);
    }
    ~listener_t() { close(fd); }
    bool pending() {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
};

// Main-loop passes, at most `passes` of at most 20 ms each, until done()
// holds; whether it does.
template <class F> bool run_passes_until(F &&done, int passes = 500) {
    for (int i = 0; i < passes && !done(); i++) {
        make_selectmasks();
        if (wait_for_network(20) > 0) process_io();
    }
    return done();
}
// A few passes, for what must not happen.
void run_some_passes() {
    run_passes_until([] { return false; }, 5);
}

class AddrServerRetry : public DriverTest {
  protected:
    void configure(int port) {
        driver_test::set_config_str(CFG_ADDRESS_SERVER_IP, "127.0.0.1");
        driver_test::set_config_int(CFG_ADDRESS_SERVER_PORT, port);
    }
    // The server hangs up, so that no connection outlives the test.
    void TearDown() override {
        if (accepted_ >= 0) close(accepted_);
        EXPECT_TRUE(run_passes_until([] { return addr_server_fd < 0; }));
        driver_test::set_config_str(CFG_ADDRESS_SERVER_IP, nullptr);
    }
    int accepted_ = -1;
};

TEST_F(AddrServerRetry, ConnectsInTheMainLoopAndOnlyOnce) {
    listener_t server;
    configure(server.port);
    testing::internal::CaptureStderr();
    retry_addr_server();
    EXPECT_TRUE(run_passes_until([] { return addr_server_fd >= 0; }));
    // A retry while the connection stands makes no second one.
    retry_addr_server();
    run_some_passes();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Connected to address server on 127.0.0.1 port " +
                       std::to_string(server.port) + "\n"),
              std::string::npos)
        << log;
    ASSERT_TRUE(server.pending());
    accepted_ = accept(server.fd, nullptr, nullptr);
    EXPECT_FALSE(server.pending());
}

TEST_F(AddrServerRetry, ARefusedConnectIsLoggedAndLeavesNoConnection) {
    int port;
    {
        listener_t gone; // its port, with nobody listening any more
        port = gone.port;
    }
    configure(port);
    testing::internal::CaptureStderr();
    retry_addr_server();
    std::string refused =
        "Connection to address server (127.0.0.1 " + std::to_string(port) + ") refused.\n";
    // The refusal comes at once or in the next pass.
    run_some_passes();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    EXPECT_EQ(addr_server_fd, -1);
}

TEST_F(AddrServerRetry, NothingWithMinusNOrWithoutAServer) {
    listener_t server;
    configure(server.port);
    no_ip_demon = 1;
    retry_addr_server();
    no_ip_demon = 0;
    driver_test::set_config_str(CFG_ADDRESS_SERVER_IP, "");
    retry_addr_server();
    run_some_passes();
    EXPECT_FALSE(server.pending());
    EXPECT_EQ(addr_server_fd, -1);
}

} // namespace
