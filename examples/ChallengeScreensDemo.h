// The example host's challenged payments: one per challenge kind, shown on the kit's own screens in the host's window
// and answered by a scripted person through the UI and web drivers.
#pragma once

// Runs the five payments, prints each result; false when one was not approved.
bool runChallengeScreensDemo();
