// Link 1 of a chain of nine inherits.
inherit "/test/deep/d2";
