// The master refuses to let this file load.
