/*
 * Defines the program state's pointer, null until the state is made.
 */
#include "arranger/model/core/app_state.h"

AppState* gAppState = nullptr;
