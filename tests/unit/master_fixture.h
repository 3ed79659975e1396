// A hand-built program installed as the master object for the length of a
// test: set_master runs (its log line is kept), and the record and the
// program go again at the end.
#pragma once

#include <optional>
#include <string>

#include "driver/master.h"
#include "tests/unit/test_asm.h"

namespace asm_test {

struct InstalledMaster {
    program_t *prog;
    std::optional<TestObject> master;
    std::string log; // what set_master wrote

    explicit InstalledMaster(program_t *p) : prog(p) {
        master.emplace(prog, "secure/master");
        testing::internal::CaptureStderr();
        set_master(master->ob);
        log = testing::internal::GetCapturedStderr();
    }
    ~InstalledMaster() {
        master_ob = nullptr;
        master->ob->ref--; // the reference set_master took
        master.reset();
        free_prog(prog, 1);
    }
    InstalledMaster(const InstalledMaster &) = delete;
    InstalledMaster &operator=(const InstalledMaster &) = delete;
};

} // namespace asm_test
