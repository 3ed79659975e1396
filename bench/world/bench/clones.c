// Memory: 100,000 clones of /bench/four_vars. Reports the growth of the
// driver's own memory count (memory_info) and of the process's peak
// resident size (rusage, in kilobytes).

void setup() {
    load_object("/bench/four_vars");
}

string run(int k) {
    int i, counted, rss;

    counted = memory_info();
    rss = rusage()["maxrss"];
    for (i = 0; i < 100000; i++)
        clone_object("/bench/four_vars");
    return "100000 " + (memory_info() - counted) + " " + (rusage()["maxrss"] - rss);
}
