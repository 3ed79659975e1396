// Link 7 of a chain of nine inherits.
inherit "/test/deep/d8";
