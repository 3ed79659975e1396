// The bundled demo world boots: the driver loads its master and simul_efun,
// preloads, runs its main loop with heart beats, and stops on SIGHUP.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/driver_run.h"
#include "tests/e2e/net_harness.h"

namespace {

TEST(DemoWorld, BootsRunsAndStopsOnHangUp) {
    std::string demo = std::string(ORVEX_SOURCE_DIR) + "/examples/demo";
    // A free port in place of the configured 4000: other runs may hold it.
    std::string port = std::to_string(free_port());
    driver_run_t r = run_orvex_signalled({"config.demo", "-N", "-p" + port}, demo,
                                         "Initializations complete.", SIGHUP);
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string in_order[] = {
        "using config file: config.demo\n",
        "\nLoading preloaded files ...\n",
        "][demo] The town clock starts ticking over Town square.\n",
        "Initializations complete.\n\n",
        "Accepting connections on port " + port + ".\n",
        "The reset, clean-up and swap scan is not built: no object is reset, cleaned up or "
        "swapped out.\n",
    };
    size_t at = 0;
    for (const std::string &text : in_order) {
        size_t found = r.err.find(text, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << text << "\n"
                                            << r.err;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
}

} // namespace
