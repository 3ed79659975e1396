// Master object of the benchmark world. The runner starts the driver with
// the flag "-f<program> <runs>": the master loads /bench/<program>, lets it
// prepare, times each run with the driver's microsecond clock and reports
// every run on the debug log (and so on standard error), then shuts down.

// Runs one benchmark program; never returns (shutdown ends the process).
void flag(string arg) {
    string name;
    int runs, i, us;
    object ob;
    mixed result;

    // "<program> <runs>": the name up to the blank, then decimal digits.
    for (i = 0; i < strlen(arg) && arg[i] != ' '; i++)
        ;
    name = arg[0..i - 1];
    for (i++; i < strlen(arg) && arg[i] >= '0' && arg[i] <= '9'; i++)
        runs = runs * 10 + arg[i] - '0';
    if (name == "" || runs < 1 || i != strlen(arg)) {
        bench_report("error", "usage: -f<program> <runs>, not '" + arg + "'");
        shutdown(2);
    }
    ob = load_object("/bench/" + name);
    reset_eval_cost();
    ob->setup();
    for (i = 0; i < runs; i++) {
        reset_eval_cost();
        us = time_expression {
            result = ob->run(i);
        };
        bench_report(name, i + " " + us + " " + result);
    }
    shutdown(0);
}
