// Runs the area of the world whose traces show values, writes the summary
// and shuts the driver down.

void preloaded() {
    string area = "/test/values/traces", err;
    set_area(area);
    err = catch(area->run());
    expect_eq(err, 0, "run() runs to its end");
    if (!err)
        write("area ended: " + area + "\n");
    write(summary() + "\n");
    shutdown(failures() ? 1 : 0);
}
