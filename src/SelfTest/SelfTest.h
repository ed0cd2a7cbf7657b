#pragma once

// Runs the built-in checks, prints one line per check and a summary, and ends
// the process with status 0 (all passed) or 1.
void runSelfTest();
