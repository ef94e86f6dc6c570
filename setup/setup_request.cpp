/*
 * Defines the shared request and the outcome, which starts as kRunning.
 */
#include "setup/setup_request.h"

CSetupRequest g_setupRequest;
std::atomic<SetupOutcome> g_setupOutcome{SetupOutcome::kRunning};
