#pragma once

// `Swarm::Settings`, held by the application model, lives with the stress swarm.
#include "app/lab/swarm.h"
