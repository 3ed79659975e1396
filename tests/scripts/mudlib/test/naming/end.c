// Runs after both failing preloads: the driver goes on, and ends the run.

void create() {
    int zero;
    expect(objectp(find_object("/test/naming/fails")), "an object whose create failed stays loaded");
    expect_eq(catch(zero = 1 / zero), "*Division by zero\n", "errors are caught after the reports");
    write("area ended: /test/naming/end\n");
    write(summary() + "\n");
    shutdown(failures() ? 1 : 0);
}
