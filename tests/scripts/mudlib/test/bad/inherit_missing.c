/* Has no code of its own: loading it needs /test/bad/nowhere first. */
inherit "/test/bad/nowhere";
