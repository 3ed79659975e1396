// String constants folded by the compiler: long chains of "+" and the
// maximum string length.

void run() {
    string text = "/test/obj/fold_long"->text();
    // 12 * 8192 pieces of two characters each make 196,608 characters in all.
    expect_eq(sizeof(text), 12 * 8192 * 2, "a chain of 98,304 constants folds into one string");
    expect_eq(text[0..5], "ababab", "the folded text starts as written");
    expect_eq(text[<4..], "abab", "and ends as written");
    // The load has to fail inside the catch, which turns the failure into text that can be
    // compared.
    expect_eq(catch(load_object("/test/obj/fold_too_long")),
              "*Error in loading object '/test/obj/fold_too_long'\n",
              "a folded constant beyond the maximum string length does not compile");
    // Depends on the failed load just before it, so keep this order.
    expect(contains("/secure/master"->query_compile_logs(), "/test/obj/fold_too_long.c"),
           "the compile error is logged for the file");
    expect_eq("a" + "b" + ("c" + "d") + "e", "abcde", "folds of folds");
}
