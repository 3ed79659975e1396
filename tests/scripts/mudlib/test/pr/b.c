/* Holds only what it inherits, so a_only() comes straight from its parent. */
inherit "/test/pr/a";
