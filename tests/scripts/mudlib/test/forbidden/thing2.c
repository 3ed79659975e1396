// Refused as well; used after the master was replaced.
