// The bundled demo world boots: the driver loads its master and simul_efun,
// preloads, runs its main loop with heart beats, and stops on SIGHUP.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/driver_run.h"

namespace {

TEST(DemoWorld, BootsRunsAndStopsOnHangUp) {
    std::string demo = std::string(ORVEX_SOURCE_DIR) + "/examples/demo";
    driver_run_t r =
        run_orvex_signalled({"config.demo", "-N"}, demo, "Initializations complete.", SIGHUP);
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const char *in_order[] = {
        "using config file: config.demo\n",
        "\nLoading preloaded files ...\n",
        "][demo] The town clock starts ticking over Town square.\n",
        "Initializations complete.\n\n",
        "No network: port 4000 is not opened.\n",
        "The reset, clean-up and swap scan is not built: no object is reset, cleaned up or "
        "swapped out.\n",
    };
    size_t at = 0;
    for (const char *text : in_order) {
        size_t found = r.err.find(text, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << text << "\n"
                                            << r.err;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
}

} // namespace
