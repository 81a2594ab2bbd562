#pragma once

// The debug output: printf-style text (in the classic "C" conventions) added to the shared log
// without a time stamp (flag false), so it reaches the log's outputs and the tests' log capture.
// For our own literal formats only; outside text goes through "%s".
void qbdebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
