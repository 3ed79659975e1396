// Functions every benchmark object may call as efuns.

// One report line on the debug log and standard error, where the runner
// picks it up: "BENCH <program> <text>".
void bench_report(string name, string text) {
    debug_message("BENCH " + name + " " + text);
}
