// Link 8 of a chain of nine inherits.
inherit "/test/deep/d9";
